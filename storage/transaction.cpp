#include "storage/transaction.h"

#include <sqlite3.h>

Transaction::~Transaction() noexcept
{
    rollback();
}

bool Transaction::begin()
{
    active_ = run("BEGIN IMMEDIATE;");
    return active_;
}

bool Transaction::commit()
{
    if (!active_)
        return false;
    if (!run("COMMIT;"))
        return false;
    active_ = false;
    return true;
}

void Transaction::rollback() noexcept
{
    if (!active_)
        return;
    active_ = false;
    // A failed commit may already have ended the transaction; the error that
    // follows ("no transaction is active") is harmless.
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
}

bool Transaction::run(const char* sql)
{
    return db_ != nullptr &&
           sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}
