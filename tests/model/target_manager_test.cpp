#include "model/target_manager.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include <chrono>
#include <functional>

#include "model/service_catalogue.h"
#include "storage/database_manager.h"

#include <sqlite3.h>

namespace fs = std::filesystem;

namespace {

Target makeTarget(const std::string& hostname, const std::string& description = "")
{
    Target t;
    t.hostname = hostname;
    t.description = description;
    t.services = {Service("ICMP Ping", Protocol::ICMP, 0), Service("SSH", Protocol::TCP, 22)};
    return t;
}

std::vector<std::string> hostnames(const std::vector<Target>& targets)
{
    std::vector<std::string> names;
    for (const auto& t : targets)
        names.push_back(t.hostname);
    return names;
}

std::vector<std::string> serviceNames(const std::vector<Service>& services)
{
    std::vector<std::string> names;
    for (const auto& s : services)
        names.push_back(s.name);
    return names;
}

const Target* findTarget(const std::vector<Target>& targets, const std::string& hostname)
{
    for (const auto& t : targets)
        if (t.hostname == hostname)
            return &t;
    return nullptr;
}

bool hasService(const std::vector<Service>& services, Protocol protocol, std::uint16_t port)
{
    const Service probe("", protocol, port);
    for (const auto& s : services)
        if (s.sameAs(probe))
            return true;
    return false;
}

// The manager is one per process; every test starts it detached and empty,
// and gets a database file of its own in a fresh directory.
class TargetManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TargetManager::instance().attach(nullptr);
        std::string pattern = (fs::temp_directory_path() / "tv_targets_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        dbPath_ = (fs::path(dir_) / "tellurivane.db").string();
    }
    void TearDown() override
    {
        TargetManager::instance().attach(nullptr);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A database opened the way start-up does: schema, then the seeded catalogue.
    std::shared_ptr<DatabaseManager> openDatabase(bool seed = true) const
    {
        auto db = std::make_shared<DatabaseManager>();
        EXPECT_TRUE(db->open(dbPath_));
        EXPECT_TRUE(db->initSchema());
        if (seed) {
            EXPECT_TRUE(db->seedDefaultServices());
        }
        return db;
    }

    TargetManager& tm = TargetManager::instance();
    std::string dir_;
    std::string dbPath_;
};

TEST_F(TargetManagerTest, BeforeAttachChangesLiveInMemoryOnly)
{
    EXPECT_TRUE(tm.targets().empty());
    EXPECT_TRUE(tm.services().empty());

    tm.addService(Service("Web", Protocol::TCP, 8080));
    tm.addTarget(makeTarget("a"));
    tm.addTarget(makeTarget("b"));
    tm.updateTarget(makeTarget("a", "edited"));
    tm.removeTargetAt(1);
    EXPECT_EQ(hostnames(tm.targets()), (std::vector<std::string>{"a"}));
    EXPECT_EQ(tm.targets()[0].description, "edited");
    EXPECT_EQ(serviceNames(tm.services()), (std::vector<std::string>{"Web"}));

    // Attaching a database replaces the lists by its content: nothing of the
    // memory-only changes reached it.
    tm.attach(openDatabase());
    EXPECT_TRUE(tm.targets().empty());
    EXPECT_EQ(tm.services().size(), defaultServiceCatalogue().size());
    EXPECT_FALSE(hasService(tm.services(), Protocol::TCP, 8080));
}

TEST_F(TargetManagerTest, ChangesAreWrittenThroughToTheDatabase)
{
    tm.attach(openDatabase());
    ASSERT_EQ(tm.services().size(), 16u);

    Target web = makeTarget("web", "front end");
    web.group = "Servers";
    web.scanPeriod = 30;
    web.alarmModeOverride = 1;
    tm.addTarget(web);
    tm.addTarget(makeTarget("db"));
    tm.addTarget(makeTarget("gone"));

    Target edited = web;
    edited.description = "edited";
    edited.enabled = false;
    edited.services = {Service("HTTPS Probe", Protocol::HTTPS, 443, false, 301)};
    tm.updateTarget(edited);
    tm.removeTargetAt(2);

    tm.addService(Service("Intranet", Protocol::HTTPS, 8443, false, 401));
    const std::size_t probeIndex = [&] {
        for (std::size_t i = 0; i < tm.services().size(); ++i)
            if (tm.services()[i].name == "HTTP Probe")
                return i;
        return tm.services().size();
    }();
    tm.removeServiceAt(probeIndex);

    // A second connection on the same file sees every change.
    DatabaseManager fresh;
    ASSERT_TRUE(fresh.open(dbPath_));
    const auto storedTargets = fresh.loadTargets();
    ASSERT_EQ(storedTargets.size(), 2u);
    EXPECT_EQ(findTarget(storedTargets, "gone"), nullptr);
    const Target* storedWeb = findTarget(storedTargets, "web");
    ASSERT_NE(storedWeb, nullptr);
    EXPECT_EQ(storedWeb->description, "edited");
    EXPECT_FALSE(storedWeb->enabled);
    EXPECT_EQ(storedWeb->group, "Servers");
    EXPECT_EQ(storedWeb->scanPeriod, 30);
    EXPECT_EQ(storedWeb->alarmModeOverride, 1);
    ASSERT_EQ(storedWeb->services.size(), 1u);
    EXPECT_EQ(storedWeb->services[0].httpExpectedStatus, 301);

    const auto storedServices = fresh.loadServices();
    EXPECT_TRUE(hasService(storedServices, Protocol::HTTPS, 8443));
    EXPECT_FALSE(hasService(storedServices, Protocol::HTTP, 80));
    EXPECT_EQ(storedServices.size(), 16u);

    // Attaching again reloads both lists from the database (not seeded here:
    // seeding would bring the removed built-in "HTTP Probe" back).
    fresh.close();
    tm.attach(openDatabase(false));
    EXPECT_EQ(hostnames(tm.targets()), (std::vector<std::string>{"db", "web"}));
    EXPECT_TRUE(hasService(tm.services(), Protocol::HTTPS, 8443));
    EXPECT_FALSE(hasService(tm.services(), Protocol::HTTP, 80));
}

// Overrides made in the window or brought by an import are there after the
// next start.
TEST_F(TargetManagerTest, ExpectedStatusOverridesSurviveARestart)
{
    tm.attach(openDatabase());
    Target app = makeTarget("app");
    app.services.push_back(Service("Login", Protocol::HTTPS, 443));
    app.httpProbeOverrides["Login"] = 401;
    tm.addTarget(app);

    tm.attach(nullptr);
    tm.attach(openDatabase());
    ASSERT_EQ(tm.targets().size(), 1u);
    EXPECT_EQ(tm.targets()[0].httpProbeOverrides, app.httpProbeOverrides);
    EXPECT_EQ(tm.targets()[0].effectiveExpectedStatus(app.services.back()), 401);
}

TEST_F(TargetManagerTest, DuplicateCatalogueServiceIsDroppedWithoutDatabaseCall)
{
    auto db = openDatabase();
    tm.attach(db);
    // Let the database lose TCP 22 behind the manager's back: a write-through
    // of the duplicate would now show up there.
    ASSERT_TRUE(db->removeService(Service("", Protocol::TCP, 22)));

    const auto before = serviceNames(tm.services());
    tm.addService(Service("Secure Shell", Protocol::TCP, 22));
    EXPECT_EQ(serviceNames(tm.services()), before);
    EXPECT_FALSE(hasService(db->loadServices(), Protocol::TCP, 22));

    // The same port over another protocol is another service.
    tm.addService(Service("SSH over UDP", Protocol::UDP, 22));
    EXPECT_EQ(tm.services().back().name, "SSH over UDP");
    EXPECT_TRUE(hasService(db->loadServices(), Protocol::UDP, 22));
}

struct RemoveServiceCase {
    const char* what;
    std::size_t index;  // into the catalogue below
    bool removed;
};

TEST_F(TargetManagerTest, RemoveServiceAtSparesBuiltInsAndBadIndexes)
{
    const std::vector<RemoveServiceCase> cases = {
        {"built-in", 0, false},
        {"user entry", 1, true},
        {"out of range", 2, false},
        {"far out of range", static_cast<std::size_t>(-1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tm.attach(nullptr);
        tm.addService(Service("Ping", Protocol::ICMP, 0, true));
        tm.addService(Service("Mine", Protocol::TCP, 1234, false));
        tm.removeServiceAt(c.index);
        EXPECT_EQ(tm.services().size(), c.removed ? 1u : 2u);
        EXPECT_EQ(tm.services().front().name, "Ping");
    }

    // With a database the built-in entry stays there too.
    auto db = openDatabase();
    tm.attach(db);
    ASSERT_TRUE(tm.services().front().isDefault);
    const Service builtIn = tm.services().front();
    tm.removeServiceAt(0);
    EXPECT_TRUE(hasService(tm.services(), builtIn.protocol, builtIn.port));
    EXPECT_TRUE(hasService(db->loadServices(), builtIn.protocol, builtIn.port));
}

TEST_F(TargetManagerTest, RemoveTargetAtKeepsOrderAndIgnoresBadIndexes)
{
    auto db = openDatabase();
    tm.attach(db);
    for (const char* h : {"a", "b", "c", "d"})
        tm.addTarget(makeTarget(h));
    tm.removeTargetAt(4);
    tm.removeTargetAt(static_cast<std::size_t>(-1));
    EXPECT_EQ(hostnames(tm.targets()), (std::vector<std::string>{"a", "b", "c", "d"}));
    tm.removeTargetAt(1);
    EXPECT_EQ(hostnames(tm.targets()), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(hostnames(db->loadTargets()), (std::vector<std::string>{"a", "c", "d"}));
}

// The host name is the target's identity and the scheduler's key: targets
// without one would all share one slot, and only the first ever be probed.
TEST_F(TargetManagerTest, EmptyHostNameIsRefused)
{
    auto db = openDatabase();
    tm.attach(db);
    Target nameless = makeTarget("");
    nameless.ipAddress = "192.0.2.1";
    EXPECT_FALSE(tm.addTarget(nameless));
    EXPECT_FALSE(tm.updateTarget(nameless));
    EXPECT_TRUE(tm.addTarget(makeTarget("named")));
    EXPECT_TRUE(tm.updateTarget(makeTarget("named", "edited")));
    EXPECT_EQ(hostnames(tm.targets()), (std::vector<std::string>{"named"}));
    EXPECT_EQ(hostnames(db->loadTargets()), (std::vector<std::string>{"named"}));
}

TEST_F(TargetManagerTest, UpdateFindsTargetByExactHostname)
{
    auto db = openDatabase();
    tm.attach(db);
    tm.addTarget(makeTarget("Router", "upper"));
    tm.addTarget(makeTarget("router", "lower"));

    tm.updateTarget(makeTarget("router", "edited"));
    EXPECT_EQ(tm.targets()[0].description, "upper");
    EXPECT_EQ(tm.targets()[1].description, "edited");

    // Unknown host: memory stays as it is, the database still gets the target.
    tm.updateTarget(makeTarget("ROUTER", "new"));
    EXPECT_EQ(hostnames(tm.targets()), (std::vector<std::string>{"Router", "router"}));
    const auto stored = db->loadTargets();
    ASSERT_NE(findTarget(stored, "ROUTER"), nullptr);
    EXPECT_EQ(findTarget(stored, "ROUTER")->description, "new");
    EXPECT_EQ(findTarget(stored, "Router")->description, "upper");
    EXPECT_EQ(findTarget(stored, "router")->description, "edited");
}

TEST_F(TargetManagerTest, UpdateReplacesOnlyTheFirstOfEqualHostnames)
{
    // Only memory can hold two targets of one host name (the database keys by it).
    tm.addTarget(makeTarget("twin", "first"));
    tm.addTarget(makeTarget("twin", "second"));
    Target edited = makeTarget("twin", "edited");
    edited.services.clear();
    edited.httpProbeOverrides["HTTP Probe"] = 301;
    tm.updateTarget(edited);
    EXPECT_EQ(tm.targets()[0].description, "edited");
    EXPECT_TRUE(tm.targets()[0].services.empty());
    EXPECT_EQ(tm.targets()[0].httpProbeOverrides.at("HTTP Probe"), 301);
    EXPECT_EQ(tm.targets()[1].description, "second");
}

TEST_F(TargetManagerTest, ReattachAfterClearingStartsAnImportAfresh)
{
    auto db = openDatabase();
    tm.attach(db);
    tm.addTarget(makeTarget("old"));
    ASSERT_TRUE(db->clearTargets());
    ASSERT_TRUE(db->clearServices());
    tm.attach(db);
    EXPECT_TRUE(tm.targets().empty());
    EXPECT_TRUE(tm.services().empty());

    for (const auto& s : {Service("A", Protocol::TCP, 1), Service("A again", Protocol::TCP, 1),
                          Service("B", Protocol::UDP, 1)})
        tm.addService(s);
    tm.addTarget(makeTarget("new"));
    EXPECT_EQ(serviceNames(tm.services()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(serviceNames(db->loadServices()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(hostnames(db->loadTargets()), (std::vector<std::string>{"new"}));
}

TEST_F(TargetManagerTest, SnapshotIsAnIndependentCopy)
{
    tm.addTarget(makeTarget("a", "one"));
    auto snapshot = tm.snapshotTargets();

    tm.updateTarget(makeTarget("a", "two"));
    tm.addTarget(makeTarget("b"));
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot[0].description, "one");

    snapshot[0].description = "changed by the reader";
    snapshot.clear();
    EXPECT_EQ(tm.targets()[0].description, "two");
    EXPECT_EQ(tm.targets().size(), 2u);
}

// The shared snapshot is made once per state: asked again it is the same
// object; every kind of change makes the next one new, while the one already
// handed out keeps the state it was made from.
TEST_F(TargetManagerTest, SharedSnapshotIsMadeOncePerChange)
{
    tm.addTarget(makeTarget("a", "one"));
    const auto first = tm.sharedSnapshot();
    EXPECT_EQ(tm.sharedSnapshot(), first);
    ASSERT_EQ(first->size(), 1u);

    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"add", [&] { tm.addTarget(makeTarget("b")); }},
        {"update", [&] { tm.updateTarget(makeTarget("a", "two")); }},
        {"remove", [&] { tm.removeTargetAt(1); }},
        {"attach", [&] { tm.attach(nullptr); }},
    };
    auto before = first;
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        const auto after = tm.sharedSnapshot();
        EXPECT_NE(after, before);
        EXPECT_EQ(hostnames(*after), hostnames(tm.targets()));
        before = after;
    }
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].description, "one");
}

// A target whose every field names the round that wrote it, with enough
// services that copying it takes a while: a copy made half-way through an
// assignment shows two rounds at once.
Target roundTarget(const std::string& host, int round)
{
    Target t;
    t.hostname = host;
    t.description = std::to_string(round);
    t.scanPeriod = round;
    for (int s = 0; s < 40; ++s)
        t.services.emplace_back("r" + std::to_string(round) + "s" + std::to_string(s), Protocol::TCP,
                                static_cast<std::uint16_t>(s + 1));
    return t;
}

bool isWholeState(const Target& t)
{
    const std::string round = std::to_string(t.scanPeriod);
    if (t.description != round || t.services.size() != 40)
        return false;
    for (std::size_t s = 0; s < t.services.size(); ++s)
        if (t.services[s].name != "r" + round + "s" + std::to_string(s))
            return false;
    return true;
}

// A reader thread takes snapshots while this thread changes the targets, as
// the scheduler's dispatcher does against the GUI thread. Every snapshot must
// be a state that existed: no target half-way through an assignment. (A
// snapshot copied without the lock fails here, or crashes on a vector that
// grows under it; ThreadSanitizer names the race.)
TEST_F(TargetManagerTest, SnapshotsWhileTargetsChangeShowOnlyWholeStates)
{
    std::atomic<bool> done{false};
    std::atomic<int> snapshots{0};
    std::atomic<int> torn{0};
    std::atomic<bool> started{false};
    std::thread reader([&] {
        started = true;
        while (!done.load()) {
            for (const auto& t : tm.snapshotTargets())
                if (!isWholeState(t))
                    ++torn;
            ++snapshots;
        }
    });
    while (!started)
        std::this_thread::yield();
    for (int i = 0; i < 4000; ++i) {
        const Target t = roundTarget("host" + std::to_string(i % 7), i);
        if (i < 7)
            tm.addTarget(t);
        else
            tm.updateTarget(t);
        if (i % 50 == 49) {
            tm.removeTargetAt(0);
            tm.addTarget(roundTarget("host" + std::to_string((i + 1) % 7), i));
        }
    }
    // Let the reader finish a few snapshots even on a slow machine.
    while (snapshots.load() < 2)
        std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// Every change is handed to the database before any snapshot can show it.
// The test holds the database's write lock from another connection, so a
// change stays inside its database call (waiting for the lock) for a while:
// a snapshot that shows the change meanwhile, when the database does not
// have it yet, is the fault. With the manager's lock held across the call,
// the snapshot waits instead.
TEST_F(TargetManagerTest, SnapshotNeverShowsAChangeTheDatabaseHasNotBeenHanded)
{
    tm.attach(openDatabase());
    tm.addTarget(makeTarget("kept", "before"));
    DatabaseManager look;  // a reader of its own, not behind the manager's lock
    ASSERT_TRUE(look.open(dbPath_));

    struct Change {
        const char* what;
        std::function<void()> apply;
        std::function<bool(const std::vector<Target>&)> shows;
    };
    const auto hasDescription = [](const std::vector<Target>& ts, const std::string& host, const std::string& d) {
        const Target* t = findTarget(ts, host);
        return t != nullptr && t->description == d;
    };
    const std::vector<Change> changes = {
        {"add", [&] { tm.addTarget(makeTarget("new", "added")); },
         [&](const std::vector<Target>& ts) { return findTarget(ts, "new") != nullptr; }},
        {"update", [&] { tm.updateTarget(makeTarget("kept", "after")); },
         [&](const std::vector<Target>& ts) { return hasDescription(ts, "kept", "after"); }},
        {"remove", [&] { tm.removeTargetAt(0); },
         [&](const std::vector<Target>& ts) { return findTarget(ts, "kept") == nullptr; }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        sqlite3* blocker = nullptr;
        ASSERT_EQ(sqlite3_open(dbPath_.c_str(), &blocker), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(blocker, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);

        std::atomic<bool> changed{false};
        std::atomic<bool> seen{false};
        bool databaseHadIt = false;
        std::thread writer([&] {
            change.apply();
            changed = true;
        });
        std::thread reader([&] {
            while (!changed) {
                if (change.shows(tm.snapshotTargets())) {
                    databaseHadIt = change.shows(look.loadTargets());
                    seen = true;
                    return;
                }
            }
        });
        // Long enough for a snapshot to show the change early, were it so.
        for (int i = 0; i < 300 && !seen; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sqlite3_exec(blocker, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(blocker);
        writer.join();
        reader.join();
        if (seen) {
            EXPECT_TRUE(databaseHadIt) << "a snapshot showed the change before the database had it";
        }
        EXPECT_TRUE(change.shows(tm.snapshotTargets()));
        EXPECT_TRUE(change.shows(look.loadTargets()));
    }
}

} // namespace

TEST_F(TargetManagerTest, ReplaceAllKeepsFileOrderAndDropsRepeats)
{
    for (bool withDatabase : {false, true}) {
        SCOPED_TRACE(withDatabase);
        tm.attach(withDatabase ? openDatabase() : nullptr);
        tm.addTarget(makeTarget("old"));
        const std::vector<Service> services = {Service("SSH", Protocol::TCP, 22),
                                               Service("Shell", Protocol::TCP, 22),
                                               Service("Ping", Protocol::ICMP, 0)};
        const std::vector<Target> targets = {makeTarget("z", "first"), makeTarget("a"),
                                             makeTarget("z", "second")};
        ASSERT_TRUE(tm.replaceAll(services, targets));
        EXPECT_EQ(hostnames(tm.targets()), (std::vector<std::string>{"z", "a"}));
        EXPECT_EQ(tm.targets()[0].description, "first");
        EXPECT_EQ(serviceNames(tm.services()), (std::vector<std::string>{"SSH", "Ping"}));
        if (withDatabase) {
            TargetManager::instance().attach(openDatabase(false));
            EXPECT_EQ(findTarget(tm.targets(), "z")->description, "first");
            EXPECT_EQ(tm.targets().size(), 2u);
            EXPECT_EQ(tm.services().size(), 2u);
        }
        tm.attach(nullptr);
        fs::remove(dbPath_);
    }
}

TEST_F(TargetManagerTest, ReplaceAllThatTheDatabaseRefusesChangesNothing)
{
    tm.attach(openDatabase());
    tm.addTarget(makeTarget("old"));
    const auto servicesBefore = serviceNames(tm.services());
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(dbPath_.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw,
                               "CREATE TRIGGER refuse BEFORE INSERT ON targets WHEN NEW.hostname "
                               "= 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    EXPECT_FALSE(tm.replaceAll({Service("SSH", Protocol::TCP, 22)}, {makeTarget("good"), makeTarget("bad")}));
    EXPECT_EQ(hostnames(tm.targets()), (std::vector<std::string>{"old"}));
    EXPECT_EQ(serviceNames(tm.services()), servicesBefore);
    tm.attach(openDatabase(false));
    EXPECT_EQ(hostnames(tm.targets()), (std::vector<std::string>{"old"}));
}
