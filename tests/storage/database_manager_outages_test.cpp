// Outages recorded with the results: when one starts and ends, what it
// keeps, that it is read back from the file after a restart, that it goes
// with its target but not with an edit of it or with the detailed history,
// and the figures read for a range.
#include "storage/database_manager.h"

#include <gtest/gtest.h>

#include "storage_test_support.h"

using namespace storage_test;

namespace {

// kDay is the number of seconds in a day. kT is the base time, so kT + 60 appears as 2000060 in
// the expected strings.
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kT = 2000000;

// Builds a target with one TCP service named "web" on port 80. The group defaults to none.
Target target(const std::string& host, const std::string& group = {})
{
    Target t;
    t.hostname = host;
    t.group = group;
    t.services.emplace_back("web", Protocol::TCP, 80);
    return t;
}

// Builds a result for service "web" on host a.example unless another host is given. Only an
// Available result gets a latency (5); any other status gets -1.
ScanResult at(std::int64_t when, ProbeStatus status, std::string detail = {}, bool maintenance = false,
              std::string host = "a.example")
{
    ScanResult r = makeResult(std::move(host), "web", status, status == ProbeStatus::Available ? 5 : -1, when,
                              std::move(detail));
    r.maintenance = maintenance;
    return r;
}

// Builds a range filter for loadOutages and loadOutageTotals. An empty host means every host. A
// group of std::nullopt means no group filter, while "" asks for hosts without a group.
OutageFilter span(std::int64_t from, std::int64_t to, std::string host = {},
                  std::optional<std::string> group = std::nullopt)
{
    OutageFilter f;
    f.from = from;
    f.to = to;
    f.hostname = std::move(host);
    f.group = std::move(group);
    return f;
}

// "start/end-or-open/worst/results/detail" per outage, oldest first.
std::string outagesOf(const std::string& path)
{
    // Reads through a second connection, so it sees only what reached the file. An open outage has
    // a NULL ended_at and shows as "open". Outages are joined by single spaces in id order, which
    // is the order they were opened.
    RawDb raw(path);
    std::string out;
    for (auto& row : raw.rows("SELECT started_at, COALESCE(ended_at, 'open'), worst_status, results, detail "
                              "FROM outages ORDER BY id"))
        out += (out.empty() ? "" : " ") + row[0] + "/" + row[1] + "/" + row[2] + "/" + row[3] + "/" + row[4];
    return out;
}

// Fixture with three targets: a.example and b.example in group "core", and c.example with no
// group. Each test gets a new file in its own dir_.
class Outages : public testing::Test {
protected:
    void SetUp() override
    {
        path_ = dir_.file("t.db");
        ASSERT_TRUE(db_.open(path_));
        ASSERT_TRUE(db_.initSchema());
        ASSERT_TRUE(db_.addTargets({target("a.example", "core"), target("b.example", "core"), target("c.example")}));
    }
    // Saves the results as one batch and fails the test unless every result is reported saved.
    void save(const std::vector<ScanResult>& results)
    {
        ASSERT_EQ(db_.saveScanResults(results), std::vector<bool>(results.size(), true));
    }

    TempDir dir_;
    std::string path_;
    DatabaseManager db_;
};

// One recording scenario: results for a.example saved in order, and the outagesOf text expected
// after them.
struct RecordingCase {
    const char* name;
    std::vector<ScanResult> results;
    const char* expected;
};

// Trace of the first case: the refusal at kT + 60 opens the outage with its detail "refused", and
// the second refusal raises results to 2. The Available result at kT + 180 closes it but is not
// counted, which gives 2000060/2000180/2/2/refused. worst_status holds the status number, so a
// refusal shows as 2, a timeout as 1 and an error as 3.
const std::vector<RecordingCase>& recordingCases()
{
    using S = ProbeStatus;
    // Built once, because callers keep references into the vector.
    static const std::vector<RecordingCase> cases = {
        {"starts with the first failure and ends with the first available result",
         {at(kT, S::Available), at(kT + 60, S::Refused, "refused"), at(kT + 120, S::Refused, "again"),
          at(kT + 180, S::Available), at(kT + 240, S::Available)},
         "2000060/2000180/2/2/refused"},
        {"a timeout is worse than an error, an error worse than a refusal",
         {at(kT, S::Refused, "first"), at(kT + 60, S::Error), at(kT + 120, S::Timeout), at(kT + 180, S::Refused),
          at(kT + 240, S::Error)},
         "2000000/open/1/5/first"},
        {"an error is not lowered by a later refusal",
         {at(kT, S::Error, "e"), at(kT + 60, S::Refused), at(kT + 120, S::Available)}, "2000000/2000120/3/2/e"},
        {"each run of failures is one outage",
         {at(kT, S::Timeout, "one"), at(kT + 60, S::Available), at(kT + 120, S::Timeout, "two"),
          at(kT + 180, S::Available)},
         "2000000/2000060/1/1/one 2000120/2000180/1/1/two"},
        {"failures inside a maintenance window open none",
         {at(kT, S::Timeout, "planned", true), at(kT + 60, S::Timeout, "planned", true),
          at(kT + 120, S::Available, "", true)},
         ""},
        {"an outage that runs into a maintenance window goes on and ends with an available result",
         {at(kT, S::Timeout, "down"), at(kT + 60, S::Error, "", true), at(kT + 120, S::Available, "", true)},
         "2000000/2000120/1/2/down"},
        {"the first failure after a maintenance window starts the outage",
         {at(kT, S::Timeout, "", true), at(kT + 60, S::Timeout, "after"), at(kT + 120, S::Available)},
         "2000060/2000120/1/1/after"},
        {"a clock stepped back does not end an outage before its start",
         {at(kT, S::Timeout, "t"), at(kT - 30, S::Available)}, "2000000/2000000/1/1/t"},
        {"a host that is no target keeps its results but records no outage",
         {at(kT, S::Timeout, "gone", false, "deleted.example"), at(kT + 60, S::Timeout, "x")},
         "2000060/open/1/1/x"},
    };
    return cases;
}

}  // namespace

TEST_F(Outages, AreRecordedAsTheResultsCome)
{
    // Each case gets its own file with only a.example as a target, so the deleted.example result
    // in the last case names no target. The fixture's db_ is not used here.
    for (const RecordingCase& c : recordingCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DatabaseManager db;
        ASSERT_TRUE(db.open(dir.file("c.db")));
        ASSERT_TRUE(db.initSchema());
        ASSERT_TRUE(db.addTargets({target("a.example")}));
        // One at a time and as one batch: the same outages.
        for (const ScanResult& r : c.results)
            ASSERT_TRUE(db.saveScanResult(r));
        EXPECT_EQ(outagesOf(dir.file("c.db")), c.expected);
        TempDir batchDir;
        DatabaseManager batch;
        ASSERT_TRUE(batch.open(batchDir.file("b.db")));
        ASSERT_TRUE(batch.initSchema());
        ASSERT_TRUE(batch.addTargets({target("a.example")}));
        // The batch path must report every result saved, including the one for a host that is no
        // target, and must yield the same outage text.
        EXPECT_EQ(batch.saveScanResults(c.results), std::vector<bool>(c.results.size(), true));
        EXPECT_EQ(outagesOf(batchDir.file("b.db")), c.expected);
    }
}

TEST_F(Outages, AnOutageOpenAtTheStopIsClosedByTheFirstAvailableResultAfterTheRestart)
{
    // Two timeouts open one outage and leave it open, with results 2.
    save({at(kT, ProbeStatus::Timeout, "no answer"), at(kT + 60, ProbeStatus::Timeout)});
    // Closing db_ and saving through a new manager on the same file means the new manager must
    // find the still-open outage in the outages table.
    db_.close();
    DatabaseManager again;
    ASSERT_TRUE(again.open(path_));
    ASSERT_TRUE(again.initSchema());
    // Only the first result's flag is checked. The timeout at kT + 3600 joins the open outage
    // (results 3), and the Available result at kT + 3660 closes it.
    ASSERT_TRUE(again.saveScanResults({at(kT + 3600, ProbeStatus::Timeout), at(kT + 3660, ProbeStatus::Available)})
                    .front());
    EXPECT_EQ(outagesOf(path_), "2000000/2003660/1/3/no answer");
    // Seconds are end minus start, 2003660 − 2000000 = 3660. A range of one day on each side holds
    // the whole outage, so nothing is clipped.
    const auto read = again.loadOutages(span(kT - kDay, kT + kDay));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_FALSE(read[0].open);
    EXPECT_EQ(read[0].seconds, 3660);
}

// A batch that fails is saved again result by result: its outage writes must
// have gone with its rollback, or the retry would count each result twice.
TEST_F(Outages, GoWithTheirResultsWhenABatchIsRolledBack)
{
    {
        // The scope closes this connection before db_ writes. The trigger aborts only the insert
        // of a result whose details are 'bad', which here is b.example's.
        RawDb raw(path_);
        ASSERT_TRUE(raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON scan_results WHEN NEW.details = 'bad' "
                             "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"));
    }
    LogCapture log;
    const auto saved = db_.saveScanResults({at(kT, ProbeStatus::Timeout, "down"), at(kT + 60, ProbeStatus::Timeout),
                                            at(kT + 60, ProbeStatus::Timeout, "bad", false, "b.example")});
    // The flags are per result. a.example's two timeouts are kept and open one outage that counts
    // 2 results, while b.example gets neither a history row nor an outage.
    EXPECT_EQ(saved, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(outagesOf(path_), "2000000/open/1/2/down");
    RawDb raw(path_);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), 2);
}

TEST_F(Outages, GoWithTheirTargetButStayThroughAnEditAndALoadedConfiguration)
{
    // Each of the three targets gets one open outage at kT.
    save({at(kT, ProbeStatus::Timeout, "a"), at(kT, ProbeStatus::Timeout, "b", false, "b.example"),
          at(kT, ProbeStatus::Timeout, "c", false, "c.example")});
    Target edited = target("a.example", "edge");
    edited.description = "edited";
    // saveTarget on the existing a.example changes its group and description, and updateTarget
    // keeps b.example's hostname. Neither call removes an outage.
    ASSERT_TRUE(db_.saveTarget(edited));
    ASSERT_TRUE(db_.updateTarget("b.example", target("b.example", "core")));
    RawDb raw(path_);
    EXPECT_EQ(raw.text("SELECT group_concat(hostname) FROM (SELECT hostname FROM outages ORDER BY hostname)"),
              "a.example,b.example,c.example");
    // Replacing the configuration with only a and c drops b.example as a target, and its outage
    // goes with it.
    ASSERT_TRUE(db_.replaceConfiguration(db_.loadServices(), {edited, target("c.example")}));
    EXPECT_EQ(raw.text("SELECT group_concat(hostname) FROM (SELECT hostname FROM outages ORDER BY hostname)"),
              "a.example,c.example");
    const auto targets = db_.loadTargets();
    ASSERT_EQ(targets.size(), 2u);
    // loadTargets returns c.example first here. c keeps an empty description and no group, while a
    // keeps its edit.
    EXPECT_EQ(targets[0].hostname + "/" + targets[0].description + "/" + targets[0].group, "c.example//");
    EXPECT_EQ(targets[1].hostname + "/" + targets[1].description + "/" + targets[1].group, "a.example/edited/edge");
    // Removing c.example removes its outage too, which leaves only a.example's.
    ASSERT_TRUE(db_.removeTarget("c.example"));
    EXPECT_EQ(raw.text("SELECT group_concat(hostname) FROM outages"), "a.example");
}

TEST_F(Outages, StayWhenTheDetailedHistoryIsPruned)
{
    // The first outage runs from kT to kT + 60. The second starts at kT + 40 × 86400 = 5456000 and
    // stays open.
    save({at(kT, ProbeStatus::Timeout, "old"), at(kT + 60, ProbeStatus::Available),
          at(kT + 40 * kDay, ProbeStatus::Timeout, "new")});
    // Pruning runs in steps from the oldest history id, with a batch size of 100 and a cutoff of
    // kT + 30 days. Each step returns the id to go on from and whether more remain.
    std::int64_t from = db_.oldestHistoryId();
    for (bool more = true; more;) {
        const HistoryPruneStep step = db_.pruneHistoryStep(from, 100, kT + 30 * kDay);
        ASSERT_TRUE(step.ok);
        from = step.nextId;
        more = step.more;
    }
    RawDb raw(path_);
    // The two results before the cutoff are gone and only the result at kT + 40 days remains, yet
    // both outages are still as they were.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), 1);
    EXPECT_EQ(outagesOf(path_), "2000000/2000060/1/1/old 5456000/open/1/1/new");
}

TEST_F(Outages, AreReadForARangeOpenOnesFirstThenNewestFirst)
{
    using S = ProbeStatus;
    // a: 600 s ending inside the range, 100 s inside; b: open since before
    // the range; c: one before the range, one after it.
    save({at(kT - 300, S::Timeout, "a1"), at(kT + 300, S::Available), at(kT + 1000, S::Error, "a2"),
          at(kT + 1100, S::Available), at(kT - 500, S::Refused, "b1", false, "b.example"),
          at(kT - 2000, S::Timeout, "c0", false, "c.example"), at(kT - 1000, S::Available, "", false, "c.example"),
          at(kT + 4000, S::Timeout, "c2", false, "c.example")});
    // The range is kT to kT + 3600. The case names in the comment above are the outage details.
    const OutageFilter range = span(kT, kT + 3600);
    const auto all = db_.loadOutages(range);
    std::string seen;
    for (const OutageRecord& o : all)
        seen += o.hostname.substr(0, 1) + ":" + o.detail + ":" + std::to_string(o.seconds) + (o.open ? ":open " : " ");
    // Seconds are clipped to the range: a1 ran from kT − 300 to kT + 300, so only 300 of its 600 s
    // count. b1 is open and counts the whole 3600 s, and c's outages lie wholly outside. Open
    // outages come first, then the newest start first, so a2 (kT + 1000) precedes a1.
    EXPECT_EQ(seen, "b:b1:3600:open a:a2:100 a:a1:300 ");

    struct FilterCase {
        const char* name;
        OutageFilter filter;
        std::size_t count;
    };
    // "one group" counts a's two outages and b's one. "a later range", kT + 3600 to kT + 7200,
    // holds b's still-open outage and c2 at kT + 4000.
    for (const FilterCase& c : {FilterCase{"one host", span(kT, kT + 3600, "a.example"), 2},
                                FilterCase{"one group", span(kT, kT + 3600, "", "core"), 3},
                                FilterCase{"the hosts without a group", span(kT, kT + 3600, "", ""), 0},
                                FilterCase{"a later range", span(kT + 3600, kT + 7200), 2}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(db_.loadOutages(c.filter).size(), c.count);
    }
    // The second argument limits how many records come back.
    EXPECT_EQ(db_.loadOutages(range, 1).size(), 1u);

    // Totals are per host within the range. a has count 2, seconds 300 + 100 = 400 and a longest
    // of 300. b's open outage gives 3600. c has none in the range and gets no row.
    const auto totals = db_.loadOutageTotals(range);
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals[0].hostname, "a.example");
    EXPECT_EQ(totals[0].count, 2);
    EXPECT_EQ(totals[0].seconds, 400);
    EXPECT_EQ(totals[0].longestSeconds, 300);
    EXPECT_FALSE(totals[0].open);
    EXPECT_EQ(totals[1].hostname, "b.example");
    EXPECT_EQ(totals[1].seconds, 3600);
    EXPECT_TRUE(totals[1].open);
}

// outageUnionSeconds measures the time between 0 and 100 that at least one outage covers, so time
// covered by two outages counts once.
TEST(OutageUnionSeconds, CountsOverlappingOutagesOnce)
{
    // An end below zero marks the outage open.
    const auto o = [](std::int64_t start, std::int64_t end) {
        OutageRecord r;
        r.startedAt = start;
        r.endedAt = end;
        r.open = end < 0;
        return r;
    };
    struct Case {
        const char* name;
        std::vector<OutageRecord> outages;
        std::int64_t expected;
    };
    // Worked values: apart gives 10 + 5 = 15, overlapping covers 10..40 = 30, and nested covers
    // 10..50 = 40. Clipped keeps 0..5 and 90..100, which is 5 + 10 = 15. Open from 60 counts to
    // the range end, 100 − 60 = 40.
    for (const Case& c : {Case{"none", {}, 0}, Case{"apart", {o(10, 20), o(30, 35)}, 15},
                          Case{"overlapping", {o(10, 30), o(20, 40)}, 30}, Case{"nested", {o(10, 50), o(20, 30)}, 40},
                          Case{"clipped to the range", {o(-50, 5), o(90, 200)}, 15},
                          Case{"open runs to the end", {o(60, -1)}, 40}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outageUnionSeconds(c.outages, 0, 100), c.expected);
    }
}
