#pragma once
// CLibShareAgent: the in-process event bus between the suite's libraries. A
// library registers its listener while it is loaded; an event goes to the
// listeners synchronously, on the caller's thread, in registration order,
// until one handles it.

#include <mutex>
#include <vector>

#include "runtime/ProtoValue.h"
#include "runtime/Singleton.h"

class ILibShareListener {
 public:
  // True when the event was handled; no later listener sees it then.
  virtual bool OnLibShareEvent(int code, const ProtoValue& request, ProtoValue& reply) = 0;

 protected:
  ~ILibShareListener() = default;
};

class CLibShareAgent : public CSingleton<CLibShareAgent> {
 public:
  // A listener is registered once; adding it again changes nothing.
  void AddListener(ILibShareListener* listener);
  void RemoveListener(ILibShareListener* listener);
  // False when no listener handled the event. Listeners may add or remove
  // listeners (themselves included) during the call: one removed is not called
  // after that, one added sees the next event.
  bool DoEvent(int code, const ProtoValue& request, ProtoValue& reply);

 private:
  friend class CSingleton<CLibShareAgent>;
  CLibShareAgent() = default;
  bool IsRegistered(ILibShareListener* listener);

  std::mutex m_lock;
  std::vector<ILibShareListener*> m_listeners;  // guarded by m_lock
};

extern template class CSingleton<CLibShareAgent>;
