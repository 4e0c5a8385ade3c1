/*
 * Checks parseHostList, which splits free text into accepted hosts and refusals numbered by line,
 * and hostKey, the key that duplicates are compared by. A table of texts drives one parameterised
 * test. In each case the accepted host texts and the refusals, shortened to "line:letter" codes,
 * must match exactly and in order. Separate tests pin the line numbers and keys of accepted hosts,
 * the cap on kept hosts, and how a refused line's text is shortened.
 */
#include "model/host_list_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ParseCase {
    const char* name;
    std::string text;
    std::vector<std::string> hosts;
    // Refusals as "line:problem" with problem s(yntax), l(ong), d(uplicate), m(any).
    std::vector<std::string> refused;
};

std::string code(const HostListRefusal& r)
{
    // Any problem other than the four known ones becomes "?", so a new enum value shows up as a
    // table mismatch instead of passing as a known letter.
    const char* p = r.problem == HostListProblem::BadSyntax ? "s"
                    : r.problem == HostListProblem::TooLong ? "l"
                    : r.problem == HostListProblem::Duplicate ? "d"
                    : r.problem == HostListProblem::TooMany ? "m"
                                                            : "?";
    return std::to_string(r.line) + ":" + p;
}

class HostListParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HostListParse, HostsAndRefusals)
{
    const ParseCase& c = GetParam();
    const HostList list = parseHostList(c.text);
    std::vector<std::string> hosts;
    for (const auto& h : list.hosts)
        hosts.push_back(h.host);
    std::vector<std::string> refused;
    for (const auto& r : list.refused)
        refused.push_back(code(r));
    EXPECT_EQ(hosts, c.hosts);
    EXPECT_EQ(refused, c.refused);
}

// A 64-character label. The TooLong case expects the name built from it to be refused as too long,
// although the whole name has only 72 characters.
const std::string kLongLabel(64, 'a');
const std::string kLongName = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                              std::string(63, 'd');  // 255 characters

INSTANTIATE_TEST_SUITE_P(
    Table, HostListParse,
    ::testing::Values(
        ParseCase{"Empty", "", {}, {}},
        ParseCase{"OnePerLine", "a.example\nb.example\r\n10.0.0.1\n", {"a.example", "b.example", "10.0.0.1"}, {}},
        ParseCase{"CommaAndBlankSeparated", "a.example, b.example  c.example,,d.example\t e", {"a.example", "b.example", "c.example", "d.example", "e"}, {}},
        ParseCase{"CommentsAndBlankLines", "# servers\n\n  a.example # the first\n#b.example\n", {"a.example"}, {}},
        ParseCase{"Ipv6WithAndWithoutBrackets", "::1\n[2001:db8::5]\nfe80::1%eth0", {"::1", "2001:db8::5", "fe80::1%eth0"}, {}},
        ParseCase{"Ipv6SameAddressTwice", "[::1]\n0:0::1\n", {"::1"}, {"2:d"}},
        ParseCase{"NamesCompareWithoutCase", "Host.Example\nhost.example.\n", {"Host.Example"}, {"2:d"}},
        ParseCase{"BadSyntax", "bad_host!\n-lead.example\n999.1.1.1\n10.1\n[10.0.0.1]\n::zz\nhost:80\nhttp://x\n", {},
                  {"1:s", "2:s", "3:s", "4:s", "5:s", "6:s", "7:s", "8:s"}},
        ParseCase{"TooLong", kLongLabel + ".example\n" + kLongName + "\nok.example", {"ok.example"}, {"1:l", "2:l"}},
        ParseCase{"OverlongLineRefusedWhole", std::string(100000, 'x') + "\nok", {"ok"}, {"1:l"}},
        ParseCase{"BinaryJunkRefusedWhole", std::string("a\x01\x02\xff\xfe b c", 10) + "\nok\n" + std::string("\0x", 2), {"ok"},
                  {"1:s", "3:s"}},
        ParseCase{"BadUtf8", "h\xc3\n\xc3\xa4.example\n", {}, {"1:s", "2:s"}},
        ParseCase{"SemicolonToo", "a;b", {"a", "b"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostListParser, LineNumbersAndKeys)
{
    const HostList list = parseHostList("# head\nA.example, [::1]\n\nb.example");
    ASSERT_EQ(list.hosts.size(), 3u);
    EXPECT_EQ(list.hosts[0].line, 2u);
    EXPECT_EQ(list.hosts[0].key, "a.example");
    EXPECT_EQ(list.hosts[1].line, 2u);
    EXPECT_EQ(list.hosts[1].key, "::1");
    EXPECT_EQ(list.hosts[2].line, 4u);
}

TEST(HostListParser, TenThousandLinesAndMore)
{
    std::string text;
    for (int i = 0; i < 10005; ++i)
        text += "h" + std::to_string(i) + ".example\n";
    const HostList list = parseHostList(text);
    EXPECT_EQ(list.hosts.size(), hostlist::kMaxHosts);
    ASSERT_EQ(list.refused.size(), 5u);
    EXPECT_EQ(list.refused.front().problem, HostListProblem::TooMany);
    EXPECT_EQ(list.refused.front().line, 10001u);
}

TEST(HostListParser, RefusedTextIsShortenedOnACharacterBoundary)
{
    const std::string umlauts = "\xc3\xa4\xc3\xa4\xc3\xa4";
    std::string line;
    // Each repeat adds six bytes, so the loop stops at exactly 300 bytes in one line with no
    // separator.
    while (line.size() < 300)
        line += umlauts;
    const HostList list = parseHostList(line);
    ASSERT_EQ(list.refused.size(), 1u);
    const std::string& text = list.refused[0].text;
    EXPECT_LE(text.size(), hostlist::kShownTextLength + 3);
    EXPECT_EQ(text.substr(text.size() - 3), "\xE2\x80\xA6");
    // 0xc3 starts each two-byte sequence here. Finding it just before the ellipsis would mean the
    // cut split a character.
    EXPECT_NE(static_cast<unsigned char>(text[text.size() - 4]), 0xc3) << "no half character before the ellipsis";
}

TEST(HostListParser, HostKeyRefusesWhatIsNoHost)
{
    // Brackets and a trailing dot are stripped and letters lowercased. An empty result means no
    // host, so empty input and malformed names answer alike.
    EXPECT_EQ(hostlist::hostKey("[::1]"), "::1");
    EXPECT_EQ(hostlist::hostKey("LOCALHOST."), "localhost");
    EXPECT_EQ(hostlist::hostKey("192.168.0.1"), "192.168.0.1");
    EXPECT_EQ(hostlist::hostKey(""), "");
    EXPECT_EQ(hostlist::hostKey("a..b"), "");
    EXPECT_EQ(hostlist::hostKey("[host]"), "");
}

} // namespace
