/*
 * Offers an event to registered listeners in the order they were added, until one returns true.
 * DoEvent walks a copy of the list and calls listeners with the lock released, so a callback can
 * add or remove listeners without deadlocking.
 */
#include "fundra/LibShareAgent.h"

#include <algorithm>

template class CSingleton<CLibShareAgent>;

void CLibShareAgent::AddListener(ILibShareListener* listener) {
  if (!listener) return;
  std::lock_guard<std::mutex> hold(m_lock);
  if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
    m_listeners.push_back(listener);
  }
}

void CLibShareAgent::RemoveListener(ILibShareListener* listener) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

bool CLibShareAgent::IsRegistered(ILibShareListener* listener) {
  std::lock_guard<std::mutex> hold(m_lock);
  return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

bool CLibShareAgent::DoEvent(int code, const ProtoValue& request, ProtoValue& reply) {
  std::vector<ILibShareListener*> listeners;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // A listener added during the event is missing from this copy and hears only later events.
    listeners = m_listeners;
  }
  for (ILibShareListener* listener : listeners) {
    if (!IsRegistered(listener)) continue;  // removed by an earlier listener of this event
    if (listener->OnLibShareEvent(code, request, reply)) return true;
  }
  return false;
}
