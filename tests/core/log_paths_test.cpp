/*
 * Builds directories under a fresh TempDir and checks which one resolveLogDirectory and
 * resolveRuntimeDirectory pick. A given runtime directory passes at mode 0700. A 0777 directory, a
 * link, or a missing, relative, empty or foreign-owned path is refused. The fallbacks are the
 * per-user name under the temp directory, then a new private sibling of that name, then a
 * tellurivane directory under the cache root. An empty string means no candidate worked. Cases
 * that hand a directory to another owner need chown and run only as root. The initLogging case
 * runs in a child process, because logFilePath is fixed once per process.
 */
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

// Gives the per-user name the code under test should use under tempDir, keyed by effective uid.
// For example, uid 1000 gives <tempDir>/tellurivane-1000.
std::string userTempName(const std::string& tempDir)
{
    return tempDir + "/tellurivane-" + std::to_string(::geteuid());
}

// lstat reports on the path itself, not on a link's target. A path that cannot be examined yields
// 0, so S_ISDIR and the mode checks fail instead of reading uninitialised bits.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

} // namespace

// Which runtime directories are trusted for the log file.
TEST(LogPathsTest, RuntimeDirIsUsedOnlyWhenPrivate)
{
    // Each value names how the runtime candidate is spoiled before the call. Private leaves the
    // 0700 directory as created.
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
        // mkdir's mode is clipped by the umask, so the chmod that follows sets 01777 exactly: a
        // world-writable sticky directory like a system temp directory.
        ASSERT_EQ(::mkdir(temp.c_str(), 01777), 0);
        ASSERT_EQ(::chmod(temp.c_str(), 01777), 0);
        std::string runtime = root / "run";
        // Starts as the candidate that should pass; the switch then spoils it according to c.prep.
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        switch (c.prep) {
        case Prep::Private: break;
        case Prep::Open: ASSERT_EQ(::chmod(runtime.c_str(), 0777), 0); break;
        case Prep::Link: {
            const std::string link = root / "link";
            ASSERT_EQ(::symlink(runtime.c_str(), link.c_str()), 0);
            // runtime now names the link, which points at a 0700 directory of ours, so only the
            // link itself can be the reason for refusal.
            runtime = link;
            break;
        }
        case Prep::Missing: runtime = root / "absent"; break;
        case Prep::Relative: runtime = "run"; break;
        case Prep::Empty: runtime.clear(); break;
        case Prep::OtherOwner: ASSERT_EQ(::chown(runtime.c_str(), kOtherUser, kOtherUser), 0); break;
        }
        // On refusal the call falls back to the per-user temp name, which it creates inside temp.
        const std::string dir = resolveLogDirectory(runtime, temp);
        EXPECT_EQ(dir, c.used ? runtime : userTempName(temp));
    }
}

TEST(LogPathsTest, UserTempDirIsCreatedPrivate)
{
    apptest::TempDir root;
    // An empty runtime path forces the temp fallback. The directory does not exist before this
    // call, so the call must create it.
    const std::string dir = resolveLogDirectory("", root.path());
    ASSERT_EQ(dir, userTempName(root.path()));
    EXPECT_TRUE(S_ISDIR(modeOf(dir)));
    // Masking with 0777 keeps the permission bits, which must be exactly owner read, write and
    // search.
    EXPECT_EQ(modeOf(dir) & 0777, 0700u);
    EXPECT_EQ(resolveLogDirectory("", root.path()), dir); // stable across calls
}

// A directory of ours that others could enter may hold their files (a lock
// they keep taken, a link): it is left alone, not taken over.
TEST(LogPathsTest, OurUserTempDirWithLooseModeIsNotUsed)
{
    apptest::TempDir root;
    const std::string name = userTempName(root.path());
    ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
    // chmod after mkdir, because mkdir alone would have 0777 clipped by the umask.
    ASSERT_EQ(::chmod(name.c_str(), 0777), 0);
    const std::string dir = resolveLogDirectory("", root.path());
    // The directory is ours but not private, so a different one must be returned.
    EXPECT_NE(dir, name);
    EXPECT_TRUE(isPrivateDirectory(dir));
    // The refused directory keeps 0777: the code does not tighten it.
    EXPECT_EQ(modeOf(name) & 0777, 0777u);
}

// Whatever holds the name under the temporary directory, the runtime
// directory (and with it the single-instance lock and the log) is one
// stable private place under the user's cache directory.
TEST(LogPathsTest, PlantedUserTempNameFallsBackToTheCacheDirectory)
{
    // Each value is something already occupying the per-user temp name. Every one of them must
    // send the runtime directory to the cache root.
    enum class Plant { OtherOwnerPrivate, OtherOwnerOpen, OursOpen, OursGroupReadable, LinkToOurDir, PlainFile };
    const struct {
        const char* name;
        Plant plant;
        bool needsRoot;
    } cases[] = {
        {"another user's 0700 directory", Plant::OtherOwnerPrivate, true},
        {"another user's 0777 directory", Plant::OtherOwnerOpen, true},
        {"our 0777 directory", Plant::OursOpen, false},
        {"our 0750 directory", Plant::OursGroupReadable, false},
        {"a link to a directory of ours", Plant::LinkToOurDir, false},
        {"a plain file", Plant::PlainFile, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        apptest::TempDir root;
        const std::string temp = root / "tmp";
        ASSERT_EQ(::mkdir(temp.c_str(), 01777), 0);
        const std::string name = userTempName(temp);
        const std::string elsewhere = root / "elsewhere";
        // A private directory of ours, used only as the target of LinkToOurDir. The link to it
        // must still be refused.
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
        switch (c.plant) {
        case Plant::OtherOwnerPrivate:
        case Plant::OtherOwnerOpen:
            ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(name.c_str(), c.plant == Plant::OtherOwnerOpen ? 0777 : 0700), 0);
            ASSERT_EQ(::chown(name.c_str(), kOtherUser, kOtherUser), 0);
            break;
        case Plant::OursOpen:
        case Plant::OursGroupReadable:
            ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(name.c_str(), c.plant == Plant::OursOpen ? 0777 : 0750), 0);
            break;
        case Plant::LinkToOurDir: ASSERT_EQ(::symlink(elsewhere.c_str(), name.c_str()), 0); break;
        case Plant::PlainFile: apptest::writeFile(name, "x"); break;
        }
        // home/.cache does not exist yet, so resolveRuntimeDirectory must create cache/tellurivane
        // itself.
        const std::string cache = root / "home/.cache";
        const std::string expected = cache + "/tellurivane";
        EXPECT_EQ(resolveRuntimeDirectory("", temp, cache), expected);
        // 07777 also covers setuid, setgid and sticky bits, so only a plain 0700 passes.
        EXPECT_EQ(modeOf(expected) & 07777, 0700u);
        EXPECT_EQ(resolveRuntimeDirectory("", temp, cache), expected) << "the same at every start";
        // With the same three roots, resolveLogDirectory ends in the same cache directory.
        EXPECT_EQ(resolveLogDirectory("", temp, cache), expected);
    }
}

TEST(LogPathsTest, CacheDirectoryIsUsedOnlyWhenPrivate)
{
    apptest::TempDir root;
    // A temp path that cannot exist, so only the cache root is left to try.
    const std::string temp = "/nonexistent/tellurivane-test";
    const std::string cache = root / "cache";
    ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
    const std::string dir = cache + "/tellurivane";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // At 0755 others can read and enter it. The cache directory is refused and, with no temp
    // fallback, the result is empty.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(resolveRuntimeDirectory("", temp, cache), "");
    // A relative cache root is refused as well.
    EXPECT_EQ(resolveRuntimeDirectory("", temp, "relative/cache"), "");
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    // The same directory at 0700 is accepted as it stands.
    EXPECT_EQ(resolveRuntimeDirectory("", temp, cache), dir);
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
        // 0755 here, so that the last check in the loop can see whether anything changed the mode
        // through the link.
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
        switch (plant) {
        case Plant::LinkToOurDir: ASSERT_EQ(::symlink(elsewhere.c_str(), name.c_str()), 0); break;
        // A dangling link: following it would create a directory at a path chosen by whoever made
        // the link.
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
        // rfind(x, 0) == 0 holds only when dir begins with name followed by a dash, as in
        // <root>/tellurivane-1000-<suffix>.
        EXPECT_EQ(dir.rfind(name + "-", 0), 0u) << dir; // a fresh private sibling
        EXPECT_TRUE(isPrivateDirectory(dir));
        EXPECT_EQ(modeOf(elsewhere) & 0777, 0755u); // a link's target is left alone
    }
}

TEST(LogPathsTest, NoUsableTempDirGivesNoDirectory)
{
    // No runtime directory and a temp directory that cannot exist leave no candidate, and the
    // empty string says so.
    EXPECT_EQ(resolveLogDirectory("", "/nonexistent/tellurivane-test"), "");
}

// logFilePath() is computed once per process, so it is checked in a child.
TEST(LogPathsTest, InitLoggingWritesToTheRuntimeDirLogFile)
{
    apptest::TempDir runtime;
    // TempDir's own mode is not assumed; 0700 lets the runtime directory pass the private check.
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    const std::string expected = runtime / "tellurivane.log";
    // EXPECT_EXIT forks, so setenv and initLogging change only the child. Every failure is written
    // to stderr and also forces exit code 1, so the "^$" matcher shows the message while a pass
    // exits 0 silently.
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
