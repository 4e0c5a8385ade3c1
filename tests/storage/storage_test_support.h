/*
 * TempDir makes a unique directory under /tmp and removes it, with everything in it, when
 * destroyed. RawDb holds its own sqlite3 connection to a file. It reports failures to gtest as
 * non-fatal failures instead of throwing, and turns query results into strings for comparison.
 * fileBytes reads a whole file as bytes, and makeResult fills a ScanResult whose protocol is
 * always TCP and whose port is always 80.
 */
#pragma once
// Helpers for the storage tests: a temporary directory, a capture of the log,
// a raw SQLite connection to look at a file from outside, and result records.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/scan_result.h"
#include "tests/support/log_capture.h"

namespace storage_test {

using testsupport::LogCapture;

class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/tv_storage_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~TempDir()
    {
        std::error_code ignored;
        // The error_code overload keeps remove_all from throwing out of the destructor, for
        // example when a test already removed the directory.
        std::filesystem::remove_all(path_, ignored);
    }
    // Copying is deleted so two objects never remove the same directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

/// A second, plain connection to a database file, to set up or inspect it
/// independently of DatabaseManager.
class RawDb {
public:
    explicit RawDb(const std::string& path)
    {
        // A failed open only records a test failure. db_ may still hold a handle then, and the
        // destructor closes it.
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
            ADD_FAILURE() << "raw open failed: " << sqlite3_errmsg(db_);
    }
    // sqlite3_close_v2 on a null handle does nothing.
    ~RawDb() { sqlite3_close_v2(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* handle() const { return db_; }

    bool exec(const std::string& sql)
    {
        char* message = nullptr;
        const bool ok = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
        // Only a failed exec overwrites lastError_, so after a success it still holds the previous
        // message. The message is empty when SQLite gave none.
        if (!ok)
            lastError_ = message ? message : "";
        sqlite3_free(message);
        return ok;
    }

    /// Every row of a query, each column as text ("NULL" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql)
    {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(db_) << " in " << sql;
            return out;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* text = sqlite3_column_text(stmt, c);
                // sqlite3_column_text returns null for SQL NULL, hence the literal "NULL". Numbers
                // arrive as their text form.
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return out;
    }

    std::string text(const std::string& sql)
    {
        auto r = rows(sql);
        // Both a query with no rows and a row with no columns give "<no row>".
        return r.empty() || r[0].empty() ? std::string("<no row>") : r[0][0];
    }

    // std::stoll throws std::invalid_argument when the first cell does not start with a number.
    // That includes "<no row>" and "NULL", and the exception fails the test.
    long long scalar(const std::string& sql) { return std::stoll(text(sql)); }

    const std::string& lastError() const { return lastError_; }

private:
    sqlite3* db_ = nullptr;
    std::string lastError_;
};

inline std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, because the iterator over a failed
    // stream already equals the end iterator.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline ScanResult makeResult(std::string host, std::string svc, ProbeStatus status,
                             std::int64_t latency, std::int64_t at, std::string details = {})
{
    ScanResult r;
    r.hostname = std::move(host);
    r.svc_name = std::move(svc);
    r.protocol = Protocol::TCP;
    r.port = 80;
    r.status = status;
    r.latency_ms = latency;
    r.scanned_at = at;
    r.details = std::move(details);
    return r;
}

}  // namespace storage_test
