/*
 * Hands each notification to the handlers registered for its type and, where one was given, its
 * sender's name. A message that names a registered virtual window goes to that pump instead.
 */
#include "uikit/NotifyPump.h"

namespace DuiLib {

void CNotifyPump::AddNotifyHandler(LPCTSTR pstrType, Handler handler) {
  m_handlers.push_back(Entry{CDuiString(pstrType), CDuiString(), std::move(handler)});
}

void CNotifyPump::AddNotifyHandler(LPCTSTR pstrType, LPCTSTR pstrSender, Handler handler) {
  m_handlers.push_back(Entry{CDuiString(pstrType), CDuiString(pstrSender), std::move(handler)});
}

bool CNotifyPump::AddVirtualWnd(CDuiString strName, CNotifyPump* pObject) {
  if (!pObject) return false;
  // A name already in use keeps its first pump and gives false. The pump is not owned, so remove
  // it before it dies.
  return m_virtualWnds.emplace(strName, pObject).second;
}

bool CNotifyPump::RemoveVirtualWnd(CDuiString strName) { return m_virtualWnds.erase(strName) > 0; }

bool CNotifyPump::NotifyPump(TNotifyUI& msg) {
  if (!msg.sVirtualWnd.IsEmpty()) {
    auto it = m_virtualWnds.find(msg.sVirtualWnd);
    if (it != m_virtualWnds.end()) return it->second->NotifyPump(msg);
  }
  bool taken = false;
  // Copy: a handler may add handlers.
  const auto handlers = m_handlers;
  for (const Entry& e : handlers) {
    if (e.type != msg.sType) continue;
    if (!e.sender.IsEmpty() && (!msg.pSender || msg.pSender->GetName() != e.sender)) continue;
    e.handler(msg);
    taken = true;
  }
  return taken;
}

}  // namespace DuiLib
