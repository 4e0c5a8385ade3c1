// The result writer killed (kill -9) while services are down, restarted,
// and killed again while the restart closes what the first run left open:
// after every kill the outages are exactly those the saved results make,
// and an outage open at the kill is closed by the first available result of
// a later run, with its whole duration.
#include "engine/result_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "storage/database_manager.h"
#include "storage/outage_record.h"
#include "tests/storage/storage_test_support.h"

using storage_test::RawDb;
using storage_test::TempDir;

namespace {

constexpr std::int64_t kBase = 1'700'000'000;
constexpr int kServices = 12;

std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
}

// Service 0 is up for five rounds, then down for the whole first run and up
// from the first result of any later run. The others come and go in runs of
// a few rounds, with now and then a maintenance window.
ScanResult resultOf(int service, std::int64_t round, int run)
{
    ScanResult r;
    r.hostname = "host" + std::to_string(service % 3);
    r.svc_name = "svc" + std::to_string(service);
    r.protocol = Protocol::TCP;
    r.port = static_cast<std::uint16_t>(1000 + service);
    r.scanned_at = kBase + round;
    bool down = false;
    if (service == 0) {
        down = run == 0 && round >= 5;
    } else {
        const std::uint64_t h = mix(static_cast<std::uint64_t>(round / (2 + service % 4)) * 131 + service);
        down = h % 3 == 0;
        r.status = static_cast<ProbeStatus>(1 + h % 3);
        r.maintenance = service % 5 == 0 && (round / 9) % 4 == 1;
    }
    if (!down)
        r.status = ProbeStatus::Available;
    r.latency_ms = down ? -1 : 3;
    r.details = down ? "down in round " + std::to_string(round) : "";
    return r;
}

// The child: writes rounds from firstRound on through the real writer and
// says on the pipe how many results each saved batch held, until killed.
[[noreturn]] void writeUntilKilled(const std::string& path, int announce, std::int64_t firstRound, int run)
{
    auto database = std::make_shared<DatabaseManager>();
    if (!database->open(path) || !database->initSchema())
        _exit(2);
    ResultWriter writer(
        database,
        [announce](std::vector<ScanResult>& batch, const std::vector<bool>& saved) {
            std::size_t count = 0;
            for (bool s : saved)
                count += s ? 1 : 0;
            const std::string line = std::to_string(count) + "\n";
            if (::write(announce, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                _exit(3);
            (void)batch;
        },
        nullptr);
    for (std::int64_t round = firstRound;; ++round) {
        for (int s = 0; s < kServices; ++s)
            writer.submit(resultOf(s, round, run));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

// The outages the saved results make, worked out from the history alone.
std::vector<std::vector<std::string>> outagesFromHistory(RawDb& raw)
{
    struct Open {
        std::int64_t start;
        std::int64_t end = -1;
        int worst;
        std::int64_t results = 1;
        std::string detail;
    };
    std::map<std::pair<std::string, std::string>, Open> open;
    std::vector<std::pair<std::pair<std::string, std::string>, Open>> done;
    for (auto& row : raw.rows("SELECT hostname, svc_name, status, scanned_at, details, maintenance FROM "
                              "scan_results ORDER BY id")) {
        const auto key = std::make_pair(row[0], row[1]);
        const auto status = static_cast<ProbeStatus>(std::stoi(row[2]));
        const std::int64_t at = std::stoll(row[3]);
        const auto it = open.find(key);
        if (status == ProbeStatus::Available) {
            if (it != open.end()) {
                it->second.end = std::max(at, it->second.start);
                done.emplace_back(key, it->second);
                open.erase(it);
            }
        } else if (it != open.end()) {
            ++it->second.results;
            if (outageSeverity(status) > outageSeverity(static_cast<ProbeStatus>(it->second.worst)))
                it->second.worst = static_cast<int>(status);
        } else if (row[5] == "0") {
            open.emplace(key, Open{at, -1, static_cast<int>(status), 1, row[4]});
        }
    }
    for (auto& entry : open)
        done.push_back(entry);
    std::vector<std::vector<std::string>> out;
    for (auto& [key, o] : done)
        out.push_back({key.first, key.second, std::to_string(o.start), o.end < 0 ? "open" : std::to_string(o.end),
                       std::to_string(o.worst), std::to_string(o.results), o.detail});
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(ResultWriterCrash, OutagesAgreeWithTheSavedResultsAfterEveryKillAndCloseAfterTheRestart)
{
    TempDir dir;
    const std::string path = dir.file("t.db");
    {
        DatabaseManager db;
        ASSERT_TRUE(db.open(path));
        ASSERT_TRUE(db.initSchema());
        std::vector<Target> targets;
        for (int h = 0; h < 3; ++h) {
            Target t;
            t.hostname = "host" + std::to_string(h);
            targets.push_back(t);
        }
        ASSERT_TRUE(db.addTargets(targets));
    }
    std::int64_t firstRound = 0;
    std::int64_t firstRoundOfRestart = -1;
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFds[0]);
            writeUntilKilled(path, pipeFds[1], firstRound, run);
        }
        ::close(pipeFds[1]);
        // The first run long enough for service 0 to go down; the later
        // ones killed after a varying number of saves, the second one soon
        // after its first.
        const long wanted = run == 0 ? 40 * kServices : run == 1 ? 1 : 30 + 97 * run;
        long saved = 0;
        std::string pending;
        char buffer[256];
        while (saved < wanted) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                saved += std::stol(pending.substr(0, end));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(150 * run));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        RawDb raw(path);
        EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(raw.rows("SELECT hostname, svc_name, started_at, COALESCE(ended_at, 'open'), worst_status, "
                           "results, detail FROM outages ORDER BY 1, 2, 3, 4, 5, 6, 7"),
                  outagesFromHistory(raw));
        EXPECT_LE(raw.scalar("SELECT COUNT(*) FROM outages WHERE ended_at IS NULL"), kServices);
        if (run == 0) {
            EXPECT_EQ(raw.text("SELECT started_at || '/' || COALESCE(ended_at, 'open') FROM outages WHERE "
                               "svc_name = 'svc0'"),
                      std::to_string(kBase + 5) + "/open");
        }
        if (run == 1)
            firstRoundOfRestart = firstRound;
        firstRound = raw.scalar("SELECT MAX(scanned_at) FROM scan_results") - kBase + 1;
    }
    // Down from round 5 until the first result after the first kill.
    RawDb raw(path);
    EXPECT_EQ(raw.text("SELECT started_at || '/' || ended_at FROM outages WHERE svc_name = 'svc0'"),
              std::to_string(kBase + 5) + "/" + std::to_string(kBase + firstRoundOfRestart));
    EXPECT_GT(raw.scalar("SELECT COUNT(*) FROM outages"), 20);
}
