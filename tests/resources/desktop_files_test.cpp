// The files a desktop reads about the program: the desktop entry, the
// AppStream metainfo, the man pages and the icons, checked with the tools
// desktops and distributions check them with, where those are installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "core/program_options.h"
#include "core/program_version.h"
#include "tests/core/core_test_util.h"

namespace fs = std::filesystem;

namespace {

// TV_SOURCE_DIR is a build-time macro, so these tests check the resource files in the source tree
// rather than an installed copy.
const std::string kResources = std::string(TV_SOURCE_DIR) + "/resources";

bool haveTool(const std::string& tool)
{
    // The POSIX shell's command -v succeeds only when the name resolves to something runnable. Its
    // output is discarded, so only the exit status decides the result.
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command; returns its exit status and fills output with what it printed.
int run(const std::string& command, std::string& output)
{
    apptest::TempDir dir;
    // std::system gives no access to the child's output, so stdout and stderr both go to a file in
    // a temporary directory and are read back afterwards.
    const int status = std::system((command + " > '" + (dir / "out") + "' 2>&1").c_str());
    output = apptest::readFile(dir / "out");
    // std::system returns a raw wait status. A command killed by a signal gives -1 here, which
    // never matches an expected 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(DesktopFilesTest, DesktopEntryValidates)
{
    // A missing tool skips the test instead of failing it, so machines without the desktop tools
    // still pass.
    if (!haveTool("desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate is not installed";
    std::string out;
    EXPECT_EQ(run("desktop-file-validate '" + kResources + "/desktop/tellurivane.desktop'", out), 0) << out;
    // Requiring empty output as well as status 0 makes any message the validator prints fail the
    // test, not only the messages that change its exit status.
    EXPECT_EQ(out, "");
}

TEST(DesktopFilesTest, MetainfoValidatesAndNamesThisVersion)
{
    const std::string file = kResources + "/desktop/org.example.tellurivane.metainfo.xml";
    const std::string text = apptest::readFile(file);
    // The text checks come before the tool check, so the version and launchable entries are
    // checked even where appstreamcli is missing.
    EXPECT_NE(text.find("<release version=\"" + std::string(programversion::number()) + "\""), std::string::npos)
        << "the newest release entry must name the version being built";
    EXPECT_NE(text.find("<launchable type=\"desktop-id\">tellurivane.desktop</launchable>"), std::string::npos);
    if (!haveTool("appstreamcli"))
        GTEST_SKIP() << "appstreamcli is not installed";
    std::string out;
    // --no-net keeps validation offline, and --pedantic reports even minor issues.
    EXPECT_EQ(run("appstreamcli validate --no-net --pedantic '" + file + "'", out), 0) << out;
}

TEST(DesktopFilesTest, ManPagesNameThisVersionAndEveryOption)
{
    const std::string page = apptest::readFile(kResources + "/man/tellurivane.1");
    EXPECT_NE(page.find("\"Tellurivane " + std::string(programversion::number()) + "\""), std::string::npos);
    // Every option of the usage text is described (written with \- in roff).
    const std::string options = page.substr(page.find(".SH OPTIONS"));
    std::smatch m;
    const std::string usage = programUsage();
    int count = 0;
    // The pattern matches an option written after two spaces. For example, "  --help" gives m[1]
    // "--help". Each search resumes after the previous match, and a name stops at the first
    // character outside a-z.
    for (auto it = usage.cbegin(); std::regex_search(it, usage.cend(), m, std::regex(R"(  (--[a-z]+))")); it = m.suffix().first) {
        // For example, "--help" becomes "\-\-help", which is how roff writes it.
        const std::string roff = std::regex_replace(m[1].str(), std::regex("-"), "\\-");
        EXPECT_NE(options.find(roff), std::string::npos) << m[1];
        ++count;
    }
    // If the pattern matched nothing, the loop would pass without checking anything, so at least
    // three options must have been found in the usage text.
    EXPECT_GE(count, 3);
    const std::string check = apptest::readFile(kResources + "/man/tellurivane-check.1");
    EXPECT_NE(check.find("\"Tellurivane " + std::string(programversion::number()) + "\""), std::string::npos);

    if (!haveTool("groff"))
        GTEST_SKIP() << "groff is not installed";
    for (const char* name : {"tellurivane.1", "tellurivane-check.1"}) {
        std::string out;
        // -ww turns on all warnings and -z discards the formatted page, so only diagnostics reach
        // out.
        EXPECT_EQ(run("groff -man -ww -z '" + kResources + "/man/" + name + "'", out), 0) << name << out;
        EXPECT_EQ(out, "") << name;
    }
}

TEST(DesktopFilesTest, IconsInEverySizeTheThemeAsksFor)
{
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string png =
            kResources + "/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/tellurivane.png";
        const std::string bytes = apptest::readFile(png);
        // be32 reads bytes 16 to 23, so this check ends the test before a short file would be read
        // past its end.
        ASSERT_GE(bytes.size(), 24u) << png;
        // The PNG header's width and height, big-endian at bytes 16 and 20.
        const auto be32 = [&](std::size_t at) {
            // For example, bytes 00 00 01 00 give 256.
            return (unsigned char)bytes[at] << 24 | (unsigned char)bytes[at + 1] << 16 |
                   (unsigned char)bytes[at + 2] << 8 | (unsigned char)bytes[at + 3];
        };
        EXPECT_EQ(be32(16), size) << png;
        EXPECT_EQ(be32(20), size) << png;
    }
    EXPECT_TRUE(fs::is_regular_file(kResources + "/icons/hicolor/scalable/apps/tellurivane.svg"));
}
