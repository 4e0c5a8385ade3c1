#include "core/user_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core_test_util.h"

using apptest::ScopedEnv;

TEST(UserPathsTest, XdgVariablesWithHomeFallback)
{
    const struct {
        const char* name;
        std::optional<std::string> config, data;
        const char* expectConfig;
        const char* expectData;
    } cases[] = {
        {"unset", std::nullopt, std::nullopt, "/h/.config", "/h/.local/share/tellurivane"},
        {"set", "/c", "/d", "/c", "/d/tellurivane"},
        {"empty", "", "", "/h/.config", "/h/.local/share/tellurivane"},
        {"relative", "rel/c", "rel/d", "/h/.config", "/h/.local/share/tellurivane"},
    };
    ScopedEnv home("HOME", "/h");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        ScopedEnv data("XDG_DATA_HOME", c.data);
        EXPECT_EQ(userpaths::configDir(), c.expectConfig);
        EXPECT_EQ(userpaths::dataDir(), c.expectData);
    }
}

TEST(UserPathsTest, EnsureDataDirCreatesMissingParents)
{
    apptest::TempDir home;
    ScopedEnv h("HOME", home.path());
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    const std::string expected = home / ".local/share/tellurivane";
    EXPECT_EQ(userpaths::ensureDataDir(), expected);
    struct stat st {};
    ASSERT_EQ(::stat(expected.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(userpaths::ensureDataDir(), expected); // existing is fine
}

TEST(UserPathsTest, EnsureDataDirFailsWhenAFileBlocksThePath)
{
    apptest::TempDir home;
    apptest::writeFile(home / "share", "not a directory");
    ScopedEnv data("XDG_DATA_HOME", home / "share");
    EXPECT_EQ(userpaths::ensureDataDir(), "");
    EXPECT_FALSE(userpaths::makeDirectories(""));
}
