#pragma once
// Routes notifications to handlers registered by type (and optionally by the
// sender's name), and to named child pumps ("virtual windows") when the
// notification names one. What DuiLib's message maps did, without macros.

#include <functional>
#include <map>
#include <vector>

#include "uikit/ControlUI.h"

namespace DuiLib {

class CNotifyPump {
 public:
  using Handler = std::function<void(TNotifyUI&)>;

  CNotifyPump() = default;
  CNotifyPump(const CNotifyPump&) = default;
  CNotifyPump& operator=(const CNotifyPump&) = default;
  virtual ~CNotifyPump() = default;

  // A handler for one notification type; with a sender name, only for that
  // sender. Handlers run in the order they were added.
  void AddNotifyHandler(LPCTSTR pstrType, Handler handler);
  void AddNotifyHandler(LPCTSTR pstrType, LPCTSTR pstrSender, Handler handler);
  bool AddVirtualWnd(CDuiString strName, CNotifyPump* pObject);
  bool RemoveVirtualWnd(CDuiString strName);
  // True when some handler or child pump took the notification.
  bool NotifyPump(TNotifyUI& msg);

 private:
  struct Entry {
    CDuiString type;
    CDuiString sender;
    Handler handler;
  };
  std::vector<Entry> m_handlers;
  std::map<CDuiString, CNotifyPump*> m_virtualWnds;  // borrowed; removed before they die
};

}  // namespace DuiLib
