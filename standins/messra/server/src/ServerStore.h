#pragma once
// The private server's stores: Prosody's SQL storage on a SQLite database in the server's folder, and the
// one-time move of a file store (older servers) into it.

#include <functional>
#include <string>
#include <vector>

namespace messra_server {

// Runs a program to its end with its output appended to a log; true on exit status 0.
using ToolRunner = std::function<bool(const std::vector<std::string>& args, const std::string& logPath)>;

// A Lua string literal of any bytes (names read from disk among them).
std::string LuaString(const std::string& text);

// Whether `file` opens as an intact SQLite database, its log included; false with the reason otherwise.
// Changes nothing: neither the file nor its log, nor anything beside them.
bool CheckDatabase(const std::string& file, std::string* error);

// Puts the database in WAL mode (kept in the file): a commit appends to the log instead of copying pages
// to a rollback journal first. Creates the file when missing.
bool UseWal(const std::string& file, std::string* error);

// Whether a file store (older servers) left data in `dataDir`.
bool HasFileStore(const std::string& dataDir);

// Copies every store a file store left in `dataDir` into `database` through prosody-migrator, building it
// beside the target and renaming it into place only once complete and checked, then moves the stores'
// files into `keepDir` (uploaded files stay where the upload service reads them). A failure leaves the
// file store and any existing database as they were. `note` gets a line for the server's log.
bool MigrateFileStore(const std::string& dir, const std::string& dataDir, const std::string& database,
                      const std::string& keepDir, const ToolRunner& run, std::string* note, std::string* error);

// Writes `bodies` as chat messages from `from` to `to` (JID nodes on `domain`) into both parties'
// archives in `database` as the server archives one (the stanza as sent, a random UUID for its id,
// its time in seconds), after what the archives hold, the last dated now, one a second before it.
// Prosody keeps archive sizes in memory: the server must not be running.
bool ArchiveChats(const std::string& database, const std::string& domain, const std::string& from,
                  const std::string& to, const std::vector<std::string>& bodies, std::string* error);

}  // namespace messra_server
