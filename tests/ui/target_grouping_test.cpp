/*
 * Checks the helpers behind the grouped target list. groupTargets splits targets into named groups
 * plus one trailing ungrouped group, each holding indexes into the list, and sortMembers orders
 * those indexes by a column and direction. groupingShown decides whether headers appear, and
 * serviceColumnNames picks the service columns. Names and addresses compare without regard to
 * case, with runs of digits compared by value.
 */
#include "ui/target_grouping.h"

#include <gtest/gtest.h>

namespace {

Target make(const std::string& host, const std::string& group, const std::string& address = "")
{
    Target t;
    t.hostname = host;
    t.group = group;
    t.ipAddress = address;
    return t;
}

TEST(TargetGrouping, NamedGroupsByByteOrderThenUngroupedInListOrder)
{
    const std::vector<Target> targets = {make("u1", ""), make("b1", "beta"), make("A1", "Alpha"),
                                         make("a1", "alpha"), make("u2", ""), make("b2", "beta")};
    // "Alpha" and "alpha" compare equal without case, so byte order decides and puts the capital
    // first; members keep list order, and no targets give no groups.
    const auto groups = groupTargets(targets);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].name, "Alpha");
    EXPECT_EQ(groups[1].name, "alpha");
    EXPECT_EQ(groups[2].name, "beta");
    EXPECT_EQ(groups[2].members, (std::vector<std::size_t>{1, 5}));
    EXPECT_EQ(groups[3].name, "");
    EXPECT_EQ(groups[3].members, (std::vector<std::size_t>{0, 4}));
    EXPECT_TRUE(groupTargets({}).empty());
}

TEST(TargetGrouping, HeadersOnlyWhenSomeTargetHasAGroup)
{
    // The first flag turns headers off regardless; with it on, one non-empty group is enough.
    EXPECT_FALSE(groupingShown(true, {make("a", ""), make("b", "")}));
    EXPECT_TRUE(groupingShown(true, {make("a", ""), make("b", "g")}));
    EXPECT_FALSE(groupingShown(false, {make("b", "g")}));
}

TEST(TargetGrouping, SortsMembersNaturallyWithoutRegardToCase)
{
    const std::vector<Target> targets = {make("beta", "", "10.0.0.3"), make("Alpha", "", "10.0.0.1"),
                                         make("gamma", "", "10.0.0.2")};
    struct Case {
        int column, order;
        std::vector<std::size_t> expected;
    };
    // Column 0 is the name and column 1 the address; order 1 ascends and 2 descends, while order 0
    // or an unknown column falls back to names ascending.
    for (const Case& c : {Case{0, 1, {1, 0, 2}}, Case{0, 2, {2, 0, 1}}, Case{1, 1, {1, 2, 0}},
                          Case{1, 2, {0, 2, 1}}, Case{0, 0, {1, 0, 2}}, Case{2, 1, {1, 0, 2}},
                          Case{-1, 1, {1, 0, 2}}}) {
        std::vector<std::size_t> members = {0, 1, 2};
        sortMembers(members, targets, c.column, c.order);
        EXPECT_EQ(members, c.expected) << c.column << "/" << c.order;
    }
}

TEST(TargetGrouping, NumbersInNamesAndAddressesSortByValue)
{
    const std::vector<Target> targets = {make("host10", "", "10.0.0.10"), make("host2", "", "10.0.0.2"),
                                         make("Host1", "", "fe80::10"), make("host03", "", "fe80::9")};
    struct Case {
        int column, order;
        std::vector<std::size_t> expected;
    };
    for (const Case& c : {Case{0, 1, {2, 1, 3, 0}}, Case{0, 2, {0, 3, 1, 2}}, Case{1, 1, {1, 0, 3, 2}},
                          Case{1, 2, {2, 3, 0, 1}}}) {
        std::vector<std::size_t> members = {0, 1, 2, 3};
        sortMembers(members, targets, c.column, c.order);
        EXPECT_EQ(members, c.expected) << c.column << "/" << c.order;
    }
    // Group names follow the same rule: rack2, Rack3, rack10.
    const auto groups = groupTargets({make("a", "rack10"), make("b", "rack2"), make("c", "Rack3")});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "rack2");
    EXPECT_EQ(groups[1].name, "Rack3");
    EXPECT_EQ(groups[2].name, "rack10");
}

// The store holds hosts in the order they were added during a session and in
// the order they were stored after a restart: neither may move the rows or
// the service columns.
TEST(TargetGrouping, RowsAndColumnsDoNotDependOnTheOrderTheHostsAreHeldIn)
{
    Target b = make("b", ""), a10 = make("a10", ""), a9 = make("a9", "");
    b.services = {Service("SSH", Protocol::TCP, 22), Service("HTTP", Protocol::TCP, 80)};
    a10.services = {Service("DNS", Protocol::UDP, 53)};
    a9.services = {Service("HTTP", Protocol::TCP, 80), Service("Ping", Protocol::ICMP, 0)};
    const std::vector<std::vector<Target>> holdings = {{b, a10, a9}, {a10, a9, b}, {a9, b, a10}};
    for (const std::vector<Target>& held : holdings) {
        // Columns follow first appearance over the hosts in name order a9, a10, b: HTTP and Ping
        // come from a9, DNS from a10 and SSH from b, whatever order the hosts are held in.
        EXPECT_EQ(serviceColumnNames(held), (std::vector<std::string>{"HTTP", "Ping", "DNS", "SSH"}));
        std::vector<std::string> rows;
        for (TargetGroup& group : groupTargets(held)) {
            // Column -1 with order 0 gives the default name order that rows start in.
            sortMembers(group.members, held, -1, 0);
            for (std::size_t index : group.members)
                rows.push_back(held[index].hostname);
        }
        EXPECT_EQ(rows, (std::vector<std::string>{"a9", "a10", "b"}));
    }
}

TEST(TargetGrouping, ServiceColumnsInFirstAppearanceOrderCaseSensitive)
{
    Target a = make("a", ""), b = make("b", "");
    a.services = {Service("HTTP", Protocol::TCP, 80), Service("SSH", Protocol::TCP, 22)};
    b.services = {Service("HTTP", Protocol::HTTP, 80), Service("http", Protocol::TCP, 8080),
                  Service("DNS", Protocol::UDP, 53)};
    // The same name with another protocol or port joins the existing HTTP column, while "http"
    // differs in case and gets its own.
    EXPECT_EQ(serviceColumnNames({a, b}), (std::vector<std::string>{"HTTP", "SSH", "http", "DNS"}));
}

} // namespace
