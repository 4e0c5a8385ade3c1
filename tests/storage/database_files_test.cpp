// Who may read the database, and what the program does with a file it may
// not write: the file and its side files are private to their owner, and a
// database on a read-only file system is read as it is.
#include "storage/database_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "storage/database_manager.h"
#include "storage_test_support.h"
#include "tests/support/read_only_mount.h"

using namespace storage_test;

namespace {

unsigned modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A file as a running program leaves it: the log and shared memory beside it.
void writeWithSideFiles(DatabaseManager& db, const std::string& path)
{
    ASSERT_TRUE(db.open(path));
    ASSERT_TRUE(db.initSchema());
    ASSERT_TRUE(db.saveScanResult(makeResult("h", "Ping", ProbeStatus::Available, 3, 1000)));
}

}  // namespace

TEST(DatabaseFiles, NewFileAndItsSideFilesArePrivate)
{
    TempDir dir;
    const auto path = dir.file("tellurivane.db");
    const mode_t oldMask = ::umask(022);  // the usual one, which leaves files readable by all
    DatabaseManager db;
    writeWithSideFiles(db, path);
    ::umask(oldMask);
    for (const std::string& file : databasefiles::allFiles(path)) {
        SCOPED_TRACE(file);
        EXPECT_EQ(modeOf(file), 0600u);
    }
}

TEST(DatabaseFiles, FilesOpenToOthersAreNarrowedAndLogged)
{
    TempDir dir;
    const auto path = dir.file("tellurivane.db");
    DatabaseManager running;
    writeWithSideFiles(running, path);  // keeps -wal and -shm while open
    for (const std::string& file : databasefiles::allFiles(path))
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(::chmod((path + "-shm").c_str(), 0600), 0);

    LogCapture log;
    EXPECT_EQ(databasefiles::makePrivate(path), 2);
    for (const std::string& file : databasefiles::allFiles(path))
        EXPECT_EQ(modeOf(file), 0600u) << file;
    EXPECT_TRUE(log.has("[INFO]", "'" + path + "' could be read by other users (mode 0644); now 0600"));
    EXPECT_TRUE(log.has("[INFO]", "'" + path + "-wal' could be read by other users (mode 0644); now 0600"));
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(databasefiles::makePrivate(path), 0) << "nothing more to do";
}

TEST(DatabaseFiles, ALinkInThePlaceOfTheDatabaseIsNotFollowed)
{
    TempDir dir;
    const auto victim = dir.file("victim");
    std::ofstream(victim) << "someone's file";
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(victim.c_str(), dir.file("tellurivane.db").c_str()), 0);
    EXPECT_EQ(databasefiles::makePrivate(dir.file("tellurivane.db")), 0);
    EXPECT_EQ(modeOf(victim), 0644u);
}

// A home on a read-only file system: the file holds hosts and results, and
// the program must show them, write nothing and say why.
TEST(DatabaseReadOnlyMount, HostsAndResultsAreReadNothingIsWritten)
{
    if (const std::string why = testsupport::ReadOnlyMount::unavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    for (const bool logLeftBehind : {false, true}) {
        SCOPED_TRACE(logLeftBehind ? "with a write-ahead log left by a crash" : "closed cleanly");
        TempDir dir;
        const auto source = dir.file("tellurivane.db");
        auto writer = std::make_unique<DatabaseManager>();
        writeWithSideFiles(*writer, source);
        for (const char* host : {"alpha", "beta"}) {
            Target target;
            target.hostname = host;
            target.services.emplace_back("Ping", Protocol::ICMP, 0);
            ASSERT_TRUE(writer->saveTarget(target));
            ASSERT_TRUE(writer->saveScanResult(makeResult(host, "Ping", ProbeStatus::Available, 3, 2000)));
        }
        if (!logLeftBehind)
            writer.reset();  // the last connection removes -wal and -shm
        const std::string before = fileBytes(source);

        testsupport::ReadOnlyMount mount(dir.path());
        const auto path = mount.file("tellurivane.db");
        LogCapture log;
        {
            DatabaseManager db;
            ASSERT_TRUE(db.open(path)) << testing::PrintToString(log.lines());
            EXPECT_FALSE(db.initSchema());
            EXPECT_EQ(db.readOnlyReason(), DatabaseManager::ReadOnlyReason::FileNotWritable);
            const auto targets = db.loadTargets();
            ASSERT_EQ(targets.size(), 2u);
            EXPECT_EQ(targets[0].hostname, "alpha");
            EXPECT_EQ(targets[1].hostname, "beta");
            EXPECT_EQ(db.loadLatestScanResults().size(), 3u);
            EXPECT_FALSE(db.seedDefaultServices());
            EXPECT_EQ(db.saveScanResults({makeResult("alpha", "Ping", ProbeStatus::Timeout, -1, 3000)}),
                      std::vector<bool>{false});
            EXPECT_EQ(db.saveScanResults({makeResult("alpha", "Ping", ProbeStatus::Timeout, -1, 3001)}),
                      std::vector<bool>{false});
        }
        EXPECT_TRUE(log.has("[WARN]", "Database '" + path + "' cannot be written: it is read as it is and nothing "
                                      "is saved"));
        EXPECT_EQ(log.count("Results are not saved"), 1) << "said once, not for every pass";
        EXPECT_EQ(log.count("[ERROR]"), 0) << testing::PrintToString(log.lines());
        EXPECT_TRUE(fileBytes(source) == before);
    }
}
