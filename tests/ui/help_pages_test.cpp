// The help pages shipped beside the program: one per language file, each
// self-contained (a browser opens it from disk, with no network and no other
// files) and covering the same sections as the English one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Reads the file as raw bytes; a missing file yields an empty string, which the callers'
// ASSERT_FALSE turns into a failure.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps only the first capture group of each match in a set, so repeated ids or links count once
// and the order on the page does not matter.
std::set<std::string> matches(const std::string& text, const std::regex& re)
{
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1].str());
    return found;
}

TEST(HelpPages, EveryLanguageHasASelfContainedPageWithTheSameSections)
{
    const std::regex ids(R"re(\bid="([^"]+)")re");
    const std::regex links(R"re(\b(?:href|src)="([^"]*)")re");
    // The English page in the build tree is the reference: every other page must carry exactly its
    // ids, and there must be at least ten of them.
    const std::string en = readAll(fs::path(TV_BIN_DIR) / "help/en.html");
    ASSERT_FALSE(en.empty());
    const auto sections = matches(en, ids);
    EXPECT_GE(sections.size(), 10u);

    // Each .lng file names a language by its stem, so de.lng requires help/de.html in the build
    // directory.
    for (const auto& lng : fs::directory_iterator(fs::path(TV_SOURCE_DIR) / "lang")) {
        if (lng.path().extension() != ".lng")
            continue;
        const std::string code = lng.path().stem().string();
        SCOPED_TRACE(code);
        const std::string page = readAll(fs::path(TV_BIN_DIR) / "help" / (code + ".html"));
        ASSERT_FALSE(page.empty());
        EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
        EXPECT_NE(page.find("lang=\"" + code + "\""), std::string::npos);
        // Equal sets mean that no section is missing and none is extra.
        EXPECT_EQ(matches(page, ids), sections);
        // A link is accepted only as a '#' fragment that names an English section id, so nothing
        // points to another file or to the network.
        for (const auto& target : matches(page, links)) {
            ASSERT_FALSE(target.empty());
            EXPECT_EQ(target[0], '#') << "leads outside the page: " << target;
            EXPECT_TRUE(sections.count(target.substr(1))) << "no such section: " << target;
        }
        // Each of these would load something from outside the page.
        for (const char* outside : {"<link", "<script", "<img", "url("})
            EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
}

} // namespace
