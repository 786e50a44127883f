#pragma once
// CodeDict: the client's own texts by number. Any thread.
//   101  empty account or password at login
//   102  friend request result 4, 103 result 6, 104 result 5

#include <string>

namespace CodeDict {

// Empty for an unknown number.
std::u16string GetClientString(int code);

}  // namespace CodeDict
