/*
 * Checks how `DatabaseManager` stores targets, their services, HTTP status overrides, content
 * checks and actions, and the shared service catalogue. Each test starts from a new temporary file
 * with the schema and the default catalogue seeded. A RawDb connection then inspects or tampers
 * with tables directly: it injects malformed rows, or installs triggers that abort one statement.
 * A parameterised suite uses such triggers to fail a save part-way and checks that the target's
 * rows, services and overrides are left as they were, with the connection still usable.
 */
#include "storage/database_manager.h"

#include <gtest/gtest.h>

#include <map>

#include "storage_test_support.h"

using namespace storage_test;

namespace {

// Fills every stored field with a value other than its default, so a round trip that drops a
// column shows up as a mismatch.
Target makeTarget(std::string host, std::vector<Service> services = {}, std::string group = {})
{
    Target t;
    t.hostname = std::move(host);
    t.ipAddress = "192.0.2.7";
    t.description = "rack 4";
    t.group = std::move(group);
    t.enabled = false;
    t.scanPeriod = 45;
    t.alarmModeOverride = 2;
    t.services = std::move(services);
    return t;
}

// Returns each of the host's service rows as "name/protocol/port/expected status", in id order,
// which is the order the rows were inserted. The host is spliced into the SQL text, so it must
// contain no quote.
std::vector<std::string> serviceRows(RawDb& raw, const std::string& host)
{
    std::vector<std::string> out;
    for (auto& r : raw.rows("SELECT svc_name || '/' || protocol || '/' || port || '/' || "
                            "http_expected_status FROM target_services WHERE hostname = '" +
                            host + "' ORDER BY id"))
        out.push_back(r[0]);
    return out;
}

class TargetStorage : public testing::Test {
protected:
    // Seeding fills the default catalogue; later counts in these tests show it holds 16 entries.
    void SetUp() override
    {
        path = dir.file("t.db");
        ASSERT_TRUE(db.open(path));
        ASSERT_TRUE(db.initSchema());
        ASSERT_TRUE(db.seedDefaultServices());
    }

    TempDir dir;
    std::string path;
    DatabaseManager db;
};

}  // namespace

TEST_F(TargetStorage, TargetRoundTripKeepsEveryStoredField)
{
    Target saved = makeTarget("gw.example", {Service("Ping", Protocol::ICMP, 0),
                                             Service("Web", Protocol::HTTPS, 8443, true, 301),
                                             Service("DNS", Protocol::UDP, 53)},
                              "Core");
    // "Login" names no service of this target, and the expectation below shows such an override is
    // stored anyway.
    saved.httpProbeOverrides["Web"] = 204;
    saved.httpProbeOverrides["Login"] = 401;
    ASSERT_TRUE(db.saveTarget(saved));

    const auto loaded = db.loadTargets();
    ASSERT_EQ(loaded.size(), 1u);
    const Target& t = loaded[0];
    EXPECT_EQ(t.hostname, "gw.example");
    EXPECT_EQ(t.ipAddress, "192.0.2.7");
    EXPECT_EQ(t.description, "rack 4");
    EXPECT_EQ(t.group, "Core");
    EXPECT_FALSE(t.enabled);
    EXPECT_EQ(t.scanPeriod, 45);
    EXPECT_EQ(t.alarmModeOverride, 2);
    EXPECT_EQ(t.httpProbeOverrides, saved.httpProbeOverrides);
    ASSERT_EQ(t.services.size(), 3u);
    EXPECT_EQ(t.services[1].name, "Web");
    EXPECT_EQ(t.services[1].protocol, Protocol::HTTPS);
    EXPECT_EQ(t.services[1].port, 8443);
    EXPECT_EQ(t.services[1].httpExpectedStatus, 301);
    // Web was built with isDefault set, but the flag loads false for a target's services.
    EXPECT_FALSE(t.services[1].isDefault);  // not stored per target
    EXPECT_EQ(t.services[2].protocol, Protocol::UDP);
    // makeTarget leaves these fields untouched, so they must load with the values expected here:
    // Any, -1, -1, empty and -1.
    EXPECT_EQ(t.addressFamily, AddressFamily::Any);
    EXPECT_EQ(t.tlsWarnDays, -1);
    EXPECT_EQ(t.alarmOnOverride, -1);
    EXPECT_EQ(t.parent, "");
    EXPECT_EQ(t.remindMinutes, -1);
}

TEST_F(TargetStorage, AddressFamilyAndCertificateWarningRoundTrip)
{
    // Every pass saves the same hostname, so each save replaces the previous one and exactly one
    // target loads. The values 0 and -1 check that edge values are kept rather than treated as
    // unset.
    for (const auto& [family, days] : std::vector<std::pair<AddressFamily, std::int32_t>>{
             {AddressFamily::IPv6, 30}, {AddressFamily::IPv4, 0}, {AddressFamily::Any, -1}}) {
        Target saved = makeTarget("2001:db8::7", {Service("Ping", Protocol::ICMP, 0)}, "");
        saved.addressFamily = family;
        saved.tlsWarnDays = days;
        ASSERT_TRUE(db.saveTarget(saved));
        const auto loaded = db.loadTargets();
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0].addressFamily, family);
        EXPECT_EQ(loaded[0].tlsWarnDays, days);
    }
}

TEST_F(TargetStorage, AlarmOnParentAndRemindersRoundTrip)
{
    struct Case {
        std::int32_t alarmOn;
        std::string parent;
        std::int32_t remind;
    };
    // The cases cover 0, 1 and -1 overrides, an empty parent, a non-ASCII parent name, and zero
    // and -1 reminder minutes.
    for (const Case& c : {Case{0, "gw.example", 15}, Case{1, "", 0}, Case{-1, "sw \xc3\xa4", -1}}) {
        Target saved = makeTarget("printer.example", {Service("Ping", Protocol::ICMP, 0)}, "");
        saved.alarmOnOverride = c.alarmOn;
        saved.parent = c.parent;
        saved.remindMinutes = c.remind;
        ASSERT_TRUE(db.saveTarget(saved));
        const auto loaded = db.loadTargets();
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0].alarmOnOverride, c.alarmOn);
        EXPECT_EQ(loaded[0].parent, c.parent);
        EXPECT_EQ(loaded[0].remindMinutes, c.remind);
    }
}

TEST_F(TargetStorage, ContentChecksAndActionsRoundTrip)
{
    Service page("Status page", Protocol::HTTPS, 8443);
    // The pattern contains double quotes to check that the text survives storage unchanged.
    page.contentCheck = ContentCheck{"All systems \"go\"", false, true};
    Target saved = makeTarget("web.example", {page, Service("Ping", Protocol::ICMP, 0)});
    Action script;
    // The apostrophe in an argument checks that argv text is stored without being altered.
    script.argv = {"/usr/local/bin/page-me", "{host}", "it's {status}"};
    script.onEnd = false;
    Action hook;
    hook.kind = Action::Kind::Webhook;
    hook.url = "https://hooks.example/x?token=abc";
    hook.timeoutMs = 2500;
    saved.actions = {script, hook};
    ASSERT_TRUE(db.saveTarget(saved));
    // The same service also goes into the catalogue, so the catalogue and the target each hold a
    // copy of the check.
    ASSERT_TRUE(db.addService(page));

    const auto loaded = db.loadTargets();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].services.at(0).contentCheck, page.contentCheck);
    // Ping was given no content check, and it loads as inactive.
    EXPECT_FALSE(loaded[0].services.at(1).contentCheck.active());
    EXPECT_EQ(loaded[0].actions, saved.actions);
    bool inCatalogue = false;
    for (const Service& s : db.loadServices())
        if (s.sameAs(page)) {
            EXPECT_EQ(s.contentCheck, page.contentCheck);
            inCatalogue = true;
        }
    EXPECT_TRUE(inCatalogue);

    // The catalogue entry's check changes alone; the target keeps its copy.
    Service changed = page;
    // Only the catalogue copy is changed through updateServiceContentCheck.
    changed.contentCheck = ContentCheck{"maintenance", false, false};
    ASSERT_TRUE(db.updateServiceContentCheck(changed));
    for (const Service& s : db.loadServices()) {
        if (s.sameAs(page)) {
            EXPECT_EQ(s.contentCheck, changed.contentCheck);
        }
    }
    // The target still loads its own copy of the check, unaffected by the catalogue edit.
    EXPECT_EQ(db.loadTargets().at(0).services.at(0).contentCheck, page.contentCheck);
}

// An endpoint meant to answer 401 keeps its override across restarts, so it
// does not read refused and raise false alarms.
TEST_F(TargetStorage, ExpectedStatusOverridesFollowTheirTarget)
{
    // Returns a sentinel map when the host is absent, so a missing target fails the comparison
    // instead of passing as an empty override set.
    const auto overridesOf = [&](const std::string& host) {
        for (const auto& t : db.loadTargets())
            if (t.hostname == host)
                return t.httpProbeOverrides;
        return std::map<std::string, std::int32_t>{{"<no target>", 0}};
    };
    Target t = makeTarget("app", {Service("Login", Protocol::HTTPS, 443)});
    t.httpProbeOverrides = {{"Login", 401}, {"Health", 204}};
    ASSERT_TRUE(db.saveTarget(t));
    EXPECT_EQ(overridesOf("app"), t.httpProbeOverrides);

    t.httpProbeOverrides = {{"Login", 403}};
    // updateTarget with an unchanged hostname replaces the whole override set rather than merging
    // it: "Health" disappears.
    ASSERT_TRUE(db.updateTarget("app", t));
    EXPECT_EQ(overridesOf("app"), t.httpProbeOverrides) << "an edit replaces them";

    Target renamed = t;
    renamed.hostname = "app2";
    // Renaming moves the overrides to the new hostname and leaves none under the old one.
    ASSERT_TRUE(db.updateTarget("app", renamed));
    EXPECT_EQ(overridesOf("app2"), t.httpProbeOverrides) << "a rename takes them along";
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM target_http_overrides WHERE hostname = 'app'"), 0);

    ASSERT_TRUE(db.saveTarget(makeTarget("other")));
    // Removing one target deletes its overrides.
    ASSERT_TRUE(db.removeTarget("app2"));
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM target_http_overrides"), 0) << "deleted with the target";
    t.hostname = "again";
    ASSERT_TRUE(db.saveTarget(t));
    // clearTargets deletes the overrides of every target.
    ASSERT_TRUE(db.clearTargets());
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM target_http_overrides"), 0) << "and with all targets";
}

TEST_F(TargetStorage, TargetsLoadByGroupThenHostInBinaryOrder)
{
    for (auto [host, group] : std::vector<std::pair<const char*, const char*>>{
             {"b", "routers"}, {"a", "routers"}, {"z", "Servers"}, {"m", ""}, {"B", "routers"}})
        ASSERT_TRUE(db.saveTarget(makeTarget(host, {}, group)));
    std::vector<std::string> order;
    for (const auto& t : db.loadTargets())
        order.push_back(t.group + ":" + t.hostname);
    // Ordering is by raw bytes: the empty group comes first, and "Servers" precedes "routers"
    // because uppercase letters sort before lowercase ones. Within routers the order is B, then a,
    // then b.
    EXPECT_EQ(order, (std::vector<std::string>{":m", "Servers:z", "routers:B", "routers:a",
                                               "routers:b"}));
}

TEST_F(TargetStorage, SavingAgainReplacesRowAndServices)
{
    ASSERT_TRUE(db.saveTarget(makeTarget("h", {Service("A", Protocol::TCP, 1),
                                               Service("B", Protocol::TCP, 2)})));
    Target second = makeTarget("h", {Service("C", Protocol::UDP, 3)});
    second.description = "moved";
    // Saving the same hostname again replaces both the row and its service list.
    ASSERT_TRUE(db.saveTarget(second));
    ASSERT_TRUE(db.saveTarget(makeTarget("empty")));

    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM targets WHERE hostname = 'h'"), 1);
    EXPECT_EQ(raw.text("SELECT description FROM targets WHERE hostname = 'h'"), "moved");
    // C was built without an expected status and is stored with 200.
    EXPECT_EQ(serviceRows(raw, "h"), (std::vector<std::string>{"C/UDP/3/200"}));
    // A target saved with no services leaves no service rows.
    EXPECT_TRUE(serviceRows(raw, "empty").empty());
}

TEST_F(TargetStorage, LoadingSkipsDuplicateServicesAndForcesIcmpPortZero)
{
    ASSERT_TRUE(db.saveTarget(makeTarget("h")));
    RawDb raw(path);
    // Two services share TCP port 22, and ICMP rows carry port 7 in both the target list and the
    // catalogue.
    ASSERT_TRUE(raw.exec("INSERT INTO target_services (hostname, svc_name, protocol, port) VALUES "
                         "('h', 'first', 'TCP', 22), ('h', 'second', 'TCP', 22), "
                         "('h', 'echo', 'ICMP', 7);"
                         "INSERT INTO services (svc_name, protocol, port) VALUES "
                         "('odd echo', 'ICMP', 7);"));
    const auto targets = db.loadTargets();
    ASSERT_EQ(targets.size(), 1u);
    // Loading keeps only the first service per protocol and port, so "second" is dropped, and it
    // forces ICMP ports to 0.
    ASSERT_EQ(targets[0].services.size(), 2u);
    EXPECT_EQ(targets[0].services[0].name, "first");
    EXPECT_EQ(targets[0].services[1].name, "echo");
    EXPECT_EQ(targets[0].services[1].port, 0);

    bool found = false;
    for (const auto& s : db.loadServices())
        if (s.name == "odd echo") {
            found = true;
            EXPECT_EQ(s.port, 0);
        }
    EXPECT_TRUE(found);
}

TEST_F(TargetStorage, UnknownProtocolTextSkipsOnlyThatRow)
{
    ASSERT_TRUE(db.saveTarget(makeTarget("h", {Service("A", Protocol::TCP, 1)})));
    ASSERT_TRUE(db.saveTarget(makeTarget("i", {Service("B", Protocol::TCP, 2)})));
    ASSERT_TRUE(db.saveScanResult(makeResult("h", "A", ProbeStatus::Available, 1, 10)));
    ASSERT_TRUE(db.saveScanResult(makeResult("i", "B", ProbeStatus::Available, 1, 10)));
    RawDb raw(path);
    // Protocol text is matched exactly: lowercase "tcp", "SCTP" and "Gopher" are all rejected.
    ASSERT_TRUE(raw.exec("INSERT INTO target_services (hostname, svc_name, protocol, port) VALUES "
                         "('h', 'bad', 'tcp', 5);"
                         "INSERT INTO services (svc_name, protocol, port) VALUES ('bad', 'SCTP', 9);"
                         "UPDATE scan_results SET protocol = 'Gopher' WHERE hostname = 'h';"
                         "UPDATE latest_scan_results SET protocol = 'Gopher' WHERE hostname = 'h';"));
    LogCapture log;
    // Only the malformed rows are skipped. Both targets keep their one valid service, and the
    // catalogue stays at its 16 seeded entries.
    const auto targets = db.loadTargets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].services.size(), 1u);
    EXPECT_EQ(targets[1].services.size(), 1u);
    EXPECT_EQ(db.loadServices().size(), 16u);
    // h's scan results now hold an invalid protocol, so they are dropped from both the recent and
    // the latest loads, leaving only i.
    EXPECT_TRUE(db.loadRecentScanResults("h", "A", 60).empty());
    const auto latest = db.loadLatestScanResults();
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_EQ(latest[0].hostname, "i");
    // Each rejected protocol string is logged as an error.
    EXPECT_TRUE(log.has("[ERROR]", "Invalid protocol string: tcp"));
    EXPECT_TRUE(log.has("[ERROR]", "Invalid protocol string: SCTP"));
    EXPECT_TRUE(log.has("[ERROR]", "Invalid protocol string: Gopher"));
}

TEST_F(TargetStorage, RenameDropsOldRowsButKeepsResults)
{
    ASSERT_TRUE(db.saveTarget(makeTarget("old", {Service("A", Protocol::TCP, 1)})));
    ASSERT_TRUE(db.saveScanResult(makeResult("old", "A", ProbeStatus::Available, 1, 10)));
    // Renaming to "new" removes the "old" target and its service rows.
    ASSERT_TRUE(db.updateTarget("old", makeTarget("new", {Service("A", Protocol::TCP, 1)})));
    // A second update under the same name replaces service A with B.
    ASSERT_TRUE(db.updateTarget("new", makeTarget("new", {Service("B", Protocol::TCP, 2)})));

    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM targets WHERE hostname = 'old'"), 0);
    EXPECT_TRUE(serviceRows(raw, "old").empty());
    EXPECT_EQ(serviceRows(raw, "new"), (std::vector<std::string>{"B/TCP/2/200"}));
    // saveScanResult wrote one row to each of these three tables, and none of them follows the
    // rename.
    for (const char* table : {"scan_results", "latest_scan_results", "scan_daily"})
        EXPECT_EQ(raw.scalar(std::string("SELECT COUNT(*) FROM ") + table +
                             " WHERE hostname = 'old'"),
                  1)
            << table;
}

TEST_F(TargetStorage, RemoveCascadesToServicesButNotToResults)
{
    ASSERT_TRUE(db.saveTarget(makeTarget("h", {Service("A", Protocol::TCP, 1)})));
    ASSERT_TRUE(db.saveScanResult(makeResult("h", "A", ProbeStatus::Available, 1, 10)));
    EXPECT_TRUE(db.removeTarget("h"));
    // Removing a host that does not exist still reports success.
    EXPECT_TRUE(db.removeTarget("never-there"));
    RawDb raw(path);
    // Service rows go with the target, while the result tables keep their rows.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM target_services"), 0);
    for (const char* table : {"scan_results", "latest_scan_results", "scan_daily"})
        EXPECT_EQ(raw.scalar(std::string("SELECT COUNT(*) FROM ") + table), 1) << table;
}

TEST_F(TargetStorage, CatalogueIsKeyedByProtocolAndPort)
{
    // TCP port 22 is already in the catalogue as SSH, so nothing is added. The expectations below
    // show SSH keeps its name and its status of 200.
    EXPECT_TRUE(db.addService(Service("Shell", Protocol::TCP, 22, false, 201)));  // exists as SSH
    EXPECT_TRUE(db.addService(Service("Alt Web", Protocol::HTTP, 8080, false, 204)));
    EXPECT_TRUE(db.removeService(Service("whatever", Protocol::UDP, 9999)));
    // Removal matches on protocol and port, so the name given does not matter.
    EXPECT_TRUE(db.removeService(Service("not the name", Protocol::UDP, 53)));

    const auto services = db.loadServices();
    // 16 seeded entries, plus Alt Web, minus the seeded UDP port 53 entry removed above, leaves
    // 16. Shell added nothing.
    ASSERT_EQ(services.size(), 16u);
    std::vector<std::string> order;
    for (const auto& s : services)
        order.push_back(s.name + (s.isDefault ? "*" : ""));
    // Built-in entries first, then protocol text, then port.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "ICMP Ping*", "FTP*", "SSH*", "SMTP*", "HTTP*", "POP3*", "HTTPS*",
                         "NTP*", "SNMP*", "SNMP Trap*", "IKEv2/IPSec*", "OpenVPN*",
                         "IKEv2 NAT-T*", "HTTP Probe", "Alt Web", "HTTPS Probe"}));
    EXPECT_EQ(services[2].httpExpectedStatus, 200);
    // Entry 14 is Alt Web, which keeps the 204 it was added with.
    EXPECT_EQ(services[14].httpExpectedStatus, 204);
}

TEST_F(TargetStorage, ClearingEmptiesTheTables)
{
    ASSERT_TRUE(db.saveTarget(makeTarget("h", {Service("A", Protocol::TCP, 1)})));
    // clearTargets also removes the service rows of each target.
    EXPECT_TRUE(db.clearTargets());
    EXPECT_TRUE(db.clearServices());
    EXPECT_TRUE(db.loadTargets().empty());
    EXPECT_TRUE(db.loadServices().empty());
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM target_services"), 0);
}

// A trigger stands in for any failure of one statement part-way through a save.
struct MidwayFailure {
    // name labels the case, trigger is the SQL that makes one statement abort, logLine is the
    // expected error text, and rename makes the edit also rename the target.
    const char* name;
    const char* trigger;
    const char* logLine;
    bool rename;
    // Lets gtest print a case by its name.
    friend void PrintTo(const MidwayFailure& c, std::ostream* os) { *os << c.name; }
};

class TargetSaveFailure : public TargetStorage,
                          public testing::WithParamInterface<MidwayFailure> {};

TEST_P(TargetSaveFailure, LeavesThePreviousStateOfTheTarget)
{
    // Each case first saves h with services A and B, and that state must survive the failed edit.
    const auto& c = GetParam();
    ASSERT_TRUE(db.saveTarget(makeTarget("h", {Service("A", Protocol::TCP, 1),
                                               Service("B", Protocol::TCP, 2)})));
    RawDb raw(path);
    // The targets snapshot is taken before the override row below is inserted directly.
    const auto before = raw.rows("SELECT * FROM targets") ;
    const auto servicesBefore = serviceRows(raw, "h");
    // This override is written outside DatabaseManager, so a rolled-back save must leave it in
    // place.
    ASSERT_TRUE(raw.exec("INSERT INTO target_http_overrides VALUES ('h', 'kept', 204);"));
    ASSERT_TRUE(raw.exec(c.trigger)) << raw.lastError();

    // "boom" is the second service, so in the service cases C is inserted before the trigger
    // fires, and the rollback must undo that insert too.
    Target edited = makeTarget(c.rename ? "h2" : "h", {Service("C", Protocol::TCP, 3),
                                                        Service("boom", Protocol::TCP, 4)});
    edited.description = "edited";
    edited.httpProbeOverrides["boom"] = 401;
    LogCapture log;
    // A rename case goes through updateTarget from h to h2; the others save h in place.
    EXPECT_FALSE(c.rename ? db.updateTarget("h", edited) : db.saveTarget(edited));
    EXPECT_TRUE(log.has("[ERROR]", c.logLine)) << testing::PrintToString(log.lines());

    // The target row, its services and its overrides match the state before the edit, and no h2
    // rows exist.
    EXPECT_EQ(raw.rows("SELECT * FROM targets"), before);
    EXPECT_EQ(serviceRows(raw, "h"), servicesBefore);
    EXPECT_TRUE(serviceRows(raw, "h2").empty());
    EXPECT_EQ(raw.rows("SELECT hostname, svc_name, expected_status FROM target_http_overrides"),
              (std::vector<std::vector<std::string>>{{"h", "kept", "204"}}));
    // The connection is usable afterwards: no transaction was left open.
    ASSERT_TRUE(raw.exec("DROP TRIGGER boom;"));
    // With the trigger gone, a result saves and the same edit succeeds, which shows the failed
    // attempt left no transaction open.
    EXPECT_TRUE(db.saveScanResult(makeResult("h", "A", ProbeStatus::Available, 1, 10)));
    EXPECT_TRUE(c.rename ? db.updateTarget("h", edited) : db.saveTarget(edited));
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetSaveFailure,
    testing::Values(
        MidwayFailure{"SecondServiceInsert",
                      "CREATE TRIGGER boom BEFORE INSERT ON target_services WHEN NEW.svc_name = "
                      "'boom' BEGIN SELECT RAISE(ABORT, 'no room'); END;",
                      "Save target services insert failed: no room", false},
        MidwayFailure{"OverrideInsert",
                      "CREATE TRIGGER boom BEFORE INSERT ON target_http_overrides BEGIN SELECT "
                      "RAISE(ABORT, 'no room'); END;",
                      "Save target overrides failed: no room", false},
        MidwayFailure{"TargetRow",
                      "CREATE TRIGGER boom BEFORE INSERT ON targets BEGIN SELECT RAISE(ABORT, "
                      "'row refused'); END;",
                      "Save target step execution failed: row refused", false},
        MidwayFailure{"RenameThenServiceInsert",
                      "CREATE TRIGGER boom BEFORE INSERT ON target_services WHEN NEW.svc_name = "
                      "'boom' BEGIN SELECT RAISE(ABORT, 'no room'); END;",
                      "Save target services insert failed: no room", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TargetStorage, DirectServiceInsertKeepsEarlierRowsOnFailure)
{
    ASSERT_TRUE(db.saveTarget(makeTarget("h")));
    RawDb raw(path);
    ASSERT_TRUE(raw.exec("CREATE TRIGGER boom BEFORE INSERT ON target_services WHEN "
                         "NEW.svc_name = 'boom' BEGIN SELECT RAISE(ABORT, 'no room'); END;"));
    // Saving an empty service list for h succeeds.
    EXPECT_TRUE(db.saveTargetServices("h", {}));
    // Called directly, saveTargetServices keeps A, which was inserted before the aborted "boom"
    // row. The expected rows show C is never stored.
    EXPECT_FALSE(db.saveTargetServices("h", {Service("A", Protocol::TCP, 1),
                                             Service("boom", Protocol::TCP, 2),
                                             Service("C", Protocol::TCP, 3)}));
    EXPECT_EQ(serviceRows(raw, "h"), (std::vector<std::string>{"A/TCP/1/200"}));
}
