/*
 * Checks how parseProgramOptions turns an argument list into the help, version and minimized flags
 * or an error text, and that the usage text and the version line name the options, the program and
 * its number.
 */
#include "core/program_options.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/program_version.h"

TEST(ProgramOptionsTest, ReadsTheCommandLine)
{
    using Args = std::vector<std::string>;
    // Each row gives the arguments, the three flags expected, and the error text, which is empty
    // when the arguments are accepted; a value glued on with "=" and a bare file name are both
    // refused.
    const struct {
        Args args;
        bool help, version, minimized;
        std::string error;
    } cases[] = {
        {{}, false, false, false, ""},
        {{"--minimized"}, false, false, true, ""},
        {{"--version"}, false, true, false, ""},
        {{"--help"}, true, false, false, ""},
        {{"-h"}, true, false, false, ""},
        {{"--minimized", "--version"}, false, true, true, ""},
        {{"--minimised"}, false, false, false, "unknown option '--minimised'"},
        {{"-x"}, false, false, false, "unknown option '-x'"},
        {{"hosts.json"}, false, false, false, "unexpected argument 'hosts.json'"},
        {{"--minimized=1"}, false, false, false, "unknown option '--minimized=1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramOptions o = parseProgramOptions(c.args);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.version, c.version);
        EXPECT_EQ(o.minimized, c.minimized);
        EXPECT_EQ(o.error, c.error);
    }
    // The usage text must mention every long option, so a new option needs a line there too.
    for (const char* word : {"--minimized", "--help", "--version"})
        EXPECT_NE(programUsage().find(word), std::string::npos) << word;
}

TEST(ProgramOptionsTest, VersionLineNamesProgramAndNumber)
{
    const std::string number = programversion::number();
    // The number has exactly three dot-separated groups of digits.
    EXPECT_TRUE(std::regex_match(number, std::regex(R"(\d+\.\d+\.\d+)"))) << number;
    EXPECT_EQ(programversion::versionLine("tellurivane"), "tellurivane " + number + "\n");
}
