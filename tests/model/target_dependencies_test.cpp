// Parents as the alarms follow them: chains, loops, and parents that are
// switched off or gone.
#include "model/target_dependencies.h"

#include <gtest/gtest.h>

namespace {

// Builds a target from a name, a parent name and its enabled flag; an empty parent means none.
Target host(const std::string& name, const std::string& parent, bool enabled = true)
{
    Target t;
    t.hostname = name;
    t.parent = parent;
    t.enabled = enabled;
    return t;
}

}  // namespace

TEST(TargetDependencies, ParentsAsTheAlarmsFollowThem)
{
    struct Case {
        const char* name;
        std::vector<Target> targets;
        std::string host;
        std::vector<std::string> ancestors;
    };
    // Ancestors run from the nearest parent upwards and stop at a parent that is missing or
    // switched off, taking nothing past it. A switched-off child has none, and so does any host on
    // a loop. x, which leads into the a-b loop, keeps only a.
    const Case cases[] = {
        {"none", {host("a", "")}, "a", {}},
        {"chain a behind b behind c", {host("a", "b"), host("b", "c"), host("c", "")}, "a", {"b", "c"}},
        {"middle of the chain", {host("a", "b"), host("b", "c"), host("c", "")}, "b", {"c"}},
        {"parent not in the list", {host("a", "gone")}, "a", {}},
        {"parent switched off", {host("a", "b"), host("b", "", false)}, "a", {}},
        {"switched off in the middle: no parent past it", {host("a", "b"), host("b", "c", false), host("c", "")},
         "a", {}},
        {"child switched off has none", {host("a", "b", false), host("b", "")}, "a", {}},
        {"itself", {host("a", "a")}, "a", {}},
        {"loop of two", {host("a", "b"), host("b", "a")}, "a", {}},
        {"loop of two, other side", {host("a", "b"), host("b", "a")}, "b", {}},
        {"loop of three", {host("a", "b"), host("b", "c"), host("c", "a")}, "c", {}},
        {"leading into a loop keeps its parent", {host("x", "a"), host("a", "b"), host("b", "a")}, "x", {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TargetDependencies deps(c.targets);
        EXPECT_EQ(deps.ancestors(c.host), c.ancestors);
        // depth must equal the number of ancestors, and parentOf must give the first ancestor or
        // an empty string.
        EXPECT_EQ(deps.depth(c.host), c.ancestors.size());
        EXPECT_EQ(deps.parentOf(c.host), c.ancestors.empty() ? std::string() : c.ancestors.front());
    }
}

TEST(TargetDependencies, NamingAParentThatWouldCloseALoopIsSeen)
{
    const std::vector<Target> targets = {host("a", "b"), host("b", "c"), host("c", ""), host("d", "")};
    // wouldLoop asks whether making the third argument the second's parent closes a loop. It is
    // true when the new parent's chain reaches the child, or when the new parent is the child
    // itself.
    EXPECT_TRUE(TargetDependencies::wouldLoop(targets, "c", "a"));  // c behind a behind b behind c
    EXPECT_TRUE(TargetDependencies::wouldLoop(targets, "c", "c"));
    EXPECT_TRUE(TargetDependencies::wouldLoop(targets, "b", "a"));
    // a's chain is b then c and never reaches d. a already sits behind c, so naming c directly
    // adds no loop, and an empty parent never loops.
    EXPECT_FALSE(TargetDependencies::wouldLoop(targets, "d", "a"));
    EXPECT_FALSE(TargetDependencies::wouldLoop(targets, "a", "c"));
    EXPECT_FALSE(TargetDependencies::wouldLoop(targets, "a", ""));
    // A loop above that the child is not part of is no loop of the child's.
    const std::vector<Target> looped = {host("a", "b"), host("b", "a"), host("x", "")};
    EXPECT_FALSE(TargetDependencies::wouldLoop(looped, "x", "a"));
}
