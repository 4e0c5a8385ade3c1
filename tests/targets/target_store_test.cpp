#include "targets/target_store.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "model/service_catalogue.h"
#include "storage/database_manager.h"

namespace fs = std::filesystem;

namespace {

using Change = TargetStore::Change;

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

/// Another connection holding the write lock, as a backup or an sqlite3
/// shell with an open transaction does.
class WriteLock {
public:
    explicit WriteLock(const std::string& path)
    {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~WriteLock() { release(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    void release()
    {
        if (db_ == nullptr)
            return;
        sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

// Every test gets a database file of its own in a fresh directory, and builds
// the stores it needs; a new store over the same file is what the next start
// of the program sees.
class TargetStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tv_targets_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        dbPath_ = (fs::path(dir_) / "tellurivane.db").string();
    }
    void TearDown() override
    {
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

    void refuseHost(const std::string& host) const
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(dbPath_.c_str(), &raw), SQLITE_OK);
        const std::string sql = "CREATE TRIGGER refuse BEFORE INSERT ON targets WHEN NEW.hostname = '" + host +
                                "' BEGIN SELECT RAISE(ABORT, 'refused'); END;";
        ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }

    std::string dir_;
    std::string dbPath_;
};

TEST_F(TargetStoreTest, WithoutADatabaseChangesLiveInMemoryOnly)
{
    TargetStore tm;
    EXPECT_TRUE(tm.targets()->empty());
    EXPECT_TRUE(tm.services()->empty());

    EXPECT_EQ(tm.addService(Service("Web", Protocol::TCP, 8080)), Change::Made);
    EXPECT_EQ(tm.addTarget(makeTarget("a")), Change::Made);
    EXPECT_EQ(tm.addTarget(makeTarget("b")), Change::Made);
    EXPECT_EQ(tm.updateTarget(makeTarget("a", "edited")), Change::Made);
    EXPECT_EQ(tm.removeTarget("b"), Change::Made);
    EXPECT_EQ(hostnames(*tm.targets()), (std::vector<std::string>{"a"}));
    EXPECT_EQ((*tm.targets())[0].description, "edited");
    EXPECT_EQ(serviceNames(*tm.services()), (std::vector<std::string>{"Web"}));

    // A store over a database starts from its content: nothing of the
    // memory-only changes reached it.
    TargetStore stored(openDatabase());
    EXPECT_TRUE(stored.targets()->empty());
    EXPECT_EQ(stored.services()->size(), defaultServiceCatalogue().size());
    EXPECT_FALSE(hasService(*stored.services(), Protocol::TCP, 8080));
}

TEST_F(TargetStoreTest, ChangesAreWrittenThroughToTheDatabase)
{
    TargetStore tm(openDatabase());
    ASSERT_EQ(tm.services()->size(), 16u);

    Target web = makeTarget("web", "front end");
    web.group = "Servers";
    web.scanPeriod = 30;
    web.alarmModeOverride = 1;
    EXPECT_EQ(tm.addTarget(web), Change::Made);
    EXPECT_EQ(tm.addTarget(makeTarget("db")), Change::Made);
    EXPECT_EQ(tm.addTarget(makeTarget("gone")), Change::Made);

    Target edited = web;
    edited.description = "edited";
    edited.enabled = false;
    edited.services = {Service("HTTPS Probe", Protocol::HTTPS, 443, false, 301)};
    EXPECT_EQ(tm.updateTarget(edited), Change::Made);
    EXPECT_EQ(tm.removeTarget("gone"), Change::Made);

    EXPECT_EQ(tm.addService(Service("Intranet", Protocol::HTTPS, 8443, false, 401)), Change::Made);
    EXPECT_EQ(tm.removeService(Service("HTTP Probe", Protocol::HTTP, 80)), Change::Made);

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

    // A new store reads both lists from the database (not seeded here:
    // seeding would bring the removed built-in "HTTP Probe" back).
    fresh.close();
    TargetStore next(openDatabase(false));
    EXPECT_EQ(hostnames(*next.targets()), (std::vector<std::string>{"db", "web"}));
    EXPECT_TRUE(hasService(*next.services(), Protocol::HTTPS, 8443));
    EXPECT_FALSE(hasService(*next.services(), Protocol::HTTP, 80));
}

// Overrides made in the window or brought by an import are there after the
// next start.
TEST_F(TargetStoreTest, ExpectedStatusOverridesSurviveARestart)
{
    Target app = makeTarget("app");
    app.services.push_back(Service("Login", Protocol::HTTPS, 443));
    app.httpProbeOverrides["Login"] = 401;
    {
        TargetStore tm(openDatabase());
        ASSERT_EQ(tm.addTarget(app), Change::Made);
    }
    TargetStore tm(openDatabase());
    ASSERT_EQ(tm.targets()->size(), 1u);
    EXPECT_EQ((*tm.targets())[0].httpProbeOverrides, app.httpProbeOverrides);
    EXPECT_EQ((*tm.targets())[0].effectiveExpectedStatus(app.services.back()), 401);
}

TEST_F(TargetStoreTest, DuplicateCatalogueServiceIsDroppedWithoutDatabaseCall)
{
    auto db = openDatabase();
    TargetStore tm(db);
    // Let the database lose TCP 22 behind the store's back: a write-through
    // of the duplicate would now show up there.
    ASSERT_TRUE(db->removeService(Service("", Protocol::TCP, 22)));

    const auto before = serviceNames(*tm.services());
    EXPECT_EQ(tm.addService(Service("Secure Shell", Protocol::TCP, 22)), Change::Invalid);
    EXPECT_EQ(serviceNames(*tm.services()), before);
    EXPECT_FALSE(hasService(db->loadServices(), Protocol::TCP, 22));

    // The same port over another protocol is another service.
    EXPECT_EQ(tm.addService(Service("SSH over UDP", Protocol::UDP, 22)), Change::Made);
    EXPECT_EQ(tm.services()->back().name, "SSH over UDP");
    EXPECT_TRUE(hasService(db->loadServices(), Protocol::UDP, 22));
}

TEST_F(TargetStoreTest, RemoveServiceSparesBuiltInsAndUnknownEntries)
{
    struct Case {
        const char* what;
        Service entry;
        Change change;
    };
    const std::vector<Case> cases = {
        {"built-in", Service("", Protocol::ICMP, 0), Change::Invalid},
        {"user entry", Service("", Protocol::TCP, 1234), Change::Made},
        {"unknown", Service("", Protocol::TCP, 4321), Change::Invalid},
        {"same port, other protocol", Service("", Protocol::UDP, 1234), Change::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TargetStore tm;
        tm.addService(Service("Ping", Protocol::ICMP, 0, true));
        tm.addService(Service("Mine", Protocol::TCP, 1234, false));
        EXPECT_EQ(tm.removeService(c.entry), c.change);
        EXPECT_EQ(tm.services()->size(), c.change == Change::Made ? 1u : 2u);
        EXPECT_EQ(tm.services()->front().name, "Ping");
    }

    // With a database the built-in entry stays there too.
    auto db = openDatabase();
    TargetStore tm(db);
    ASSERT_TRUE(tm.services()->front().isDefault);
    const Service builtIn = tm.services()->front();
    EXPECT_EQ(tm.removeService(builtIn), Change::Invalid);
    EXPECT_TRUE(hasService(*tm.services(), builtIn.protocol, builtIn.port));
    EXPECT_TRUE(hasService(db->loadServices(), builtIn.protocol, builtIn.port));
}

TEST_F(TargetStoreTest, RemoveTargetKeepsOrderAndIgnoresUnknownHosts)
{
    auto db = openDatabase();
    TargetStore tm(db);
    for (const char* h : {"a", "b", "c", "d"})
        tm.addTarget(makeTarget(h));
    EXPECT_EQ(tm.removeTarget("e"), Change::Invalid);
    EXPECT_EQ(tm.removeTarget("B"), Change::Invalid);
    EXPECT_EQ(tm.removeTarget(""), Change::Invalid);
    EXPECT_EQ(hostnames(*tm.targets()), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(tm.removeTarget("b"), Change::Made);
    EXPECT_EQ(hostnames(*tm.targets()), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(hostnames(db->loadTargets()), (std::vector<std::string>{"a", "c", "d"}));
}

// The host name is the target's identity and the scheduler's key: targets
// without one would all share one slot, and only the first ever be probed.
TEST_F(TargetStoreTest, EmptyHostNameIsRefused)
{
    auto db = openDatabase();
    TargetStore tm(db);
    Target nameless = makeTarget("");
    nameless.ipAddress = "192.0.2.1";
    EXPECT_EQ(tm.addTarget(nameless), Change::Invalid);
    EXPECT_EQ(tm.updateTarget(nameless), Change::Invalid);
    EXPECT_EQ(tm.addTarget(makeTarget("named")), Change::Made);
    EXPECT_EQ(tm.updateTarget(makeTarget("named", "edited")), Change::Made);
    EXPECT_EQ(hostnames(*tm.targets()), (std::vector<std::string>{"named"}));
    EXPECT_EQ(hostnames(db->loadTargets()), (std::vector<std::string>{"named"}));
}

TEST_F(TargetStoreTest, UpdateFindsTargetByExactHostname)
{
    auto db = openDatabase();
    TargetStore tm(db);
    tm.addTarget(makeTarget("Router", "upper"));
    tm.addTarget(makeTarget("router", "lower"));

    EXPECT_EQ(tm.updateTarget(makeTarget("router", "edited")), Change::Made);
    EXPECT_EQ((*tm.targets())[0].description, "upper");
    EXPECT_EQ((*tm.targets())[1].description, "edited");

    // Unknown host: nothing changes, in memory or in the database.
    EXPECT_EQ(tm.updateTarget(makeTarget("ROUTER", "new")), Change::Invalid);
    EXPECT_EQ(hostnames(*tm.targets()), (std::vector<std::string>{"Router", "router"}));
    const auto stored = db->loadTargets();
    EXPECT_EQ(findTarget(stored, "ROUTER"), nullptr);
    EXPECT_EQ(findTarget(stored, "Router")->description, "upper");
    EXPECT_EQ(findTarget(stored, "router")->description, "edited");
    EXPECT_EQ(tm.find("router")->description, "edited");
    EXPECT_FALSE(tm.find("ROUTER").has_value());
}

// Two targets of one host name would share the scheduler's and the window's
// slot: the second is refused, and an update changes the one there is.
TEST_F(TargetStoreTest, ASecondTargetOfOneHostNameIsRefused)
{
    TargetStore tm;
    EXPECT_EQ(tm.addTarget(makeTarget("twin", "first")), Change::Made);
    EXPECT_EQ(tm.addTarget(makeTarget("twin", "second")), Change::Invalid);
    Target edited = makeTarget("twin", "edited");
    edited.services.clear();
    edited.httpProbeOverrides["HTTP Probe"] = 301;
    EXPECT_EQ(tm.updateTarget(edited), Change::Made);
    ASSERT_EQ(tm.targets()->size(), 1u);
    EXPECT_EQ((*tm.targets())[0].description, "edited");
    EXPECT_TRUE((*tm.targets())[0].services.empty());
    EXPECT_EQ((*tm.targets())[0].httpProbeOverrides.at("HTTP Probe"), 301);
}

TEST_F(TargetStoreTest, AStoreOverAClearedDatabaseStartsAnImportAfresh)
{
    auto db = openDatabase();
    {
        TargetStore old(db);
        old.addTarget(makeTarget("old"));
    }
    ASSERT_TRUE(db->clearTargets());
    ASSERT_TRUE(db->clearServices());
    TargetStore tm(db);
    EXPECT_TRUE(tm.targets()->empty());
    EXPECT_TRUE(tm.services()->empty());

    for (const auto& s : {Service("A", Protocol::TCP, 1), Service("A again", Protocol::TCP, 1),
                          Service("B", Protocol::UDP, 1)})
        tm.addService(s);
    tm.addTarget(makeTarget("new"));
    EXPECT_EQ(serviceNames(*tm.services()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(serviceNames(db->loadServices()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(hostnames(db->loadTargets()), (std::vector<std::string>{"new"}));
}

TEST_F(TargetStoreTest, ASnapshotKeepsItsStateThroughLaterChanges)
{
    TargetStore tm;
    tm.addTarget(makeTarget("a", "one"));
    const TargetStore::Targets snapshot = tm.targets();

    tm.updateTarget(makeTarget("a", "two"));
    tm.addTarget(makeTarget("b"));
    ASSERT_EQ(snapshot->size(), 1u);
    EXPECT_EQ((*snapshot)[0].description, "one");
    EXPECT_EQ((*tm.targets())[0].description, "two");
    EXPECT_EQ(tm.targets()->size(), 2u);
}

// The snapshot is made once per state: asked again it is the same object;
// every kind of change replaces it, whichever method made the change, while
// the one already handed out keeps the state it was made from. A change that
// is not made leaves it as it is. The catalogue goes the same way.
TEST_F(TargetStoreTest, EveryChangeAndOnlyAChangeReplacesTheSnapshot)
{
    TargetStore tm;
    tm.addTarget(makeTarget("a", "one"));
    tm.addService(Service("Ping", Protocol::ICMP, 0, true));
    const auto first = tm.targets();
    EXPECT_EQ(tm.targets(), first);
    ASSERT_EQ(first->size(), 1u);

    struct Step {
        const char* name;
        std::function<Change()> change;
        bool targets;   // the target list changes
        bool services;  // the catalogue changes
    };
    const std::vector<Step> steps = {
        {"add", [&] { return tm.addTarget(makeTarget("b")); }, true, false},
        {"add many", [&] { return tm.addTargets({makeTarget("c"), makeTarget("d")}); }, true, false},
        {"update", [&] { return tm.updateTarget(makeTarget("a", "two")); }, true, false},
        {"remove", [&] { return tm.removeTarget("b"); }, true, false},
        {"replace all",
         [&] { return tm.replaceAll({Service("Ping", Protocol::ICMP, 0, true)}, {makeTarget("e")}).change; }, true,
         true},
        {"add service", [&] { return tm.addService(Service("Web", Protocol::TCP, 80)); }, false, true},
        {"slow threshold", [&] { return tm.setServiceSlowThreshold(Service("", Protocol::TCP, 80), 50); }, false,
         true},
        {"remove service", [&] { return tm.removeService(Service("", Protocol::TCP, 80)); }, false, true},
        {"add a known host", [&] { return tm.addTarget(makeTarget("e")); }, false, false},
        {"update an unknown host", [&] { return tm.updateTarget(makeTarget("zz")); }, false, false},
        {"remove an unknown host", [&] { return tm.removeTarget("zz"); }, false, false},
        {"add a known service", [&] { return tm.addService(Service("Again", Protocol::ICMP, 0)); }, false, false},
    };
    auto targetsBefore = first;
    auto servicesBefore = tm.services();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.change(), step.targets || step.services ? Change::Made : Change::Invalid);
        const auto targetsAfter = tm.targets();
        const auto servicesAfter = tm.services();
        EXPECT_EQ(targetsAfter != targetsBefore, step.targets);
        EXPECT_EQ(servicesAfter != servicesBefore, step.services);
        targetsBefore = targetsAfter;
        servicesBefore = servicesAfter;
    }
    EXPECT_EQ(hostnames(*tm.targets()), (std::vector<std::string>{"e"}));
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
// be a state that existed: no target half-way through an assignment.
// (ThreadSanitizer names a race on the published pointer.)
TEST_F(TargetStoreTest, SnapshotsWhileTargetsChangeShowOnlyWholeStates)
{
    TargetStore tm;
    std::atomic<bool> done{false};
    std::atomic<int> snapshots{0};
    std::atomic<int> torn{0};
    std::atomic<bool> started{false};
    std::thread reader([&] {
        started = true;
        while (!done.load()) {
            // Held for the walk: the store may publish a new list meanwhile.
            const TargetStore::Targets snapshot = tm.targets();
            for (const auto& t : *snapshot)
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
            EXPECT_EQ(tm.removeTarget(t.hostname), Change::Made);
            EXPECT_EQ(tm.addTarget(t), Change::Made);
        }
    }
    // Let the reader finish a few snapshots even on a slow machine.
    while (snapshots.load() < 2)
        std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// A change reaches the snapshot only after the database took it. The test
// holds the database's write lock from another connection, so a change stays
// inside its database call (waiting for the lock) for a while: a snapshot
// that shows the change meanwhile, when the database does not have it yet,
// is the fault.
TEST_F(TargetStoreTest, SnapshotNeverShowsAChangeTheDatabaseHasNotTaken)
{
    TargetStore tm(openDatabase());
    tm.addTarget(makeTarget("kept", "before"));
    DatabaseManager look;  // a reader of its own
    ASSERT_TRUE(look.open(dbPath_));

    struct Step {
        const char* what;
        std::function<void()> apply;
        std::function<bool(const std::vector<Target>&)> shows;
    };
    const auto hasDescription = [](const std::vector<Target>& ts, const std::string& host, const std::string& d) {
        const Target* t = findTarget(ts, host);
        return t != nullptr && t->description == d;
    };
    const std::vector<Step> steps = {
        {"add", [&] { tm.addTarget(makeTarget("new", "added")); },
         [&](const std::vector<Target>& ts) { return findTarget(ts, "new") != nullptr; }},
        {"update", [&] { tm.updateTarget(makeTarget("kept", "after")); },
         [&](const std::vector<Target>& ts) { return hasDescription(ts, "kept", "after"); }},
        {"remove", [&] { tm.removeTarget("kept"); },
         [&](const std::vector<Target>& ts) { return findTarget(ts, "kept") == nullptr; }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        WriteLock blocker(dbPath_);
        std::atomic<bool> changed{false};
        std::atomic<bool> seen{false};
        bool databaseHadIt = false;
        std::thread writer([&] {
            step.apply();
            changed = true;
        });
        std::thread reader([&] {
            while (!changed) {
                if (step.shows(*tm.targets())) {
                    databaseHadIt = step.shows(look.loadTargets());
                    seen = true;
                    return;
                }
            }
        });
        // Long enough for a snapshot to show the change early, were it so.
        for (int i = 0; i < 300 && !seen; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        blocker.release();
        writer.join();
        reader.join();
        if (seen) {
            EXPECT_TRUE(databaseHadIt) << "a snapshot showed the change before the database had it";
        }
        EXPECT_TRUE(step.shows(*tm.targets()));
        EXPECT_TRUE(step.shows(look.loadTargets()));
    }
}

// While another connection holds the write lock past the busy timeout, every
// change is refused as not saved, and none of them shows: neither in the
// snapshots nor, once the lock is gone, in the file.
TEST_F(TargetStoreTest, ChangesTheLockedDatabaseRefusesAreNotMade)
{
    auto db = openDatabase();
    db->setBusyTimeout(50);
    TargetStore tm(db);
    ASSERT_EQ(tm.addTarget(makeTarget("kept", "before")), Change::Made);
    ASSERT_EQ(tm.addService(Service("Mine", Protocol::TCP, 1234)), Change::Made);
    const auto targetsBefore = tm.targets();
    const auto servicesBefore = tm.services();

    struct Step {
        const char* what;
        std::function<Change()> apply;
    };
    const std::vector<Step> steps = {
        {"add", [&] { return tm.addTarget(makeTarget("new")); }},
        {"add many", [&] { return tm.addTargets({makeTarget("n1"), makeTarget("n2")}); }},
        {"update", [&] { return tm.updateTarget(makeTarget("kept", "after")); }},
        {"remove", [&] { return tm.removeTarget("kept"); }},
        {"replace all", [&] { return tm.replaceAll({}, {makeTarget("other")}).change; }},
        {"add service", [&] { return tm.addService(Service("Proxy", Protocol::TCP, 8081)); }},
        {"slow threshold", [&] { return tm.setServiceSlowThreshold(Service("", Protocol::TCP, 1234), 50); }},
        {"remove service", [&] { return tm.removeService(Service("", Protocol::TCP, 1234)); }},
    };
    {
        WriteLock lock(dbPath_);
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            EXPECT_EQ(step.apply(), Change::NotSaved);
            EXPECT_EQ(tm.targets(), targetsBefore);
            EXPECT_EQ(tm.services(), servicesBefore);
        }
    }
    TargetStore next(openDatabase(false));
    EXPECT_EQ(hostnames(*next.targets()), (std::vector<std::string>{"kept"}));
    EXPECT_EQ((*next.targets())[0].description, "before");
    ASSERT_TRUE(hasService(*next.services(), Protocol::TCP, 1234));
    EXPECT_FALSE(hasService(*next.services(), Protocol::TCP, 8081));
    EXPECT_EQ(serviceNames(*next.services()), serviceNames(*servicesBefore));
}

} // namespace

TEST_F(TargetStoreTest, ReplaceAllKeepsFileOrderAndDropsRepeats)
{
    for (bool withDatabase : {false, true}) {
        SCOPED_TRACE(withDatabase);
        TargetStore tm(withDatabase ? openDatabase() : nullptr);
        tm.addTarget(makeTarget("old"));
        const std::vector<Service> services = {Service("SSH", Protocol::TCP, 22),
                                               Service("Shell", Protocol::TCP, 22),
                                               Service("Ping", Protocol::ICMP, 0)};
        const std::vector<Target> targets = {makeTarget("z", "first"), makeTarget("a"),
                                             makeTarget("z", "second"), makeTarget("")};
        const TargetStore::Replacement loaded = tm.replaceAll(services, targets);
        ASSERT_EQ(loaded.change, Change::Made);
        // What was loaded is counted, and what was left out named.
        EXPECT_EQ(loaded.targets, 2u);
        EXPECT_EQ(loaded.services, 2u);
        EXPECT_EQ(loaded.skippedHosts, (std::vector<std::string>{"z", ""}));
        EXPECT_EQ(serviceNames(loaded.skippedServices), (std::vector<std::string>{"Shell"}));
        EXPECT_EQ(hostnames(*tm.targets()), (std::vector<std::string>{"z", "a"}));
        EXPECT_EQ((*tm.targets())[0].description, "first");
        EXPECT_EQ(serviceNames(*tm.services()), (std::vector<std::string>{"SSH", "Ping"}));
        if (withDatabase) {
            TargetStore next(openDatabase(false));
            EXPECT_EQ(findTarget(*next.targets(), "z")->description, "first");
            EXPECT_EQ(next.targets()->size(), 2u);
            EXPECT_EQ(next.services()->size(), 2u);
        }
        fs::remove(dbPath_);
    }
}

TEST_F(TargetStoreTest, ReplaceAllThatTheDatabaseRefusesChangesNothing)
{
    TargetStore tm(openDatabase());
    tm.addTarget(makeTarget("old"));
    const auto servicesBefore = serviceNames(*tm.services());
    refuseHost("bad");
    const TargetStore::Replacement loaded =
        tm.replaceAll({Service("SSH", Protocol::TCP, 22)}, {makeTarget("good"), makeTarget("bad")});
    EXPECT_EQ(loaded.change, Change::NotSaved);
    EXPECT_EQ(loaded.targets, 0u);
    EXPECT_EQ(hostnames(*tm.targets()), (std::vector<std::string>{"old"}));
    EXPECT_EQ(serviceNames(*tm.services()), servicesBefore);
    TargetStore next(openDatabase(false));
    EXPECT_EQ(hostnames(*next.targets()), (std::vector<std::string>{"old"}));
}

TEST_F(TargetStoreTest, AddTargetsStoresTheWholeListOrNothing)
{
    TargetStore tm(openDatabase());
    tm.addTarget(makeTarget("present"));
    struct Case {
        const char* name;
        std::vector<std::string> hosts;
    };
    // Each of these lists must be refused whole.
    for (const Case& c : {Case{"already present", {"n1", "present"}}, Case{"twice in the list", {"n1", "n2", "n1"}},
                          Case{"empty host name", {"n1", ""}}, Case{"empty list", {}}}) {
        std::vector<Target> list;
        for (const auto& h : c.hosts)
            list.push_back(makeTarget(h));
        EXPECT_EQ(tm.addTargets(list), Change::Invalid) << c.name;
        EXPECT_EQ(hostnames(*tm.targets()), (std::vector<std::string>{"present"})) << c.name;
    }
    // A database that refuses one of them keeps none, in memory and in the file.
    refuseHost("bad");
    EXPECT_EQ(tm.addTargets({makeTarget("n1"), makeTarget("bad"), makeTarget("n2")}), Change::NotSaved);
    EXPECT_EQ(hostnames(*tm.targets()), (std::vector<std::string>{"present"}));

    std::vector<Target> many;
    for (int i = 0; i < 500; ++i) {
        many.push_back(makeTarget("h" + std::to_string(i)));
        many.back().slowThresholdMs = 250;
    }
    EXPECT_EQ(tm.addTargets(many), Change::Made);
    EXPECT_EQ(tm.targets()->size(), 501u);
    TargetStore next(openDatabase(false));
    ASSERT_EQ(next.targets()->size(), 501u);
    const Target* h7 = findTarget(*next.targets(), "h7");
    ASSERT_NE(h7, nullptr);
    EXPECT_EQ(h7->services.size(), 2u);
    EXPECT_EQ(h7->slowThresholdMs, 250);
}

TEST_F(TargetStoreTest, SlowThresholdsSurviveARestart)
{
    Target t = makeTarget("web");
    t.services[1].slowThresholdMs = 40;
    Service first, second;
    {
        TargetStore tm(openDatabase());
        ASSERT_GE(tm.services()->size(), 2u);
        first = (*tm.services())[0];
        second = (*tm.services())[1];
        EXPECT_EQ(tm.setServiceSlowThreshold(first, 150), Change::Made);
        EXPECT_EQ(tm.setServiceSlowThreshold(second, -5), Change::Made);  // counts as none
        EXPECT_EQ(tm.setServiceSlowThreshold(Service("", Protocol::TCP, 65000), 99), Change::Invalid);
        tm.addTarget(t);
    }
    TargetStore tm(openDatabase());
    EXPECT_EQ((*tm.services())[0].slowThresholdMs, 150);
    EXPECT_EQ((*tm.services())[1].slowThresholdMs, 0);
    ASSERT_EQ(tm.targets()->size(), 1u);
    const Target& loaded = (*tm.targets())[0];
    EXPECT_EQ(loaded.services[0].slowThresholdMs, 0);
    EXPECT_EQ(loaded.services[1].slowThresholdMs, 40);
    EXPECT_EQ(loaded.effectiveSlowThresholdMs(loaded.services[1]), 40);
    Target overridden = loaded;
    overridden.slowThresholdMs = 500;
    EXPECT_EQ(overridden.effectiveSlowThresholdMs(loaded.services[1]), 500);
    EXPECT_EQ(overridden.effectiveSlowThresholdMs(loaded.services[0]), 500);
}
