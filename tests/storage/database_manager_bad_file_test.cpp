// Files the program may meet that it cannot use: not a database, damaged,
// read-only, locked by another process. Every operation must fail with the
// SQLite message in the log, nothing may crash, and the file keeps its bytes.
#include "storage/database_manager.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "storage_test_support.h"

using namespace storage_test;

namespace {

// Start-up followed by one use of every operation; returns the logged messages.
std::vector<std::string> startAndUse(const std::string& path)
{
    LogCapture log;
    DatabaseManager db;
    db.setBusyTimeout(20);  // a locked file fails after this wait, not after the usual seconds
    // The operations below also run when open fails, so every one of them is exercised against a
    // manager whose file could not be opened.
    if (db.open(path)) {
        db.initSchema();
        db.seedDefaultServices();
    }
    db.loadServices();
    db.loadTargets();
    Target target;
    target.hostname = "new";
    target.services.emplace_back("Ping", Protocol::ICMP, 0);
    db.saveTarget(target);
    // These calls name "h", the target writeGoodDatabase stores, so on a usable file they would
    // change existing rows.
    db.updateTarget("h", target);
    db.addService(Service("X", Protocol::TCP, 9));
    db.removeService(Service("X", Protocol::TCP, 9));
    db.removeTarget("h");
    db.saveScanResult(makeResult("h", "Ping", ProbeStatus::Available, 3, 5000));
    db.loadHostUptime("h", 0);
    db.loadHostUptime("h", 1);
    db.loadServiceStats("h", "Ping", 0);
    db.loadServiceStats("h", "Ping", 1);
    db.loadRecentScanResults("h", "Ping", 60);
    db.loadLatestScanResults();
    db.close();
    return log.messages();
}

// A plain substring search over all messages at every log level, so the SQLite text only has to
// appear somewhere.
bool anyErrorQuotes(const std::vector<std::string>& messages, const std::string& sqliteMessage)
{
    for (const auto& m : messages)
        if (m.find(sqliteMessage) != std::string::npos)
            return true;
    return false;
}

// A healthy file with a target and a result, closed cleanly (no -wal left).
void writeGoodDatabase(const std::string& path)
{
    DatabaseManager db;
    // ASSERT_* inside a void helper ends only the helper; the calling test carries on and then
    // fails on whatever file it finds.
    ASSERT_TRUE(db.open(path));
    ASSERT_TRUE(db.initSchema());
    ASSERT_TRUE(db.seedDefaultServices());
    Target target;
    target.hostname = "h";
    target.services.emplace_back("Ping", Protocol::ICMP, 0);
    ASSERT_TRUE(db.saveTarget(target));
    ASSERT_TRUE(db.saveScanResult(makeResult("h", "Ping", ProbeStatus::Available, 3, 1000)));
}

void overwrite(const std::string& path, std::streamoff offset, const std::string& bytes)
{
    // Opening for both input and output keeps the existing bytes and replaces only the given
    // range. A stream opened for output alone would truncate the file.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct BadFileCase {
    const char* name;
    // make builds the file at path, and sqliteMessage is the text that must appear in some logged
    // message.
    void (*make)(const std::string& path);
    const char* sqliteMessage;
    // PrintTo gives gtest the case name instead of the struct's raw bytes.
    friend void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }
};

class BadFile : public testing::TestWithParam<BadFileCase> {};

}  // namespace

TEST_P(BadFile, EveryOperationFailsLoggedAndFileUntouched)
{
    const auto& c = GetParam();
    TempDir dir;
    const auto path = dir.file("tellurivane.db");
    c.make(path);
    // The bytes are captured after make, so the comparison covers only what the program itself did
    // to the file.
    const std::string before = fileBytes(path);

    const auto messages = startAndUse(path);

    EXPECT_TRUE(anyErrorQuotes(messages, c.sqliteMessage)) << testing::PrintToString(messages);
    EXPECT_TRUE(fileBytes(path) == before) << "the file was changed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFile,
    testing::Values(
        BadFileCase{"NotADatabase",
                    [](const std::string& path) {
                        // A text file that can be read but does not start with the header SQLite
                        // expects.
                        std::ofstream(path) << std::string(3000, 'x') << "\nsome notes\n";
                    },
                    "file is not a database"},
        BadFileCase{"DamagedSchemaPage",
                    [](const std::string& path) {
                        writeGoodDatabase(path);
                        // The 200 bytes after SQLite's 100-byte file header sit on page 1, where
                        // the schema table is kept, so the schema can no longer be read.
                        overwrite(path, 100, std::string(200, '\xff'));
                    },
                    "database disk image is malformed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BadFile, DamagedHistoryPageFailsOnlyWhatTouchesIt)
{
    TempDir dir;
    const auto path = dir.file("tellurivane.db");
    writeGoodDatabase(path);
    long long root = 0;
    {
        RawDb raw(path);
        // rootpage is the 1-based number of the page holding the root of the table's b-tree.
        root = raw.scalar("SELECT rootpage FROM sqlite_master WHERE name = 'scan_results'");
    }
    // (root - 1) * 4096 is the first byte of that page, assuming 4096-byte pages. For example,
    // root 3 gives offset 8192.
    overwrite(path, (root - 1) * 4096, std::string(1, '\x7f'));  // not a page type

    LogCapture log;
    DatabaseManager db;
    ASSERT_TRUE(db.open(path));
    // Only the scan_results root page is damaged, so start-up is expected to succeed.
    EXPECT_TRUE(db.initSchema());
    EXPECT_FALSE(db.saveScanResult(makeResult("h", "Ping", ProbeStatus::Available, 3, 5000)));
    EXPECT_TRUE(log.has("[ERROR]", "Save scan result (history insert) failed: database disk "
                                   "image is malformed"));
    EXPECT_EQ(db.loadTargets().size(), 1u);  // other tables stay usable
    EXPECT_EQ(db.loadLatestScanResults().size(), 1u);
}

namespace {

// Runs startAndUse in a child process that may not write the file (dropping
// root, which would ignore the file mode); returns the child's messages and
// whether it ended normally.
std::pair<bool, std::vector<std::string>> startAndUseWithoutWriteAccess(const std::string& path)
{
    int fds[2];
    // If the pipe cannot be made, the result reports an abnormal end with no messages, so the test
    // fails on normalExit.
    if (pipe(fds) != 0)
        return {false, {}};
    const pid_t pid = fork();
    if (pid == 0) {
        // Each process closes the pipe end it does not use. The parent's read loop only ends once
        // every write end is closed, the parent's included.
        close(fds[0]);
        // setgroups runs first while the process still has the privilege to call it, and setgid
        // comes before setuid because a process that has dropped root can no longer change its
        // group. Exit code 3 marks a failed drop.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                               setuid(65534) != 0))
            _exit(3);
        std::string out;
        for (const auto& m : startAndUse(path))
            out += m + "\n";
        const char* p = out.data();
        std::size_t left = out.size();
        // write may accept fewer bytes than asked, so the loop keeps going until everything is
        // sent.
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0)
                _exit(4);
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        // _exit skips the atexit handlers and static destructors the child inherited from the test
        // process.
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // read returns 0 only once the child has closed its end, so all of its output is collected
    // before waitpid.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<std::string> messages;
    // The text is split at each newline, and the child ends every message with one, so no message
    // is lost.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        messages.push_back(text.substr(start, end - start));
    // Exit codes 3 and 4, and any death by signal, count as an abnormal end.
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, messages};
}

}  // namespace

struct ReadOnlyCase {
    const char* name;
    mode_t dirMode;  // 0755: no side files can be made; 0777: they can
    friend void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }
};

class ReadOnlyFile : public testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyFile, WritesFailReadsAnswerFileUntouched)
{
    TempDir dir;
    const auto path = dir.file("tellurivane.db");
    writeGoodDatabase(path);
    // With the file at 0444, the child, which does not run as root, cannot write it. The directory
    // mode decides whether SQLite can create its side files there.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), GetParam().dirMode), 0);
    const std::string before = fileBytes(path);

    const auto [normalExit, messages] = startAndUseWithoutWriteAccess(path);

    EXPECT_TRUE(normalExit);
    // Either SQLite message is accepted, because these cases may surface as a failure to open or
    // as a refused write.
    EXPECT_TRUE(anyErrorQuotes(messages, "readonly database") ||
                anyErrorQuotes(messages, "unable to open database file"))
        << testing::PrintToString(messages);
    EXPECT_TRUE(fileBytes(path) == before) << "the file was changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyFile,
                         testing::Values(ReadOnlyCase{"InReadOnlyDirectory", 0755},
                                         ReadOnlyCase{"InWritableDirectory", 0777}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// Another process that holds a lock on the file until told to let go.
class LockingProcess {
public:
    LockingProcess(const std::string& path, const char* lockSql)
    {
        // If a pipe cannot be made, pid_ stays 0 and locked_ stays false, so locked() reports
        // failure and release() does nothing.
        if (pipe(ready_) != 0 || pipe(release_) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready_[0]);
            close(release_[1]);
            sqlite3* db = nullptr;
            // The lock is taken by a separate process with its own SQLite connection, as another
            // running program would take it.
            if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
                sqlite3_exec(db, lockSql, nullptr, nullptr, nullptr) != SQLITE_OK)
                _exit(5);
            char c = 'L';
            // Tells the parent the lock is held. If the child exits first instead, the parent's
            // read returns 0 and locked_ stays false.
            if (write(ready_[1], &c, 1) != 1)
                _exit(6);
            (void)read(release_[0], &c, 1);  // returns when the parent closes its end
            // ROLLBACK ends the lock's transaction without changes, so the file keeps its bytes.
            sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            _exit(0);
        }
        close(ready_[1]);
        close(release_[0]);
        char c = 0;
        locked_ = read(ready_[0], &c, 1) == 1;
    }
    // Releasing in the destructor means a failed assertion never leaves the child holding the lock
    // or blocked on its read.
    ~LockingProcess() { release(); }

    bool locked() const { return locked_; }

    /// Lets the lock go; true when the process ended normally.
    bool release()
    {
        // pid_ is 0 after a release or a failed setup, and -1 if fork failed. A second call
        // therefore returns false without waiting.
        if (pid_ <= 0)
            return false;
        // Closing the write end makes the child's blocked read return 0, which lets it roll back
        // and exit.
        close(release_[1]);
        close(ready_[0]);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    int ready_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    pid_t pid_ = 0;
    bool locked_ = false;
};

struct LockCase {
    const char* name;
    const char* journalMode;  // of the file before the other process locks it
    const char* lockSql;
    friend void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }
};

class LockedFile : public testing::TestWithParam<LockCase> {};

}  // namespace

TEST_P(LockedFile, OperationsFailAfterTheBusyTimeoutAndFileUntouched)
{
    const auto& c = GetParam();
    TempDir dir;
    const auto path = dir.file("tellurivane.db");
    writeGoodDatabase(path);
    {
        RawDb raw(path);
        // The journal mode is set before the other process locks the file. RawDb closes at the end
        // of the block, so this test's connection holds nothing during the run.
        ASSERT_TRUE(raw.exec(std::string("PRAGMA journal_mode=") + c.journalMode + ";"));
    }
    const std::string before = fileBytes(path);

    LockingProcess other(path, c.lockSql);
    ASSERT_TRUE(other.locked());
    const auto messages = startAndUse(path);
    // The lock is released before the checks, so RawDb below can read the file.
    EXPECT_TRUE(other.release());

    EXPECT_TRUE(anyErrorQuotes(messages, "Save scan result could not begin transaction: "
                                         "database is locked"))
        << testing::PrintToString(messages);
    EXPECT_TRUE(fileBytes(path) == before) << "the file was changed";
    RawDb raw(path);
    // The single result stored by writeGoodDatabase is still the only row, so none of the
    // attempted saves got through.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM scan_results"), 1);
    // integrity_check answers with the single row "ok" only when it finds no damage.
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockedFile,
    testing::Values(
        // A file in rollback-journal mode, held exclusively: nothing can even be read.
        LockCase{"ExclusiveRollbackJournal", "DELETE", "BEGIN EXCLUSIVE;"},
        // The program's own WAL file with another writer: reads work, writes fail.
        LockCase{"WalWriter", "WAL", "BEGIN IMMEDIATE;"}),
    [](const auto& info) { return std::string(info.param.name); });
