/*
 * Tests for AutostartEntry, which builds a desktop entry that starts the program minimised and
 * writes it to, checks for or removes it from an autostart directory. execArgument and text are
 * pure string builders: text returns an empty string for any program path an Exec line cannot
 * hold, and write then refuses. The file tests on disk check that write creates missing
 * directories, replaces the whole file with mode 0644 and leaves no temporary file behind. They
 * also check that a symlink or directory at the entry path is never written through, and that
 * failures name their cause in the error string.
 */
#include "core/autostart_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/core/core_test_util.h"

namespace fs = std::filesystem;
using apptest::readFile;
using apptest::writeFile;

// A plain path passes unchanged, and % is always doubled. A space or a reserved character puts the
// path in double quotes. A character escaped with a backslash inside the quotes gets that
// backslash doubled once more. So one backslash in the path ends up as four.
TEST(AutostartEntryTest, ExecArgumentIsQuotedAndEscapedWhereNeeded)
{
    const struct {
        std::string arg, expected;
    } cases[] = {
        {"/usr/bin/tellurivane", "/usr/bin/tellurivane"},
        {"/opt/My Apps/tellurivane", R"("/opt/My Apps/tellurivane")"},
        {"/home/x/100%/tv", "/home/x/100%%/tv"},
        // Inside quotes \" then, as a value, the backslash once more.
        {R"(/a/b"c)", R"("/a/b\\"c")"},
        {"/a/$HOME/tv", R"("/a/\\$HOME/tv")"},
        {"/a/back\\slash", R"("/a/back\\\\slash")"},
        {"/a/it's", R"("/a/it's")"},
        {"/a/`x`", R"("/a/\\`x\\`")"},
        {"/a/b;rm", R"("/a/b;rm")"},
        {"", R"("")"},
    };
    // The argument is streamed on failure, so a failing case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(AutostartEntry::execArgument(c.arg), c.expected) << c.arg;
}

TEST(AutostartEntryTest, TextStartsTheProgramMinimised)
{
    // The space in the path shows the difference between the two lines: Exec quotes it, but
    // TryExec carries it raw.
    const std::string text = AutostartEntry::text("/opt/tv 1/tellurivane");
    // An rfind from position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nExec=\"/opt/tv 1/tellurivane\" --minimized\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nTryExec=/opt/tv 1/tellurivane\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=tellurivane\n"), std::string::npos);
    // What no Exec line can say safely.
    for (const char* bad : {"", "tellurivane", "bin/tellurivane", "/a/b\nExec=evil", "/a/\x1b[0m"})
        EXPECT_EQ(AutostartEntry::text(bad), "") << bad;
}

TEST(AutostartEntryTest, WrittenFileIsAValidDesktopEntry)
{
    // A missing validator makes system return nonzero; the test is then skipped rather than
    // failed.
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed";
    apptest::TempDir dir;
    const AutostartEntry entry(dir / "autostart/tellurivane.desktop");
    std::string error;
    // One path with a space, %, $ and a backslash exercises every escaping rule at once.
    ASSERT_TRUE(entry.write("/opt/odd place/100%/$tv\\bin/tellurivane", error)) << error;
    const std::string command = "desktop-file-validate '" + entry.path() + "' > '" + (dir / "out") + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << readFile(dir / "out");
    // An empty output fails the test on any message at all, not only on a nonzero exit status.
    EXPECT_EQ(readFile(dir / "out"), "");
}

TEST(AutostartEntryTest, WriteCreatesTheDirectoryAndReplacesAWholeFile)
{
    apptest::TempDir dir;
    // Both config and autostart are missing here, so write has to create parent directories.
    const AutostartEntry entry(dir / "config/autostart/tellurivane.desktop");
    EXPECT_FALSE(entry.exists());
    std::string error;
    ASSERT_TRUE(entry.write("/usr/bin/tellurivane", error)) << error;
    EXPECT_TRUE(entry.exists());
    EXPECT_EQ(readFile(entry.path()), AutostartEntry::text("/usr/bin/tellurivane"));
    struct stat st {};
    ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // The old 10000-byte file is far longer than any entry, so a write that kept old bytes past
    // the new end would fail the equality below.
    writeFile(entry.path(), std::string(10000, 'x'));  // longer than the entry
    ASSERT_TRUE(entry.write("/opt/tv/tellurivane", error)) << error;
    EXPECT_EQ(readFile(entry.path()), AutostartEntry::text("/opt/tv/tellurivane"));
    // Nothing else is left in the directory (no temporary files).
    int files = 0;
    // Exactly one directory entry shows that write leaves no temporary file behind.
    for (const auto& e : fs::directory_iterator(dir / "config/autostart")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(AutostartEntryTest, PlantedLinksAreReplacedNeverFollowed)
{
    apptest::TempDir dir;
    fs::create_directories(dir / "autostart");
    const AutostartEntry entry(dir / "autostart/tellurivane.desktop");
    writeFile(dir / "victim", "precious");
    const struct {
        const char* name;
        std::string target;
    } plants[] = {{"link to a file", dir / "victim"}, {"dangling link", dir / "created-through-link"}};
    for (const auto& p : plants) {
        SCOPED_TRACE(p.name);
        std::string error;
        ASSERT_EQ(::symlink(p.target.c_str(), entry.path().c_str()), 0);
        ASSERT_TRUE(entry.write("/usr/bin/tellurivane", error)) << error;
        EXPECT_FALSE(fs::is_symlink(entry.path()));
        EXPECT_EQ(readFile(entry.path()), AutostartEntry::text("/usr/bin/tellurivane"));
        // Removing the entry clears the path, so the next plant's symlink call can succeed.
        ASSERT_TRUE(entry.remove(error)) << error;
    }
    EXPECT_EQ(readFile(dir / "victim"), "precious");
    EXPECT_FALSE(fs::exists(dir / "created-through-link"));

    // Removing a planted link removes the link only.
    std::string error;
    // The victim is unchanged afterwards, so remove unlinked the link and not its target.
    ASSERT_EQ(::symlink((dir / "victim").c_str(), entry.path().c_str()), 0);
    EXPECT_TRUE(entry.exists());
    ASSERT_TRUE(entry.remove(error)) << error;
    EXPECT_FALSE(entry.exists());
    EXPECT_EQ(readFile(dir / "victim"), "precious");
}

TEST(AutostartEntryTest, RemoveAndFailuresSayWhat)
{
    apptest::TempDir dir;
    std::string error;
    const AutostartEntry entry(dir / "autostart/tellurivane.desktop");
    // Removing an entry that does not exist counts as success.
    EXPECT_TRUE(entry.remove(error)) << "a missing entry is no error";
    ASSERT_TRUE(entry.write("/usr/bin/tellurivane", error));
    EXPECT_TRUE(entry.remove(error));
    EXPECT_FALSE(entry.exists());

    // The autostart "directory" is a file: nothing can be written or removed.
    writeFile(dir / "blocked", "file");
    // The parent "directory" is a regular file. The write error has to name that path, and the
    // remove error has to carry the system's "Not a directory" text.
    const AutostartEntry blocked(dir / "blocked/tellurivane.desktop");
    error.clear();
    EXPECT_FALSE(blocked.write("/usr/bin/tellurivane", error));
    EXPECT_NE(error.find(dir / "blocked"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(blocked.remove(error));
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
    EXPECT_EQ(readFile(dir / "blocked"), "file");

    // A directory where the file belongs is not replaced.
    fs::create_directories(dir / "autostart/tellurivane.desktop/inside");
    error.clear();
    // A directory at the entry path makes write fail with "cannot replace", and the directory
    // stays in place.
    EXPECT_FALSE(entry.write("/usr/bin/tellurivane", error));
    EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(dir / "autostart/tellurivane.desktop/inside"));

    // A program path no entry can hold.
    const AutostartEntry fine(dir / "fine/tellurivane.desktop");
    error.clear();
    // A relative program path makes text return empty, so write fails before anything is created.
    EXPECT_FALSE(fine.write("relative/tellurivane", error));
    EXPECT_FALSE(fine.exists());
}

TEST(AutostartEntryTest, DefaultPathIsInTheUserAutostartDirectory)
{
    // ScopedEnv sets XDG_CONFIG_HOME for this scope, and the default path is built under its
    // autostart subdirectory.
    apptest::ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(AutostartEntry().path(), "/cfg/autostart/tellurivane.desktop");
}
