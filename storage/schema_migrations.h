#pragma once
// The layout of the database file as numbered steps. PRAGMA user_version
// holds the number of the last step a file has taken; a start runs the steps
// above it, all in one transaction (each step in a savepoint of its own), so
// a step that fails leaves the file exactly as it was. Step 1 brings any file
// made before versions were kept (the oldest layout the program reads, a new
// empty file, and everything in between) to one layout, checking what is
// there instead of relying on failures; later steps are plain SQL.
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

/// One step: takes a file from version - 1 to version.
struct SchemaStep {
    int version;
    const char* what;                            ///< for the log
    const char* sql;                             ///< run as one script; nullptr when run is given
    bool (*run)(sqlite3* db, std::string& error) = nullptr;  ///< a step that must look before it changes
};

class SchemaMigrations {
public:
    enum class Outcome {
        Current,   ///< nothing to do
        Upgraded,  ///< the steps ran and were committed
        Failed,    ///< rolled back: the file is as it was
        Busy,      ///< another connection holds a lock: nothing was read or changed; try again later
        Newer,     ///< made by a later version of the program: left alone
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        int from = 0;  ///< the file's version before
        int to = 0;    ///< its version after (from when nothing was committed)
        std::string error;
    };

    /// For a file opened read-only: columns of later steps that it lacks
    /// read as their defaults, for this connection only.
    static void showMissingColumns(sqlite3* db);
    /// The program's steps, in order.
    static const std::vector<SchemaStep>& programSteps();

    explicit SchemaMigrations(std::vector<SchemaStep> steps = programSteps()) : steps_(std::move(steps)) {}

    /// The version the last step leaves.
    int latest() const;
    /// The file's version; -1 when it cannot be read. A file without a
    /// version whose tables already hold every column of step 1 (made by the
    /// program just before versions were kept) counts as version 1.
    int fileVersion(sqlite3* db) const;
    /// Runs the steps above the file's version. Logs what it did, and on
    /// failure which step failed and that the file was left as it was.
    Result upgrade(sqlite3* db) const;

private:
    int userVersion(sqlite3* db) const;

    std::vector<SchemaStep> steps_;
};
