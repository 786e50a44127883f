#pragma once
// The fixture's Prosody module for account states an operator sets (see AccountsModule.cpp).

#include <string>

namespace messra_server {

// Writes mod_messra_accounts.lua into `dir` (a plugin path of the server).
bool WriteAccountsModule(const std::string& dir);

}  // namespace messra_server
