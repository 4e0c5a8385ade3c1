#pragma once
// Realistic results for the storage benchmarks: 200 targets with three
// services each, probed in passes, mostly available, details as the probes
// write them (empty except for HTTP checks).
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "model/scan_result.h"
#include "model/target.h"

namespace storage_bench {

constexpr int kTargets = 200;
constexpr int kServicesPerTarget = 3;
constexpr int kPerPass = kTargets * kServicesPerTarget;

inline std::string hostName(int target)
{
    char name[32];
    std::snprintf(name, sizeof name, "host-%03d.lab.example", target);
    return name;
}

inline Service service(int index)
{
    switch (index) {
    case 0: return Service("ICMP Ping", Protocol::ICMP, 0, true);
    case 1: return Service("SSH", Protocol::TCP, 22, true);
    default: return Service("HTTPS Probe", Protocol::HTTPS, 443);
    }
}

inline Target target(int index)
{
    Target t;
    t.hostname = hostName(index);
    t.description = "bench target";
    t.group = "group " + std::to_string(index % 8);
    for (int s = 0; s < kServicesPerTarget; ++s)
        t.services.push_back(service(s));
    return t;
}

inline std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
}

/// Result number n of a stream of passes, each pass one period after the last.
inline ScanResult result(std::int64_t n, std::int64_t start, std::int64_t period)
{
    const int slot = static_cast<int>(n % kPerPass);
    const Service svc = service(slot % kServicesPerTarget);
    const std::uint64_t r = mix(static_cast<std::uint64_t>(n) + 1);
    ScanResult out;
    out.hostname = hostName(slot / kServicesPerTarget);
    out.svc_name = svc.name;
    out.protocol = svc.protocol;
    out.port = svc.port;
    out.scanned_at = start + (n / kPerPass) * period;
    const int roll = static_cast<int>(r % 1000);
    out.status = roll < 970 ? ProbeStatus::Available
                 : roll < 990 ? ProbeStatus::Timeout
                 : roll < 995 ? ProbeStatus::Refused
                              : ProbeStatus::Error;
    out.latency_ms = out.status == ProbeStatus::Available ? 1 + static_cast<std::int64_t>(r % 80)
                                                          : -1;
    if (svc.protocol == Protocol::HTTPS && out.status != ProbeStatus::Timeout)
        out.details = out.status == ProbeStatus::Available ? "HTTP:200" : "HTTP:503";
    return out;
}

/// Appends count history rows, row n being make(n), to the scan_results table
/// of an existing file in one transaction and without a journal: for files
/// that are thrown away when building them fails. The summaries are left to
/// the start-up backfill. False when the file cannot be written.
inline bool bulkInsertHistory(const std::string& path, std::int64_t count,
                              const std::function<ScanResult(std::int64_t)>& make)
{
    sqlite3* raw = nullptr;
    if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) {
        sqlite3_close(raw);
        return false;
    }
    bool ok = sqlite3_exec(raw,
                           "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                           "PRAGMA cache_size=-1000000; BEGIN;",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(raw,
                                  "INSERT INTO scan_results (hostname, svc_name, protocol, port, "
                                  "status, latency_ms, scanned_at, details) VALUES (?, ?, ?, ?, ?, "
                                  "?, ?, ?)",
                                  -1, &insert, nullptr) == SQLITE_OK;
    for (std::int64_t n = 0; ok && n < count; ++n) {
        const ScanResult r = make(n);
        const std::string protocol = toString(r.protocol);
        sqlite3_bind_text(insert, 1, r.hostname.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, r.svc_name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, protocol.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 4, r.port);
        sqlite3_bind_int(insert, 5, static_cast<int>(r.status));
        sqlite3_bind_int64(insert, 6, r.latency_ms);
        sqlite3_bind_int64(insert, 7, r.scanned_at);
        sqlite3_bind_text(insert, 8, r.details.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(raw, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(raw);
    return ok;
}

/// Sets the file's user_version, which the benchmarks use to mark a complete file.
inline void markComplete(const std::string& path, int version)
{
    sqlite3* raw = nullptr;
    if (sqlite3_open(path.c_str(), &raw) == SQLITE_OK)
        sqlite3_exec(raw, ("PRAGMA user_version=" + std::to_string(version) + ";").c_str(), nullptr,
                     nullptr, nullptr);
    sqlite3_close(raw);
}

/// The file's user_version; 0 when it cannot be read.
inline int userVersion(const std::string& path)
{
    sqlite3* db = nullptr;
    int version = 0;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_step(q) == SQLITE_ROW)
            version = sqlite3_column_int(q, 0);
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return version;
}

/// Drops a database file and its write-ahead log from the OS cache, for cold measurements.
inline void dropFileFromCache(const std::string& path)
{
    for (const char* suffix : {"", "-wal"}) {
        const int fd = ::open((path + suffix).c_str(), O_RDONLY);
        if (fd >= 0) {
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

/// Reads a whole file once so that warm measurements find it in the OS cache.
inline void readWholeFile(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return;
    static char buffer[1 << 20];
    while (std::fread(buffer, 1, sizeof buffer, f) == sizeof buffer) {
    }
    std::fclose(f);
}

}  // namespace storage_bench
