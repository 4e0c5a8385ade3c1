/*
 * Wraps one SQLite prepared statement: the constructor prepares it, bind calls set parameters,
 * step runs it and keeps SQLite's result code, and the column readers read the current row. done()
 * compares that kept code with the header's kDone, so a caller binds, steps until step() returns
 * false, then checks done(). reset() rewinds the statement for another run.
 */
#include "storage/statement.h"

#include <sqlite3.h>

// The header keeps its own copy of the done code; this stops the build if the two ever differ.
static_assert(SQLITE_DONE == 101, "Statement::kDone must match SQLITE_DONE");

Statement::Statement(sqlite3* db, std::string_view sql)
{
    if (db == nullptr)
        return;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
        // Leaves stmt_ null, so ok() is false and every later step() reports misuse.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

void Statement::bind(int index, std::int32_t value)
{
    sqlite3_bind_int(stmt_, index, value);
}

void Statement::bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(stmt_, index, value);
}

void Statement::bind(int index, std::string_view value)
{
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int index, std::nullptr_t)
{
    sqlite3_bind_null(stmt_, index);
}

void Statement::bind(int index, std::optional<std::int64_t> value)
{
    if (value)
        bind(index, *value);
    else
        bind(index, nullptr);
}

bool Statement::step()
{
    // A statement that never prepared records SQLITE_MISUSE, so done() and execute() both report
    // failure.
    if (stmt_ == nullptr) {
        lastCode_ = SQLITE_MISUSE;
        return false;
    }
    lastCode_ = sqlite3_step(stmt_);
    return lastCode_ == SQLITE_ROW;
}

void Statement::reset()
{
    // Its result repeats the last step's error, which that step already reported.
    sqlite3_reset(stmt_);
    // Clearing the code makes done() false until the next step.
    lastCode_ = 0;
}

std::int32_t Statement::columnInt(int column) const
{
    return sqlite3_column_int(stmt_, column);
}

std::int64_t Statement::columnInt64(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::columnText(int column) const
{
    const auto* text = sqlite3_column_text(stmt_, column);
    // A NULL column gives a null pointer, read as empty text.
    if (text == nullptr)
        return {};
    // The length comes from sqlite3_column_bytes, read after the text, so bytes after an embedded
    // NUL are kept.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::columnIsNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
