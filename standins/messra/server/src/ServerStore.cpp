#include "ServerStore.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "OwnFile.h"
#include "ReadOnlyVfs.h"
#include "Xml.h"

namespace messra_server {
namespace {

namespace fs = std::filesystem;

// The file store's own encoding of host names in folder names ("%2e" for '.').
std::string Decode(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
      out += static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

// The store of a file the file store wrote, with the migrator's type suffix; empty for other files.
std::string StoreOfFile(const fs::path& file, const std::string& store) {
  const std::string ext = file.extension().string();
  if (ext == ".dat") return store + "-keyval";
  if (ext == ".list") return store + "-archive";
  return {};
}

// What a file store left in a data folder: the stores' folders and files by host folder (the uploaded
// files beside them are no store and stay), the stores by host as the migrator names them
// ("roster-keyval", "archive-archive", "muc_log-archive", ...), and the items its archives hold.
struct FileStore {
  std::map<std::string, std::vector<fs::path>> entries;
  std::map<std::string, std::set<std::string>> stores;
  long archivedItems = 0;
};

// Each archived item is one "item(...)" line.
long ItemLines(const fs::path& list) {
  long items = 0;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("item(", 0) == 0) ++items;
  return items;
}

FileStore FindFileStore(const std::string& dataDir) {
  FileStore found;
  std::error_code ec;
  for (const auto& host : fs::directory_iterator(dataDir, ec)) {
    const std::string folder = host.path().filename().string();
    if (!host.is_directory(ec) || folder.find("%2e") == std::string::npos) continue;  // hosts have dots
    std::error_code inner;
    for (const auto& entry : fs::directory_iterator(host.path(), inner)) {
      std::set<std::string> names;
      if (entry.is_directory(inner)) {
        for (const auto& file : fs::directory_iterator(entry.path(), inner)) {
          const std::string store = StoreOfFile(file.path(), Decode(entry.path().filename().string()));
          if (store.empty()) continue;
          names.insert(store);
          if (file.path().extension() == ".list") found.archivedItems += ItemLines(file.path());
        }
      } else if (const std::string store = StoreOfFile(entry.path(), Decode(entry.path().stem().string()));
                 !store.empty()) {
        names.insert(store);  // the host's own data (a pubsub service's nodes, a room service's list)
        if (entry.path().extension() == ".list") found.archivedItems += ItemLines(entry.path());
      }
      if (names.empty()) continue;
      found.entries[folder].push_back(entry.path());
      found.stores[Decode(folder)].insert(names.begin(), names.end());
    }
  }
  return found;
}

struct Db {
  sqlite3* db = nullptr;
  ~Db() { sqlite3_close(db); }
};

// SQLite opens a file it may not write read-only without a word, when asked for read and write: a
// server on it would refuse every message it has to store.
bool Open(const std::string& file, int flags, Db& db, std::string* error, const char* vfs = nullptr) {
  if (sqlite3_open_v2(file.c_str(), &db.db, flags, vfs) != SQLITE_OK) {
    *error = file + ": " + (db.db ? sqlite3_errmsg(db.db) : "cannot be opened");
    return false;
  }
  if ((flags & SQLITE_OPEN_READWRITE) && sqlite3_db_readonly(db.db, "main") == 1) {
    *error = file + " cannot be written (SQLite opens it read-only)";
    return false;
  }
  sqlite3_busy_timeout(db.db, 5000);
  return true;
}

// The first column of the first row of `sql` as text; false on an error, with SQLite's code in `code`.
bool Scalar(sqlite3* db, const char* sql, std::string* value, std::string* error, int* code = nullptr) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    *value = text ? reinterpret_cast<const char*>(text) : "";
  } else if (rc != SQLITE_DONE) {
    *error = sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  if (code) *code = rc;
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

}  // namespace

std::string LuaString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "\\%03u", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool CheckDatabase(const std::string& file, std::string* error) {
  // Read through a VFS that cannot write: any other connection, read-only ones too, writes the log's
  // shared index, and the last one to close folds the log into the file and deletes it, which would
  // lose the newest pages of a file found damaged. quick_check reads the file once; nothing is copied.
  Db db;
  if (!Open(file, SQLITE_OPEN_READONLY, db, error, ReadOnlyVfs())) return false;
  std::string verdict, why;
  int code = SQLITE_OK;
  // Without shared memory SQLite keeps the log's index in its own memory only in exclusive mode.
  if (Scalar(db.db, "PRAGMA locking_mode=EXCLUSIVE", &verdict, &why, &code) &&
      Scalar(db.db, "PRAGMA quick_check", &verdict, &why, &code) && verdict == "ok")
    return true;
  // Only what SQLite finds in the file says it is damaged; a file it cannot get at may be whole.
  const int primary = code & 0xff;
  if (!why.empty() && primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB)
    *error = file + " cannot be read or written (" + why + ")";
  else
    *error = file + " is not an intact SQLite database (" + (why.empty() ? verdict : why) + ")";
  return false;
}

bool UseWal(const std::string& file, std::string* error) {
  Db db;
  if (!Open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, db, error)) return false;
  std::string mode, why;
  if (!Scalar(db.db, "PRAGMA journal_mode=WAL", &mode, &why) || mode != "wal") {
    *error = file + ": WAL journal refused (" + (why.empty() ? mode : why) + ")";
    return false;
  }
  return true;
}

bool HasFileStore(const std::string& dataDir) { return !FindFileStore(dataDir).entries.empty(); }

bool MigrateFileStore(const std::string& dir, const std::string& dataDir, const std::string& database,
                      const std::string& keepDir, const ToolRunner& run, std::string* note, std::string* error) {
  const FileStore found = FindFileStore(dataDir);
  const long items = found.archivedItems;
  std::error_code ec;
  const std::string building = database + ".migrating";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(building + suffix, ec);
  if (!UseWal(building, error)) return false;
  const std::string config = dir + "/migrator.cfg.lua";
  {
    std::ostringstream cfg;
    cfg << "input {\n  type = \"internal\";\n  path = " << LuaString(dataDir) << ";\n  hosts = {\n";
    for (const auto& [host, names] : found.stores) {
      cfg << "    [" << LuaString(host) << "] = {";
      for (const auto& n : names) cfg << " " << LuaString(n) << ",";
      cfg << " };\n";
    }
    cfg << "  };\n}\noutput {\n  type = \"sql\";\n  driver = \"SQLite3\";\n  database = " << LuaString(building)
        << ";\n}\n";
    if (!WriteOwnFile(config, cfg.str(), error)) return false;
  }
  const std::string log = dir + "/migration.log";
  // --root: we run as root and the data stay ours, not the system's prosody user's.
  if (!run({"prosody-migrator", "--root", "--config", config, "input", "output"}, log)) {
    *error = "prosody-migrator could not move the file store into " + database + " (see " + log +
             "); the file store is left as it was";
    return false;
  }
  {
    Db db;
    std::string count;
    if (!Open(building, SQLITE_OPEN_READWRITE, db, error) ||
        !Scalar(db.db, "SELECT COUNT(*) FROM prosodyarchive", &count, error))
      return false;
    if (std::stol(count) != items) {
      *error = "the migrated database holds " + count + " archived items of the file store's " +
               std::to_string(items) + " (see " + log + "); the file store is left as it was";
      return false;
    }
  }  // closing checkpoints the log into the database
  if (!CheckDatabase(building, error)) return false;
  fs::rename(building, database, ec);
  if (ec) {
    *error = "cannot put the migrated database in place: " + ec.message();
    return false;
  }
  std::size_t moved = 0;
  for (const auto& [folder, paths] : found.entries)
    for (const auto& path : paths) {
      std::error_code one;
      const fs::path kept = fs::path(keepDir) / folder / path.filename();
      fs::create_directories(kept.parent_path(), one);
      fs::rename(path, kept, one);
      if (one) ec = one;
      else ++moved;
    }
  *note = "moved the file store (" + std::to_string(found.entries.size()) + " hosts, " +
          std::to_string(moved) + " stores, " + std::to_string(items) +
          " archived items) into " + database + "; its old files are in " + keepDir;
  if (ec) *note += " (not all could be moved: " + ec.message() + ")";
  return true;
}

namespace {

// A version 4 UUID, as Prosody names archived items.
std::string Uuid(std::mt19937_64& random) {
  const std::uint64_t hi = (random() & ~0xf000ULL) | 0x4000ULL;
  const std::uint64_t lo = (random() & ~(3ULL << 62)) | (2ULL << 62);
  char text[40];
  std::snprintf(text, sizeof text, "%08llx-%04llx-%04llx-%04llx-%012llx", static_cast<unsigned long long>(hi >> 32),
                static_cast<unsigned long long>((hi >> 16) & 0xffff), static_cast<unsigned long long>(hi & 0xffff),
                static_cast<unsigned long long>(lo >> 48), static_cast<unsigned long long>(lo & 0xffffffffffffULL));
  return text;
}

}  // namespace

bool ArchiveChats(const std::string& database, const std::string& domain, const std::string& from,
                  const std::string& to, const std::vector<std::string>& bodies, std::string* error) {
  Db db;
  if (!Open(database, SQLITE_OPEN_READWRITE, db, error)) return false;
  const std::string fromJid = from + "@" + domain, toJid = to + "@" + domain;
  const char* insert =
      "INSERT INTO prosodyarchive (host, user, store, \"when\", \"with\", key, type, value) "
      "VALUES (?1, ?2, 'archive', ?3, ?4, ?5, 'xml', ?6)";
  sqlite3_stmt* stmt = nullptr;
  bool ok = sqlite3_exec(db.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db.db, insert, -1, &stmt, nullptr) == SQLITE_OK;
  std::mt19937_64 random{std::random_device{}()};
  const std::int64_t now = std::time(nullptr);
  const std::int64_t count = static_cast<std::int64_t>(bodies.size());
  for (std::int64_t i = 0; ok && i < count; ++i) {
    const std::string stanza = "<message from='" + messra_xmpp::Escape(fromJid) + "/seeded' to='" +
                               messra_xmpp::Escape(toJid) + "' type='chat' xml:lang='en' id='" + Uuid(random) +
                               "'><body>" + messra_xmpp::Escape(bodies[i]) + "</body></message>";
    // The sender's copy, then the recipient's, as the server stores a message it routes.
    for (const auto& [user, with] : {std::pair{from, toJid}, std::pair{to, fromJid}}) {
      const std::string key = Uuid(random);
      sqlite3_bind_text(stmt, 1, domain.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 2, user.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(stmt, 3, now - (count - 1 - i));
      sqlite3_bind_text(stmt, 4, with.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 5, key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 6, stanza.c_str(), -1, SQLITE_TRANSIENT);
      ok = ok && sqlite3_step(stmt) == SQLITE_DONE && sqlite3_reset(stmt) == SQLITE_OK;
    }
  }
  sqlite3_finalize(stmt);
  ok = ok && sqlite3_exec(db.db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (ok) return true;
  *error = database + ": " + sqlite3_errmsg(db.db);
  sqlite3_exec(db.db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

}  // namespace messra_server
