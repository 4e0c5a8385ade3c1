#include "core/user_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core_test_util.h"
#include "tests/support/log_capture.h"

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

// The data directory holds the database with every monitored host name:
// made private when created, narrowed (and logged) when an older version or
// a loose umask left it open to others.
TEST(UserPathsTest, EnsureDataDirIsPrivateToItsOwner)
{
    const struct {
        const char* name;
        std::optional<mode_t> existing;  // mode of a directory already there
        bool logged;
    } cases[] = {
        {"created", std::nullopt, false},
        {"open to all", 0755, true},
        {"open to the group", 0750, true},
        {"already private", 0700, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::TempDir home;
        ScopedEnv data("XDG_DATA_HOME", home / "share");
        const std::string dir = home / "share/tellurivane";
        if (c.existing) {
            ASSERT_TRUE(userpaths::makeDirectories(dir));
            ASSERT_EQ(::chmod(dir.c_str(), *c.existing), 0);
        }
        testsupport::LogCapture log;
        EXPECT_EQ(userpaths::ensureDataDir(), dir);
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(log.has("[INFO]", "Data directory '" + dir + "' was open to other users"), c.logged)
            << testing::PrintToString(log.lines());
    }
}
