/*
 * Checks Transaction's scoping on an in-memory database. A committed transaction keeps its work
 * and cannot commit twice. Leaving scope without a commit rolls back. A commit refused by a
 * deferred foreign key leaves the transaction open until the destructor rolls it back. A begin
 * inside another transaction fails without ending the outer one.
 */
#include "storage/transaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

struct MemoryDb {
    MemoryDb()
    {
        sqlite3_open(":memory:", &db);
        // Foreign keys are off by default in SQLite, and the deferred-constraint test needs them
        // on.
        sqlite3_exec(db, "CREATE TABLE t (x); PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr);
    }
    ~MemoryDb() { sqlite3_close(db); }
    int rows()
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM t", -1, &s, nullptr);
        sqlite3_step(s);
        const int n = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
        return n;
    }
    void insert() { sqlite3_exec(db, "INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr); }
    // sqlite3_get_autocommit returns zero while a transaction is open. This reads the connection's
    // own state instead of asking Transaction.
    bool inTransaction() { return sqlite3_get_autocommit(db) == 0; }
    sqlite3* db = nullptr;
};

}  // namespace

TEST(Transaction, CommittedWorkStays)
{
    MemoryDb m;
    {
        Transaction t(m.db);
        ASSERT_TRUE(t.begin());
        m.insert();
        EXPECT_TRUE(t.commit());
        EXPECT_FALSE(t.commit());  // nothing left to commit
    }
    EXPECT_EQ(m.rows(), 1);
    EXPECT_FALSE(m.inTransaction());
}

TEST(Transaction, LeavingScopeWithoutCommitRollsBack)
{
    MemoryDb m;
    {
        Transaction t(m.db);
        ASSERT_TRUE(t.begin());
        m.insert();
        EXPECT_TRUE(m.inTransaction());
    }
    EXPECT_EQ(m.rows(), 0);
    EXPECT_FALSE(m.inTransaction());
}

TEST(Transaction, FailedCommitIsRolledBack)
{
    MemoryDb m;
    // A deferred foreign key is checked only at COMMIT. The insert of 42 without a parent row
    // therefore succeeds, and the commit fails.
    sqlite3_exec(m.db,
                 "CREATE TABLE p (k PRIMARY KEY); CREATE TABLE c (k REFERENCES p(k) "
                 "DEFERRABLE INITIALLY DEFERRED);",
                 nullptr, nullptr, nullptr);
    {
        Transaction t(m.db);
        ASSERT_TRUE(t.begin());
        m.insert();
        sqlite3_exec(m.db, "INSERT INTO c VALUES (42)", nullptr, nullptr, nullptr);
        EXPECT_FALSE(t.commit());
        // SQLite leaves the transaction open when COMMIT fails on a deferred constraint, so the
        // destructor still has a rollback to do.
        EXPECT_TRUE(m.inTransaction());  // still open for the rollback
    }
    EXPECT_FALSE(m.inTransaction());
    EXPECT_EQ(m.rows(), 0);
}

TEST(Transaction, BeginInsideAnotherTransactionFailsAndTouchesNothing)
{
    MemoryDb m;
    Transaction outer(m.db);
    ASSERT_TRUE(outer.begin());
    m.insert();
    {
        Transaction inner(m.db);
        // SQLite does not nest BEGIN, so this begin fails. The inner destructor must then send no
        // ROLLBACK.
        EXPECT_FALSE(inner.begin());
    }  // must not roll back the outer one
    EXPECT_TRUE(m.inTransaction());
    EXPECT_TRUE(outer.commit());
    EXPECT_EQ(m.rows(), 1);
}
