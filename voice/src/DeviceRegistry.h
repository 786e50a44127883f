#pragma once
// Receivers of a mixer's change notices, by device; the microphone and the speaker side keep one
// each. Not locked: the controls' lock guards it.

#include <map>
#include <set>

template <class Receiver>
class XDeviceRegistry {
 public:
  void Add(int device, Receiver* receiver) { m_receivers[device].insert(receiver); }
  // False when nothing is registered for `device`.
  bool Remove(int device, Receiver* receiver) {
    auto it = m_receivers.find(device);
    if (it == m_receivers.end()) return false;
    it->second.erase(receiver);
    if (it->second.empty()) m_receivers.erase(it);
    return true;
  }
  // A copy, so a receiver may unregister while it is notified.
  std::set<Receiver*> ReceiversOf(int device) const {
    auto it = m_receivers.find(device);
    return it == m_receivers.end() ? std::set<Receiver*>{} : it->second;
  }

 private:
  std::map<int, std::set<Receiver*>> m_receivers;
};
