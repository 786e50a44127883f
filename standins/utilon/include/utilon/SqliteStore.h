#pragma once
// Opening a SQLite store that the program rebuilds when it is damaged: a
// store cut short or overwritten would otherwise fail at every start, and
// every write to it would be lost. Shared by the stores of the stand-ins.

#include <string>

struct sqlite3;

namespace utilon {

// Opens the store file (a native UTF-8 path; created mode 0600 when missing)
// with the sqlite3_open_v2 flags, runs setup (pragmas and schema) and checks
// the file. One that is no database, fails the check, or has a table of the
// setup's without all of its columns, or with a column of its own that may not
// be left empty and has no default (a store of another version: our rows
// cannot go in), is moved aside as "<file>.damaged-<seconds since 1970>", with
// its journal files removed, the move is logged, and a fresh store takes its
// place. A store another connection holds (another process opening it at the
// same moment) is waited for, a few seconds. Null when no store can be
// had (the folder is missing or not writable); the reason is logged.
sqlite3* OpenSqliteStore(const std::string& file, int flags, const char* setup);

}  // namespace utilon
