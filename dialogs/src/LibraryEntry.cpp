// What the library does when it is loaded and unloaded: register its window
// message and put its agent on the library bus (the bus's library loads
// before this one and goes after it).

#include "dialogs/IMWindowMsg.h"
#include "dialogs/PaneloraLibAgent.h"
#include "fundra/LibShareAgent.h"
#include "platform/Message.h"

UINT WebkitLoadUrlFinished = RegisterWindowMessageW(u"WebkitLoadUrlFinished");

namespace {

struct LibraryEntry {
  LibraryEntry() { CLibShareAgent::Instance().AddListener(&CPaneloraLibAgent::Instance()); }
  ~LibraryEntry() { CLibShareAgent::Instance().RemoveListener(&CPaneloraLibAgent::Instance()); }
};

const LibraryEntry g_entry;

}  // namespace
