#pragma once
// A SQLite VFS that only reads: a check of the server's database through it writes no byte, makes no
// file and changes no time in the folder, whatever state a crash left there.

namespace messra_server {

// The registered name of the VFS, for sqlite3_open_v2 with SQLITE_OPEN_READONLY. It has no shared
// memory and takes no lock: set "PRAGMA locking_mode=EXCLUSIVE" before the first read, so SQLite keeps
// the log's index in its own memory, and only use it on a database nothing else writes meanwhile (the
// folder's lock keeps the server and its tools out). A log missing on disk reads as an empty one.
const char* ReadOnlyVfs();

}  // namespace messra_server
