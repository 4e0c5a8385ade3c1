/*
 * Checks that StateLog logs a service only when its status says something new. The static lineFor
 * builds one line from a result, the status seen before it (null when none) and a verbose flag, or
 * returns an empty string when nothing should be logged. take applies that rule while remembering
 * each service's last status, lines counts the lines logged, and keepOnly forgets services that
 * are no longer targets.
 */
#include "app/daemon/state_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace {

// Every result is for SSH on TCP port 22; only the status, details and host vary.
ScanResult result(ProbeStatus status, std::string details = {}, std::string host = "db.example")
{
    ScanResult r;
    r.hostname = std::move(host);
    r.svc_name = "SSH";
    r.protocol = Protocol::TCP;
    r.port = 22;
    r.status = status;
    r.details = std::move(details);
    return r;
}

TEST(StateLog, ALineForFailuresChangesAndRecoveries)
{
    const ProbeStatus available = ProbeStatus::Available;
    const ProbeStatus timeout = ProbeStatus::Timeout;
    struct Case {
        ScanResult result;
        const ProbeStatus* before;
        bool verbose;
        std::string expected;
    };
    // A first result logs only failures, or its details when verbose; a change logs "old -> new";
    // a repeated status logs nothing, even when verbose.
    const std::vector<Case> cases = {
        {result(ProbeStatus::Available), nullptr, false, ""},
        {result(ProbeStatus::Available, "HTTP:200"), nullptr, true, "db.example SSH TCP/22: available (HTTP:200)"},
        {result(ProbeStatus::Refused), nullptr, false, "db.example SSH TCP/22: refused"},
        {result(ProbeStatus::Timeout), &available, false, "db.example SSH TCP/22: available -> timeout"},
        {result(ProbeStatus::Refused), &timeout, false, "db.example SSH TCP/22: timeout -> refused"},
        {result(ProbeStatus::Available), &timeout, false, "db.example SSH TCP/22: timeout -> available"},
        {result(ProbeStatus::Timeout), &timeout, true, ""},
        {result(ProbeStatus::Available), &available, true, ""},
        // Typed by users: a line end or an escape must not forge a line.
        {result(ProbeStatus::Error, "bad\nline", "evil\n<3>host\x1b[31m"), nullptr, false,
         "evil\\x0a<3>host\\x1b[31m SSH TCP/22: error (bad\\x0aline)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StateLog::lineFor(c.result, c.before, c.verbose), c.expected) << c.expected;
    // An ICMP result has no port, so the line shows the protocol alone.
    ScanResult ping = result(ProbeStatus::Timeout);
    ping.protocol = Protocol::ICMP;
    ping.svc_name = "Ping";
    EXPECT_EQ(StateLog::lineFor(ping, nullptr, false), "db.example Ping ICMP: timeout");
}

TEST(StateLog, RemembersEachServiceUntilItLeavesTheTargets)
{
    testsupport::LogCapture log;
    StateLog states(false);
    // The second refused repeats the first and logs nothing, which leaves two lines: a warning for
    // the failure and an info for the recovery.
    states.take({result(ProbeStatus::Refused), result(ProbeStatus::Refused), result(ProbeStatus::Available)});
    EXPECT_EQ(states.lines(), 2u);
    EXPECT_TRUE(log.has("[WARN]", "db.example SSH TCP/22: refused"));
    EXPECT_TRUE(log.has("[INFO]", "db.example SSH TCP/22: refused -> available"));

    Target kept;
    kept.hostname = "other.example";
    kept.services = {Service("SSH", Protocol::TCP, 22)};
    // db.example is no longer among the targets, so its remembered status is dropped.
    states.keepOnly({kept});
    // Gone and back: a fresh start, so an available first result says nothing.
    states.take({result(ProbeStatus::Available)});
    EXPECT_EQ(states.lines(), 2u);
}

}  // namespace
