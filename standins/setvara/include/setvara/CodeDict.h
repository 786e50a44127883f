#pragma once
// CodeDict: the client's own texts by number. Any thread.
//   101  empty account or password at login
//   102  friend request result 4, 103 result 6, 104 result 5

#include <string>

#include "runtime/Singleton.h"

class CodeDict : public CSingleton<CodeDict> {
 public:
  // Empty for an unknown number. Static, so it answers through Instance() too.
  static std::u16string GetClientString(int code);

 private:
  friend class CSingleton<CodeDict>;
  CodeDict() = default;
};

extern template class CSingleton<CodeDict>;
