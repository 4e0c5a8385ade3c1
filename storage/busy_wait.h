#pragma once
// A connection's busy timeout changed for one scope: the writer's saves and
// maintenance steps wait only briefly for another connection's write lock
// (what they could not do is kept or tried again), while every other use of
// the connection keeps the longer wait.
#include <sqlite3.h>

class BusyWait {
public:
    BusyWait(sqlite3* db, int milliseconds, int restoreMilliseconds) : db_(db), restore_(restoreMilliseconds)
    {
        if (db_ != nullptr)
            sqlite3_busy_timeout(db_, milliseconds);
    }
    ~BusyWait()
    {
        if (db_ != nullptr)
            sqlite3_busy_timeout(db_, restore_);
    }
    BusyWait(const BusyWait&) = delete;
    BusyWait& operator=(const BusyWait&) = delete;

    /// True when the connection's last failure was another connection's lock.
    static bool lockedOut(sqlite3* db) { return db != nullptr && sqlite3_errcode(db) == SQLITE_BUSY; }

private:
    sqlite3* db_;
    int restore_;
};
