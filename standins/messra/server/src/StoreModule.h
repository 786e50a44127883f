#pragma once
// The server module that tunes the SQLite connection of Prosody's SQL storage (see StoreModule.cpp),
// written into the server's folder.

#include <string>

namespace messra_server {

// Writes mod_messra_store.lua into `dir` (a plugin path of the server).
bool WriteStoreModule(const std::string& dir);

}  // namespace messra_server
