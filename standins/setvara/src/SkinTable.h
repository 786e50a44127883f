#pragma once
// The table file of a skin or bubble folder, unpacking its archive first
// when the folder has none yet.

#include <string>
#include <vector>

namespace setvara {

// The table file's path in folder; unpacks archive (when it exists) into
// folder first when the table is missing. Empty when there is no table.
std::u16string FindTable(const std::u16string& folder, const char* table, const std::u16string& archive,
                         const std::vector<std::string>& required);

}  // namespace setvara
