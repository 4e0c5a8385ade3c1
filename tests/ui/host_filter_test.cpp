/*
 * Checks how a host's state and problem flag are derived from its latest result per service, and
 * how HostFilter combines text, a problems-only switch and a state into one match. Results reach
 * assessHost through a LatestResults map keyed by hostname and service name. The test expects
 * results for other hosts, or for services the target does not list, to be ignored. The health
 * that assessHost returns is then what HostFilter::matches narrows on.
 */
#include "ui/host_filter.h"

#include <gtest/gtest.h>

namespace {

// Builds a result that holds only what the assessment reads; tlsDays defaults to kNoTlsDays, which
// means no certificate.
ScanResult outcome(const std::string& host, const std::string& svc, ProbeStatus status, bool slow = false,
                   std::int32_t tlsDays = ScanResult::kNoTlsDays)
{
    ScanResult r;
    r.hostname = host;
    r.svc_name = svc;
    r.status = status;
    r.slow = slow;
    r.tls_days_left = tlsDays;
    return r;
}

// Every target gets the same address, a non-ASCII description, a group and two services (HTTPS and
// SSH), so text matching can reach each of these fields.
Target host(const std::string& name, bool enabled = true)
{
    Target t;
    t.hostname = name;
    t.ipAddress = "192.0.2.7";
    t.description = "Büro Zürich";
    t.group = "Branch Offices";
    t.enabled = enabled;
    t.services = {Service("HTTPS", Protocol::HTTPS, 443), Service("SSH", Protocol::TCP, 22)};
    return t;
}

TEST(HostFilter, AssessesTheWorstServiceOfAHost)
{
    struct Case {
        const char* name;
        std::vector<ScanResult> results;
        bool enabled;
        HostState state;
        bool problem;
    };
    // The case with one of two services checked shows that an unchecked service does not lower the
    // state; a Down result outranks Slow, and Paused outranks everything while the host is
    // disabled.
    const Case cases[] = {
        {"no results", {}, true, HostState::Unchecked, false},
        {"all up", {outcome("h", "HTTPS", ProbeStatus::Available), outcome("h", "SSH", ProbeStatus::Available)},
         true, HostState::Up, false},
        {"one of two checked", {outcome("h", "SSH", ProbeStatus::Available)}, true, HostState::Up, false},
        {"timeout", {outcome("h", "HTTPS", ProbeStatus::Available), outcome("h", "SSH", ProbeStatus::Timeout)},
         true, HostState::Down, true},
        {"refused", {outcome("h", "SSH", ProbeStatus::Refused)}, true, HostState::Down, true},
        {"slow", {outcome("h", "SSH", ProbeStatus::Available, true)}, true, HostState::Slow, true},
        {"down beats slow",
         {outcome("h", "HTTPS", ProbeStatus::Error), outcome("h", "SSH", ProbeStatus::Available, true)}, true,
         HostState::Down, true},
        {"certificate ends in 5 days", {outcome("h", "HTTPS", ProbeStatus::Available, false, 5)}, true,
         HostState::Up, true},
        {"certificate ends in 40 days", {outcome("h", "HTTPS", ProbeStatus::Available, false, 40)}, true,
         HostState::Up, false},
        {"paused, even when down", {outcome("h", "SSH", ProbeStatus::Timeout)}, false, HostState::Paused, false},
        {"another host's results", {outcome("other", "SSH", ProbeStatus::Timeout)}, true, HostState::Unchecked,
         false},
        {"a service the host no longer has", {outcome("h", "FTP", ProbeStatus::Timeout)}, true,
         HostState::Unchecked, false},
    };
    for (const Case& c : cases) {
        // Keyed by hostname and service name, as the window keeps them; a later result for the
        // same pair replaces the earlier one.
        LatestResults latest;
        for (const ScanResult& r : c.results)
            latest[{r.hostname, r.svc_name}] = r;
        // The 14 is a day threshold: a certificate with 5 days left is below it and counts as a
        // problem, one with 40 days left is not, and the state stays Up in both cases.
        const HostHealth health = assessHost(host("h", c.enabled), latest, 14);
        EXPECT_EQ(health.state, c.state) << c.name;
        EXPECT_EQ(health.problem, c.problem) << c.name;
    }
}

TEST(HostFilter, MatchesTextInEveryFieldWithoutRegardToCase)
{
    const Target t = host("Gateway-3.example");
    const HostHealth up{HostState::Up, false};
    struct Case {
        const char* text;
        bool matches;
    };
    for (const Case& c : {Case{"", true}, Case{"  ", true}, Case{"gateway", true}, Case{"GATEWAY-3", true},
                          Case{"192.0.2", true}, Case{"198.51", false}, Case{"zürich", true},
                          Case{"ZÜRICH", true}, Case{"branch off", true}, Case{"https", true},
                          Case{"ssh ", true}, Case{"ftp", false}, Case{"10.1.1.1", true}}) {
        // A fresh filter for each case, so no text carries over from the case before.
        HostFilter filter;
        filter.setText(c.text);
        EXPECT_EQ(filter.matches(t, up, "10.1.1.1"), c.matches) << c.text;
    }
}

TEST(HostFilter, ProblemsAndStateNarrowWhatTheTextLetsThrough)
{
    const Target t = host("a");
    // Expiring means the host is Up but a certificate problem is flagged.
    const HostHealth up{HostState::Up, false}, down{HostState::Down, true}, expiring{HostState::Up, true};
    HostFilter filter;
    EXPECT_FALSE(filter.active());
    // Problems-only keeps a host whose problem flag is set, whatever its state.
    filter.setProblemsOnly(true);
    EXPECT_TRUE(filter.active());
    EXPECT_FALSE(filter.matches(t, up));
    EXPECT_TRUE(filter.matches(t, down));
    EXPECT_TRUE(filter.matches(t, expiring));
    // A state requirement is applied on top of problems-only, so a host that is Down is now
    // dropped.
    filter.setState(HostState::Up);
    EXPECT_TRUE(filter.matches(t, expiring));
    EXPECT_FALSE(filter.matches(t, down));
    // Text is a third, separate condition; a host must pass all of them.
    filter.setText("nothing");
    EXPECT_FALSE(filter.matches(t, expiring));
}

} // namespace
