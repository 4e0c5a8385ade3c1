#include "core/log_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "core/logger.h"
#include "core_test_util.h"

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

std::string userTempName(const std::string& tempDir)
{
    return tempDir + "/tellurivane-" + std::to_string(::geteuid());
}

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

} // namespace

// Which runtime directories are trusted for the log file.
TEST(LogPathsTest, RuntimeDirIsUsedOnlyWhenPrivate)
{
    enum class Prep { Private, Open, Link, Missing, Relative, Empty, OtherOwner };
    const struct {
        const char* name;
        Prep prep;
        bool used;
    } cases[] = {
        {"private 0700", Prep::Private, true},   {"group/other writable", Prep::Open, false},
        {"symbolic link", Prep::Link, false},    {"missing", Prep::Missing, false},
        {"relative", Prep::Relative, false},     {"unset", Prep::Empty, false},
        {"other owner", Prep::OtherOwner, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prep == Prep::OtherOwner && ::geteuid() != 0)
            continue; // only root can hand a directory to someone else
        apptest::TempDir root;
        const std::string temp = root / "tmp";
        ASSERT_EQ(::mkdir(temp.c_str(), 01777), 0);
        ASSERT_EQ(::chmod(temp.c_str(), 01777), 0);
        std::string runtime = root / "run";
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        switch (c.prep) {
        case Prep::Private: break;
        case Prep::Open: ASSERT_EQ(::chmod(runtime.c_str(), 0777), 0); break;
        case Prep::Link: {
            const std::string link = root / "link";
            ASSERT_EQ(::symlink(runtime.c_str(), link.c_str()), 0);
            runtime = link;
            break;
        }
        case Prep::Missing: runtime = root / "absent"; break;
        case Prep::Relative: runtime = "run"; break;
        case Prep::Empty: runtime.clear(); break;
        case Prep::OtherOwner: ASSERT_EQ(::chown(runtime.c_str(), kOtherUser, kOtherUser), 0); break;
        }
        const std::string dir = resolveLogDirectory(runtime, temp);
        EXPECT_EQ(dir, c.used ? runtime : userTempName(temp));
    }
}

TEST(LogPathsTest, UserTempDirIsCreatedPrivate)
{
    apptest::TempDir root;
    const std::string dir = resolveLogDirectory("", root.path());
    ASSERT_EQ(dir, userTempName(root.path()));
    EXPECT_TRUE(S_ISDIR(modeOf(dir)));
    EXPECT_EQ(modeOf(dir) & 0777, 0700u);
    EXPECT_EQ(resolveLogDirectory("", root.path()), dir); // stable across calls
}

TEST(LogPathsTest, OurUserTempDirWithLooseModeIsTightened)
{
    apptest::TempDir root;
    const std::string name = userTempName(root.path());
    ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(name.c_str(), 0777), 0);
    EXPECT_EQ(resolveLogDirectory("", root.path()), name);
    EXPECT_EQ(modeOf(name) & 0777, 0700u);
}

TEST(LogPathsTest, PlantedUserTempNameIsNeverUsed)
{
    enum class Plant { LinkToOurDir, LinkToNowhere, OtherOwner, PlainFile };
    for (Plant plant : {Plant::LinkToOurDir, Plant::LinkToNowhere, Plant::OtherOwner, Plant::PlainFile}) {
        SCOPED_TRACE(static_cast<int>(plant));
        if (plant == Plant::OtherOwner && ::geteuid() != 0)
            continue;
        apptest::TempDir root;
        const std::string name = userTempName(root.path());
        const std::string elsewhere = root / "elsewhere";
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
        switch (plant) {
        case Plant::LinkToOurDir: ASSERT_EQ(::symlink(elsewhere.c_str(), name.c_str()), 0); break;
        case Plant::LinkToNowhere: ASSERT_EQ(::symlink("/nonexistent/x", name.c_str()), 0); break;
        case Plant::OtherOwner:
            ASSERT_EQ(::mkdir(name.c_str(), 0777), 0);
            ASSERT_EQ(::chown(name.c_str(), kOtherUser, kOtherUser), 0);
            break;
        case Plant::PlainFile: apptest::writeFile(name, "x"); break;
        }
        const std::string dir = resolveLogDirectory("", root.path());
        ASSERT_FALSE(dir.empty());
        EXPECT_NE(dir, name);
        EXPECT_EQ(dir.rfind(name + "-", 0), 0u) << dir; // a fresh private sibling
        EXPECT_TRUE(isPrivateDirectory(dir));
        EXPECT_EQ(modeOf(elsewhere) & 0777, 0755u); // a link's target is left alone
    }
}

TEST(LogPathsTest, NoUsableTempDirGivesNoDirectory)
{
    EXPECT_EQ(resolveLogDirectory("", "/nonexistent/tellurivane-test"), "");
}

// logFilePath() is computed once per process, so it is checked in a child.
TEST(LogPathsTest, InitLoggingWritesToTheRuntimeDirLogFile)
{
    apptest::TempDir runtime;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    const std::string expected = runtime / "tellurivane.log";
    EXPECT_EXIT(
        {
            ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
            std::ostringstream failures;
            if (logFilePath() != expected)
                failures << "path " << logFilePath() << "; ";
            std::cout.setstate(std::ios::badbit); // keep the console sink quiet
            initLogging();
            gLogger.log(LogLevel::Info, "Scheduler started with %d workers", 4);
            const std::string content = apptest::readFile(expected);
            if (content.find("[INFO] Scheduler started with 4 workers\n") == std::string::npos)
                failures << "content '" << content << "'";
            std::cerr << failures.str();
            std::exit(failures.str().empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^$");
}
