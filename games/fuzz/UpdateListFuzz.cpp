// Fuzz target: the update-list parser on arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "games/UpdateInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated by c_str()
  for (const char* name : {"main", "mini"}) {
    CUpdateInfo info;
    UpdateVersion current;
    const char* end = nullptr;
    current.ParseHead("1.0.0", &end);
    info.SetCurrentVersion(current);
    info.SetListName(name);
    if (!info.Parse(text.c_str())) {
      info.Clear();
      if (info.Entries().size() != 0 || info.LaterEntries().size() != 0) std::abort();
      continue;
    }
    // Entries to apply are newer than the current version and rise strictly.
    UpdateVersion previous;
    for (unsigned i = 0; i < info.Entries().size(); ++i) {
      UpdateVersion v;
      if (!v.ParseText(info.Entries()[i][u"version"].string())) std::abort();
      if (!(v >= current) || (previous.IsValid() && v < previous)) std::abort();
      if (info.Entries()[i][u"url"].string().empty()) std::abort();
      previous = v;
    }
  }
  return 0;
}
