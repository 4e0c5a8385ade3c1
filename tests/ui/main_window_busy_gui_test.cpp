// Another program holds the database's write lock (a backup, a sqlite3 shell
// with an open transaction): the window shows each result as soon as it is
// probed, says in the status bar that it is not saved yet, and stops saying
// so once the lock is gone and the results are stored.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/text_format.h"
#include "tests/storage/storage_test_support.h"
#include "tests/ui/main_window_fixture.h"

using namespace uitest;

namespace {

class MainWindowBusyDatabase : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        holder = std::make_unique<storage_test::RawDb>(dir / "tellurivane.db");
    }
    void TearDown() override
    {
        holder->exec("ROLLBACK;");
        MainWindowFixture::TearDown();
    }

    void lock() { ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE;")) << holder->lastError(); }
    void release() { ASSERT_TRUE(holder->exec("ROLLBACK;")) << holder->lastError(); }
    /// The status bar says nothing more than that the window waits for the next pass.
    bool quiet() { return status(0) == tr("main.status_idle"); }

    std::unique_ptr<storage_test::RawDb> holder;
};

} // namespace

TEST_F(MainWindowBusyDatabase, ResultsShowAtOnceMarkedNotSavedUntilTheLockIsGone)
{
    targets->addTarget(target("alpha", {service("Ping", Protocol::ICMP, 0), service("Web", Protocol::TCP, 80)}));
    lock();
    const auto started = std::chrono::steady_clock::now();
    open();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(3)) << "the first pass waited for the lock";
    EXPECT_EQ(window->latest().size(), 2u);
    EXPECT_NE(cell("alpha", "Ping"), tr("common.not_available"));
    EXPECT_NE(status(0).Find(textformat::formatText("main.status_db_waiting", 2LL)), wxNOT_FOUND) << status(0);

    release();
    EXPECT_TRUE(testsupport::WaitFor([&] { return quiet(); }, std::chrono::seconds(5))) << status(0);
    EXPECT_EQ(holder->scalar("SELECT COUNT(*) FROM scan_results WHERE hostname = 'alpha'"), 2);
}

// Nothing to probe yet: the lock is still told, from the start.
TEST_F(MainWindowBusyDatabase, AnEmptyListStillSaysTheDatabaseIsBusy)
{
    lock();
    open();
    EXPECT_NE(status(0).Find(tr("main.status_db_busy")), wxNOT_FOUND) << status(0);
    release();
    EXPECT_TRUE(testsupport::WaitFor([&] { return status(0).Find(tr("main.status_db_busy")) == wxNOT_FOUND; },
                                     std::chrono::seconds(5)))
        << status(0);
}
