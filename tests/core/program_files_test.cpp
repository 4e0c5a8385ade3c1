/*
 * Tests the programfiles lookup of data files. locate searches a list of directories in order and
 * returns the first hit. On a miss it returns the path in the first directory plus a problem text
 * naming the failed places. searchDirs puts the executable's directory before
 * ../share/tellurivane. path logs a given missing file once and answers with the place beside the
 * program. ProgramFilesAt replaces the search directories for its scope, and LogCapture records
 * the log lines it emits.
 */
#include "core/program_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/core/core_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/program_files_at.h"

namespace fs = std::filesystem;

namespace {

// Creates any missing parent directories, then a one-byte file.
void makeFile(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    apptest::writeFile(path, "x");
}

} // namespace

// The order of the places: beside the program, then installed, then neither.
TEST(ProgramFilesTest, BesideTheProgramComesBeforeTheInstalledDirectory)
{
    apptest::TempDir root;
    const std::string beside = root / "bin";
    const std::string installed = root / "share/tellurivane";
    fs::create_directories(beside);
    fs::create_directories(installed);
    makeFile(beside + "/lang/en.lng");
    makeFile(installed + "/lang/en.lng");
    makeFile(installed + "/houston.wav");
    makeFile(installed + "/help/en.html");
    // A plain file where a directory should be cannot be searched.
    apptest::writeFile(root / "notadir", "x");

    const struct {
        const char* name;
        std::vector<std::string> dirs;
        std::string relative;
        bool found;
        std::string path;
        std::string problem;  // part of the explanation when not found
    } cases[] = {
        {"both have it: beside wins", {beside, installed}, "lang", true, beside + "/lang", ""},
        {"only installed", {beside, installed}, "houston.wav", true, installed + "/houston.wav", ""},
        {"a file below a directory", {beside, installed}, "help/en.html", true, installed + "/help/en.html", ""},
        {"neither: the place beside", {beside, installed}, "images/logo-64.png", false,
         beside + "/images/logo-64.png", installed + "/images/logo-64.png' does not exist"},
        {"installed directory missing", {beside, root / "gone"}, "houston.wav", false, beside + "/houston.wav",
         "gone/houston.wav' does not exist"},
        {"installed directory unreadable", {beside, root / "notadir"}, "houston.wav", false,
         beside + "/houston.wav", "notadir/houston.wav' cannot be read: Not a directory"},
        {"trailing slash", {beside + "/"}, "lang", true, beside + "/lang", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Even when not found, path is set to the place in the first directory.
        const programfiles::Lookup found = programfiles::locate(c.dirs, c.relative);
        EXPECT_EQ(found.found, c.found);
        EXPECT_EQ(found.path, c.path);
        // On success problem must be empty. On failure it only has to contain the expected part,
        // such as "cannot be read: Not a directory" for the path below the plain file notadir.
        if (c.found)
            EXPECT_EQ(found.problem, "");
        else
            EXPECT_NE(found.problem.find(c.problem), std::string::npos) << found.problem;
    }
}

TEST(ProgramFilesTest, InstalledDirectoryIsFoundFromTheProgramsPlace)
{
    const std::vector<std::string> dirs = programfiles::searchDirs();
    ASSERT_GE(dirs.size(), 2u);
    EXPECT_EQ(dirs[0], programfiles::executableDir());
    // lexically_normal folds bin/../share, so the installed directory is compared as a plain path.
    const fs::path expected = (fs::path(programfiles::executableDir()) / "../share/tellurivane").lexically_normal();
    EXPECT_EQ(dirs[1], expected.string());
    // installedDirs starts with the same directory that searchDirs lists second.
    EXPECT_EQ(programfiles::installedDirs().front(), expected.string());
}

TEST(ProgramFilesTest, MissingFileIsLoggedOnceAndAnsweredWithThePlaceBeside)
{
    apptest::TempDir root;
    testsupport::ProgramFilesAt at({root / "bin", root / "share"});
    testsupport::LogCapture log;
    EXPECT_EQ(programfiles::path("houston.wav"), root / "bin/houston.wav");
    // Two lookups of the same missing file produce a single warning.
    EXPECT_EQ(programfiles::path("houston.wav"), root / "bin/houston.wav");
    EXPECT_EQ(log.count("[WARN]"), 1);
    EXPECT_TRUE(log.has("[WARN]", "Program file 'houston.wav' not found"));
    // The warning names the installed place that was tried.
    EXPECT_TRUE(log.contains(root / "share/houston.wav"));

    // Once the file exists, the installed path is returned and no new warning is logged.
    makeFile(root / "share/houston.wav");
    EXPECT_EQ(programfiles::path("houston.wav"), root / "share/houston.wav");
    EXPECT_EQ(log.count("[WARN]"), 1);
}

TEST(ProgramFilesTest, OverrideEndsWithItsScope)
{
    {
        testsupport::ProgramFilesAt at({"/nowhere"});
        EXPECT_EQ(programfiles::searchDirs(), std::vector<std::string>{"/nowhere"});
    }
    // After the scope the default order is back, with the executable's directory first.
    EXPECT_EQ(programfiles::searchDirs().front(), programfiles::executableDir());
}
