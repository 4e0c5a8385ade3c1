/*
 * Checks how a help page path is picked from a directory and a language code, and how a local path
 * becomes a file URL. Each case adds pages to a temporary directory and checks that the language
 * page wins, English is the fallback, and an empty string means there is no page at all.
 */
#include "ui/help_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace {

TEST(HelpFile, LanguagePageElseEnglishElseNothing)
{
    testsupport::TempDir dir;
    // With neither page present the result is the empty string, not a path to a missing file.
    EXPECT_EQ(helpFilePath(dir.path(), "de"), "");
    std::ofstream(dir / "en.html") << "en";
    EXPECT_EQ(helpFilePath(dir.path(), "de"), dir / "en.html");
    std::ofstream(dir / "de.html") << "de";
    EXPECT_EQ(helpFilePath(dir.path(), "de"), dir / "de.html");
    EXPECT_EQ(helpFilePath(dir.path(), "en"), dir / "en.html");
    // A code that could leave the directory is never used as a path.
    EXPECT_EQ(helpFilePath(dir.path(), "../de"), dir / "en.html");
    // An empty code also falls back to the English page.
    EXPECT_EQ(helpFilePath(dir.path(), ""), dir / "en.html");
}

TEST(HelpFile, UrlHasThreeSlashesAndEncodesEveryOtherByte)
{
    struct Case {
        std::string path;
        const char* url;
    };
    // Letters, digits, '/', '~', '_', '-' and '.' stay as they are; every other byte becomes its
    // own %XX escape, so a two-byte UTF-8 sequence gives two escapes.
    const Case cases[] = {
        {"/opt/tellurivane/help/en.html", "file:///opt/tellurivane/help/en.html"},
        {"/home/a b/help/de.html", "file:///home/a%20b/help/de.html"},
        {"/tmp/#1?x=%&y/en.html", "file:///tmp/%231%3Fx%3D%25%26y/en.html"},
        {"/h\xC3\xBC" "fe/en.html", "file:///h%C3%BCfe/en.html"},
        {"/a~b_c-d.e/f", "file:///a~b_c-d.e/f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileUrl(c.path), c.url);
}

} // namespace
