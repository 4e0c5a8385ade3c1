// The book behind the endpoint: counters that go on from the stored totals
// and never go down, series that follow the watched targets, and the values
// a result gives (HTTP code from its detail text, certificate end in Unix
// seconds). The textfile lands where node_exporter's collector reads it.
#include "engine/metrics_book.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/metrics_textfile.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds a result with a fixed TCP port 22 and a fixed check time, so each test varies only host,
// service and status.
ScanResult result(const std::string& host, const std::string& service, ProbeStatus status)
{
    ScanResult r;
    r.hostname = host;
    r.svc_name = service;
    r.protocol = Protocol::TCP;
    r.port = 22;
    r.status = status;
    r.scanned_at = 1'765'000'000;
    return r;
}

// Linear search of a snapshot's series by host and service. It returns null when there is no such
// series, so callers check with ASSERT_NE before dereferencing.
const MetricsSeries* find(const MetricsSnapshot& snapshot, const std::string& host, const std::string& service)
{
    for (const MetricsSeries& s : snapshot.series)
        if (s.host == host && s.service == service)
            return &s;
    return nullptr;
}

// Builds a target that is enabled unless the caller turns it off. Each given service becomes one
// series once the target is set on the book.
Target target(const std::string& host, std::vector<Service> services)
{
    Target t;
    t.hostname = host;
    t.services = std::move(services);
    return t;
}

TEST(MetricsBook, CountersGoOnFromStoredTotalsAndNeverGoDown)
{
    MetricsBook book("here", "tellurivaned", "1.0.0");
    // A seed row is host, service, then the four counters in outcome order: available, timeout,
    // refused, error.
    book.seed({{"h", "ssh", 10, 2, 3, 4}});
    book.record(result("h", "ssh", ProbeStatus::Timeout));
    book.record(result("h", "ssh", ProbeStatus::Available));
    auto snapshot = book.snapshot();
    const MetricsSeries* s = find(snapshot, "h", "ssh");
    ASSERT_NE(s, nullptr);
    // Worked numbers: the seed gave {10, 2, 3, 4}. The Timeout record raises slot 1 from 2 to 3,
    // and the Available record raises slot 0 from 10 to 11.
    EXPECT_EQ(s->checks, (std::array<std::uint64_t, 4>{11, 3, 3, 4}));
    EXPECT_TRUE(s->checked);
    // The status is the one from the latest record, not the worst seen.
    EXPECT_EQ(s->status, ProbeStatus::Available);

    // Totals read again later (below what was counted since) lower nothing.
    book.seed({{"h", "ssh", 5, 0, 0, 0}});
    snapshot = book.snapshot();
    EXPECT_EQ(find(snapshot, "h", "ssh")->checks, (std::array<std::uint64_t, 4>{11, 3, 3, 4}));
    // Location and program come straight from the constructor arguments.
    EXPECT_EQ(snapshot.location, "here");
    EXPECT_EQ(snapshot.program, "tellurivaned");
}

TEST(MetricsBook, SeriesFollowTheWatchedTargets)
{
    MetricsBook book("here", "tellurivaned", "1.0.0");
    // "gone" is seeded but not among the targets, so setTargets drops it. The four checks seeded
    // for "h"/"ssh" carry over to the watched series.
    book.seed({{"gone", "ssh", 1, 0, 0, 0}, {"h", "ssh", 4, 0, 0, 0}});
    Target disabled = target("off", {Service("ssh", Protocol::TCP, 22)});
    disabled.enabled = false;
    // The port comes from the target's service (2222), not from any stored total. The disabled
    // target adds no series at all.
    book.setTargets({target("h", {Service("ssh", Protocol::TCP, 2222), Service("web", Protocol::HTTP, 80)}),
                     disabled});
    const auto snapshot = book.snapshot();
    ASSERT_EQ(snapshot.series.size(), 2u);
    EXPECT_EQ(find(snapshot, "gone", "ssh"), nullptr);
    EXPECT_EQ(find(snapshot, "off", "ssh"), nullptr);
    const MetricsSeries* ssh = find(snapshot, "h", "ssh");
    ASSERT_NE(ssh, nullptr);
    EXPECT_EQ(ssh->port, 2222);
    EXPECT_EQ(ssh->checks[0], 4u);
    const MetricsSeries* web = find(snapshot, "h", "web");
    ASSERT_NE(web, nullptr);
    // A watched service with no result yet still gets a series, marked unchecked.
    EXPECT_FALSE(web->checked);
    EXPECT_EQ(web->protocol, Protocol::HTTP);
}

TEST(MetricsBook, ValuesOfOneResult)
{
    // One row per result: protocol, detail text and certificate end go in, and the three values
    // metricsSeriesFromResult should give come out, with -1 meaning absent.
    const struct {
        const char* what;
        Protocol protocol;
        const char* details;
        const char* notAfter;
        std::int64_t latencyUs;
        std::int32_t httpStatus;
        std::int64_t certNotAfter;
    } cases[] = {
        {"https with code and certificate", Protocol::HTTPS, "HTTP:401", "2027-01-02 03:04:05 UTC", 1500, 401,
         1798859045},
        {"http without a status line", Protocol::HTTP, "HTTP:error", "", -1, -1, -1},
        {"http content check failed", Protocol::HTTP, "text not found", "", 2000, -1, -1},
        {"tcp detail that looks like http", Protocol::TCP, "HTTP:200", "", 10, -1, -1},
        {"certificate end in another form", Protocol::HTTPS, "HTTP:200", "Jan  2 03:04:05 2027 GMT", 10, 200, -1},
    };
    // The rows show the rules. A code is read only from "HTTP:<digits>" on HTTP or HTTPS.
    // "HTTP:error", other text, or a TCP result gives -1. Only the "YYYY-MM-DD HH:MM:SS UTC" form
    // of the certificate end converts to Unix seconds. Latency passes through unchanged, even -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScanResult r = result("h", "s", ProbeStatus::Available);
        r.protocol = c.protocol;
        r.details = c.details;
        r.tls_not_after = c.notAfter;
        r.latency_us = c.latencyUs;
        const MetricsSeries s = metricsSeriesFromResult(r);
        EXPECT_EQ(s.latencyUs, c.latencyUs);
        EXPECT_EQ(s.httpStatus, c.httpStatus);
        EXPECT_EQ(s.certNotAfter, c.certNotAfter);
    }
}

TEST(MetricsTextfile, WritesTheTextFormatIntoTheCollectorsFile)
{
    testsupport::TempDir dir;
    MetricsBook book("here", "tellurivaned", "1.0.0");
    book.record(result("h", "ssh", ProbeStatus::Refused));
    // An empty string means the write succeeded; otherwise it holds the error text.
    EXPECT_EQ(writeMetricsTextfile(dir.path(), book.snapshot()), "");
    book.record(result("h", "ssh", ProbeStatus::Available));
    // The second write replaces the first under the same name. The probe_success value of 1 below
    // shows the later Available result won over the earlier Refused one.
    EXPECT_EQ(writeMetricsTextfile(dir.path(), book.snapshot()), "");
    // The file name is fixed and does not depend on the snapshot.
    std::ifstream in(dir / "tellurivane.prom");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("probe_success{host=\"h\",service=\"ssh\",protocol=\"tcp\",port=\"22\","
                              "location=\"here\"} 1\n"),
              std::string::npos)
        << text.str();
    // The textfile uses the plain text format, which has no EOF marker.
    EXPECT_EQ(text.str().find("# EOF"), std::string::npos);
    // Nothing but the one file is left behind for the collector to read.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);

    // A directory that does not exist gives non-empty error text instead of creating it.
    EXPECT_NE(writeMetricsTextfile(dir / "missing", book.snapshot()), "");
}

}  // namespace
