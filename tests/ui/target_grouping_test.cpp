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
    EXPECT_FALSE(groupingShown(true, {make("a", ""), make("b", "")}));
    EXPECT_TRUE(groupingShown(true, {make("a", ""), make("b", "g")}));
    EXPECT_FALSE(groupingShown(false, {make("b", "g")}));
}

TEST(TargetGrouping, SortsMembersWithoutRegardToCase)
{
    const std::vector<Target> targets = {make("beta", "", "10.0.0.3"), make("Alpha", "", "10.0.0.1"),
                                         make("gamma", "", "10.0.0.2")};
    struct Case {
        int column, order;
        std::vector<std::size_t> expected;
    };
    for (const Case& c : {Case{0, 1, {1, 0, 2}}, Case{0, 2, {2, 0, 1}}, Case{1, 1, {1, 2, 0}},
                          Case{1, 2, {0, 2, 1}}, Case{0, 0, {0, 1, 2}}, Case{2, 1, {0, 1, 2}},
                          Case{-1, 1, {0, 1, 2}}}) {
        std::vector<std::size_t> members = {0, 1, 2};
        sortMembers(members, targets, c.column, c.order);
        EXPECT_EQ(members, c.expected) << c.column << "/" << c.order;
    }
}

TEST(TargetGrouping, ServiceColumnsInFirstAppearanceOrderCaseSensitive)
{
    Target a = make("a", ""), b = make("b", "");
    a.services = {Service("HTTP", Protocol::TCP, 80), Service("SSH", Protocol::TCP, 22)};
    b.services = {Service("HTTP", Protocol::HTTP, 80), Service("http", Protocol::TCP, 8080),
                  Service("DNS", Protocol::UDP, 53)};
    EXPECT_EQ(serviceColumnNames({a, b}), (std::vector<std::string>{"HTTP", "SSH", "http", "DNS"}));
}

} // namespace
