#pragma once
// The server module of the group services (see GroupsModule.cpp), written into the server's folder.

#include <string>

namespace messra_server {

bool WriteGroupsModule(const std::string& dir);

}  // namespace messra_server
