/*
 * Checks the Statement wrapper against an in-memory SQLite database. Values bound by type come
 * back unchanged. A statement whose prepare failed can still be bound, stepped and executed
 * without effect. A failed step is not reported as done. A reset runs the statement again and
 * keeps the earlier bindings.
 */
#include "storage/statement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>

namespace {

struct MemoryDb {
    MemoryDb() { sqlite3_open(":memory:", &db); }
    // sqlite3_close returns SQLITE_BUSY while a prepared statement is still unfinalized, so this
    // expectation catches a Statement that kept its handle. Each test therefore declares its
    // statements after the MemoryDb, so they are destroyed first.
    ~MemoryDb() { EXPECT_EQ(sqlite3_close(db), SQLITE_OK) << "a statement was not finalized"; }
    sqlite3* db = nullptr;
};

}  // namespace

TEST(Statement, BoundValuesComeBackUnchanged)
{
    MemoryDb m;
    {
        Statement create(m.db, "CREATE TABLE t (i, l, s, n, o, e)");
        ASSERT_TRUE(create.execute());
    }
    // The length constructor keeps the embedded NUL and the quote. The round trip then shows that
    // text is bound by length, not as a C string, and is not spliced into the SQL.
    const std::string withNul("a\0b'c", 5);
    {
        Statement insert(m.db, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)");
        ASSERT_TRUE(insert.ok());
        insert.bind(1, std::int32_t{-7});
        // The smallest 64-bit value would not survive being narrowed through a 32-bit int on the
        // way in or out.
        insert.bind(2, std::numeric_limits<std::int64_t>::min());
        insert.bind(3, withNul);
        // A nullptr and an empty optional both store NULL. A filled optional stores its value, and
        // 2^40 does not fit in 32 bits.
        insert.bind(4, nullptr);
        insert.bind(5, std::optional<std::int64_t>{});
        insert.bind(6, std::optional<std::int64_t>{1LL << 40});
        EXPECT_TRUE(insert.execute());
    }
    Statement select(m.db, "SELECT i, l, s, n, o, e FROM t");
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.columnInt(0), -7);
    EXPECT_EQ(select.columnInt64(1), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(select.columnText(2), withNul);
    EXPECT_TRUE(select.columnIsNull(3));
    // A NULL column read as text gives an empty string, and read as an integer gives zero.
    EXPECT_EQ(select.columnText(3), "");
    EXPECT_EQ(select.columnInt64(3), 0);
    EXPECT_TRUE(select.columnIsNull(4));
    EXPECT_EQ(select.columnInt64(5), 1LL << 40);
    // done stays false while a row is current. It turns true only after step has reported that no
    // rows are left.
    EXPECT_FALSE(select.done());
    EXPECT_FALSE(select.step());
    EXPECT_TRUE(select.done());
}

TEST(Statement, FailedPrepareIsHarmless)
{
    MemoryDb m;
    // Runs once with a syntax error on a real connection and once with a null connection. In both
    // cases ok is false and every later call fails quietly.
    for (sqlite3* db : {m.db, static_cast<sqlite3*>(nullptr)}) {
        Statement bad(db, "SELECT FROM nowhere");
        EXPECT_FALSE(bad.ok());
        bad.bind(1, std::int32_t{1});
        bad.bind(2, "text");
        EXPECT_FALSE(bad.step());
        // done is also false for a statement that never ran, so done alone does not mean success.
        EXPECT_FALSE(bad.done());
        EXPECT_FALSE(bad.execute());
    }
}

TEST(Statement, FailedStepIsNotDone)
{
    MemoryDb m;
    Statement create(m.db, "CREATE TABLE t (x NOT NULL)");
    ASSERT_TRUE(create.execute());
    Statement insert(m.db, "INSERT INTO t VALUES (?)");
    insert.bind(1, nullptr);
    EXPECT_FALSE(insert.execute());
    EXPECT_STREQ(sqlite3_errmsg(m.db), "NOT NULL constraint failed: t.x");
}

TEST(Statement, ResetRunsAgainWithKeptAndNewBindings)
{
    MemoryDb m;
    Statement create(m.db, "CREATE TABLE t (k NOT NULL, v NOT NULL)");
    ASSERT_TRUE(create.execute());
    Statement insert(m.db, "INSERT INTO t VALUES (?, ?)");
    insert.bind(1, "key");
    insert.bind(2, nullptr);
    EXPECT_FALSE(insert.execute());
    // A failed run does not spoil the next one; the first value is still bound.
    insert.reset();
    // A reset clears done. The binding of parameter 1 survives it, and only parameter 2 is bound
    // again.
    EXPECT_FALSE(insert.done());
    insert.bind(2, std::int32_t{1});
    EXPECT_TRUE(insert.execute());
    insert.reset();
    insert.bind(2, std::int32_t{2});
    EXPECT_TRUE(insert.execute());

    Statement select(m.db, "SELECT k || '=' || v FROM t ORDER BY v");
    // The first reset acts on a fresh statement. The second rewinds a statement that has already
    // stepped past its last row.
    for (int pass = 0; pass < 2; ++pass) {
        select.reset();
        ASSERT_TRUE(select.step());
        EXPECT_EQ(select.columnText(0), "key=1");
        ASSERT_TRUE(select.step());
        EXPECT_EQ(select.columnText(0), "key=2");
        EXPECT_FALSE(select.step());
    }
}
