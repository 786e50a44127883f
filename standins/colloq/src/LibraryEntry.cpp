// While the library is loaded its map answers the library bus (the bus's
// library loads before this one and goes after it).

#include "colloq/ChatDlgMap.h"
#include "fundra/LibShareAgent.h"

namespace {

struct LibraryEntry {
  LibraryEntry() { CLibShareAgent::Instance().AddListener(&CChatDlgMap::Instance()); }
  ~LibraryEntry() { CLibShareAgent::Instance().RemoveListener(&CChatDlgMap::Instance()); }
};

const LibraryEntry g_entry;

}  // namespace
