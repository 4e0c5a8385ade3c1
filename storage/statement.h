#pragma once
// One prepared SQLite statement, finalized when it goes out of scope.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class Statement {
public:
    /// Prepares sql on db; ok() tells whether that worked (a null db never does).
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }

    // Parameters count from 1, as in SQLite. Text is copied at bind time.
    void bind(int index, std::int32_t value);
    void bind(int index, std::int64_t value);
    void bind(int index, std::string_view value);
    void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
    void bind(int index, const char* value) { bind(index, std::string_view(value)); }
    void bind(int index, std::nullptr_t);
    /// NULL when empty.
    void bind(int index, std::optional<std::int64_t> value);

    /// Steps once; true when a row is ready to be read.
    bool step();
    /// The last step ran the statement to completion (SQLite's done code).
    bool done() const { return lastCode_ == kDone; }
    /// Steps once and tells whether the statement ran to completion.
    bool execute() { step(); return done(); }
    /// Rewinds the statement for another run; bound values stay until bound again.
    void reset();

    // Column readers; NULL reads as 0 or as empty text.
    std::int32_t columnInt(int column) const;
    std::int64_t columnInt64(int column) const;
    std::string columnText(int column) const;
    bool columnIsNull(int column) const;

private:
    static constexpr int kDone = 101;  // SQLITE_DONE, without pulling sqlite3.h into every user

    sqlite3_stmt* stmt_ = nullptr;
    int lastCode_ = 0;
};
