#pragma once
// An explicit SQLite transaction that is rolled back unless it was committed.
struct sqlite3;

class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) {}
    ~Transaction() noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    /// Runs "BEGIN IMMEDIATE;" so the write lock is held from the start.
    bool begin();
    /// Runs "COMMIT;"; on failure the transaction stays open for the rollback.
    bool commit();
    /// Runs "ROLLBACK;" now, ignoring its outcome.
    void rollback() noexcept;

private:
    bool run(const char* sql);

    sqlite3* db_;
    bool active_ = false;
};
