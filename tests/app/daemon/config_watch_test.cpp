/*
 * Tests ConfigWatch, which watches one path and, through a descriptor from fd() and takeEvents(),
 * tells whether new events touched that file. changedWithin polls the descriptor and drains every
 * event before answering. The steps table runs in order on one file: creation, writes in place,
 * replacement by rename, a mode change, deletion and re-creation must count, and a new file beside
 * it must not. A second test follows a symlink as it is pointed at another file. A third shows
 * that a path in a directory that doesn't exist gives no watch and a problem naming the directory.
 */
#include "app/daemon/config_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Waits a little for events, then says whether they touched the file.
bool changedWithin(ConfigWatch& watch, int ms = 500)
{
    // The first wait is the full ms; later waits are the short gathering time.
    pollfd fd{watch.fd(), POLLIN, 0};
    bool changed = false;
    while (::poll(&fd, 1, ms) > 0) {
        // takeEvents comes first in the expression so it is called on every pass. Written the
        // other way round, the || would skip it once changed is true and leave events for the next
        // step.
        changed = watch.takeEvents() || changed;
        ms = 50;  // gather what else follows
    }
    return changed;
}

void write(const std::string& path, const std::string& text)
{
    // Truncating writes into the existing file rather than replacing it.
    std::ofstream(path, std::ios::trunc) << text;
}

TEST(ConfigWatch, SeesEveryWayTheFileChangesAndNothingElse)
{
    testsupport::TempDir dir;
    const std::string path = dir / "watch.json";
    ConfigWatch watch(path);  // made before the file exists
    ASSERT_TRUE(watch.watching()) << watch.problem();

    struct Step {
        const char* what;
        std::function<void()> act;
        bool changed;
    };
    // Steps share one file and one watch, and each step's events are drained before the next step
    // starts. The final "nothing" step checks that no late events are left over.
    const std::vector<Step> steps = {
        {"made", [&] { write(path, "{}"); }, true},
        {"written in place", [&] { write(path, "{ }"); }, true},
        {"replaced by rename", [&] { write(dir / "tmp", "{}"); std::rename((dir / "tmp").c_str(), path.c_str()); }, true},
        {"another file beside it", [&] { write(dir / "other.json", "{}"); }, false},
        {"its mode", [&] { std::filesystem::permissions(path, std::filesystem::perms::owner_read); }, true},
        {"deleted", [&] { std::filesystem::remove(path); }, true},
        {"made again", [&] { write(path, "{}"); }, true},
        {"nothing", [] {}, false},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(changedWithin(watch), step.changed) << step.what;
    }
}

TEST(ConfigWatch, FollowsALinkToWhereTheFileLives)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "real");
    write(dir / "real/a.json", "{}");
    write(dir / "real/b.json", "{}");
    const std::string link = dir / "watch.json";
    std::filesystem::create_symlink(dir / "real/a.json", link);
    ConfigWatch watch(link);
    ASSERT_TRUE(watch.watching());

    write(dir / "real/a.json", "{ }");
    EXPECT_TRUE(changedWithin(watch)) << "the file the link leads to";
    // The link is turned to another file, as deployment tools switch them.
    std::filesystem::create_symlink(dir / "real/b.json", dir / "next");
    // The rename swaps the link for the new one in a single step.
    std::rename((dir / "next").c_str(), link.c_str());
    EXPECT_TRUE(changedWithin(watch)) << "the link itself";
    write(dir / "real/b.json", "{ }");
    EXPECT_TRUE(changedWithin(watch)) << "the file it leads to now";
    write(dir / "real/a.json", "{  }");
    // Once the link is re-pointed, writes to its old target no longer count.
    EXPECT_FALSE(changedWithin(watch)) << "the file it led to before";
}

TEST(ConfigWatch, ADirectoryThatCannotBeWatchedSaysWhy)
{
    ConfigWatch watch("/no/such/directory/watch.json");
    EXPECT_FALSE(watch.watching());
    EXPECT_NE(watch.problem().find("/no/such/directory"), std::string::npos) << watch.problem();
    // Without a watch, takeEvents reports no change.
    EXPECT_FALSE(watch.takeEvents());
}

}  // namespace
