#pragma once
// The database file and the files SQLite keeps beside it (-wal, -shm): who
// may read them, and whether this process may write them.
#include <string>
#include <vector>

namespace databasefiles {

/// The database file and its side files, in that order.
std::vector<std::string> allFiles(const std::string& databasePath);

/// Creates an absent database file empty with mode 0600. SQLite gives the
/// side files it makes later the mode of the database file, so they stay
/// private too. An existing file is left alone.
void createPrivately(const std::string& databasePath);

/// Takes the group's and others' rights off the database file and its side
/// files where they have any (never following a link, only files of this
/// user), and logs each file it changed. Returns how many it changed.
int makePrivate(const std::string& databasePath);

/// False when the file exists but this process may not write it or make its
/// side files beside it (a read-only file system, a file or directory
/// without write permission). True for a file that does not exist yet.
bool writable(const std::string& databasePath);

/// A URI that opens the file read-only and tells SQLite that nothing can
/// change it, so that it needs no side files; for a file on a read-only
/// file system that has no write-ahead log waiting.
std::string immutableUri(const std::string& databasePath);

/// True when the file's write-ahead log exists and holds something.
bool hasPendingLog(const std::string& databasePath);

} // namespace databasefiles
