#pragma once
// The outage bookkeeping of one result, run inside the transaction that
// records the result, so that results and outages never disagree after a
// crash. The open outage of a service is read from the file, not from
// memory: one left open by a stop or a crash is closed by the next
// available result, and another program writing to the file is seen too.
//
// A result inside a maintenance window never opens an outage (planned
// downtime is not one); while one is open it still counts, and an available
// one closes it, as the service was down before the window began.
#include <optional>

#include "model/scan_result.h"
#include "storage/statement.h"

struct sqlite3;

class OutageWrites {
public:
    explicit OutageWrites(sqlite3* db) : db_(db) {}

    /// Updates the outages for one result; nullptr when that completed, else
    /// the name of the step that failed.
    const char* write(const ScanResult& result);

private:
    Statement& prepared(std::optional<Statement>& statement, const char* sql);
    static bool run(Statement& statement);

    sqlite3* db_;
    std::optional<Statement> close_;
    std::optional<Statement> extend_;
    std::optional<Statement> open_;
};
