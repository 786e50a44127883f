#pragma once
// The numbered settings the server keeps for the user: an object whose members are named by the
// setting id in decimal. Changes marked by SetValue are sent together by UpdateServer; another
// session's changes arrive as IMEVT_SYS_CONFIG_LOADED (1, changes).

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "runtime/ProtoValue.h"
#include "runtime/Singleton.h"

class MessraSession;

class CIMSysCfgMgr : public CSingleton<CIMSysCfgMgr> {
 public:
  CIMSysCfgMgr() = default;
  CIMSysCfgMgr(const CIMSysCfgMgr&) = delete;
  CIMSysCfgMgr& operator=(const CIMSysCfgMgr&) = delete;

  int GetIntValue(unsigned int id, int def = 0) const;
  std::int64_t GetInt64Value(unsigned int id, std::int64_t def = 0) const;
  bool GetBoolValue(unsigned int id, bool def = false) const;
  std::u16string GetStringValue(unsigned int id, const std::u16string& def = u"") const;
  // An object holding those of `ids` that are set.
  ProtoValue GetMultiValue(const std::vector<unsigned int>& ids) const;
  // The whole set, for walking.
  const ProtoValue& GetAll() const { return m_values; }

  // Stores; `mark` queues the change for UpdateServer. The record form takes every member named by
  // a decimal id; other members are ignored.
  void SetValue(unsigned int id, const ProtoValue& value, bool mark = true);
  void SetValue(const ProtoValue& record, bool mark = true);
  void SetMultiValue(const ProtoValue& record) { SetValue(record, true); }
  // Sends the marked changes; false when nothing is marked or the session is not signed in.
  bool UpdateServer();
  void Clear();
  // The byte form (ProtoValue::Serialize) of the whole set.
  std::string Serialize() const;

  // Used by the session.
  void AttachSession(MessraSession* session) { m_session = session; }
  void ReplaceAll(const ProtoValue& values);

 private:
  ProtoValue m_values{ProtoValue::ObjectType};
  std::set<std::u16string> m_marked;
  MessraSession* m_session = nullptr;
};

extern template class CSingleton<CIMSysCfgMgr>;
