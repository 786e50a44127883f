/*
 * Keeps the settings as one object keyed by the id in decimal text, plus the set of keys changed
 * here and not yet sent. SetValue stores and may mark; UpdateServer hands the session the whole
 * record along with the marked part and drops the marks once it is taken. ReplaceAll loads a full
 * record without marks, so values that came from the server are not sent back to it.
 */
#include "messra/IMSysCfgMgr.h"

#include "Session.h"
#include "messra/IMMain.h"

template class CSingleton<CIMSysCfgMgr>;

namespace {

std::u16string Key(unsigned int id) {
  std::u16string out;
  for (char c : std::to_string(id)) out += static_cast<char16_t>(c);
  return out;
}

// Setting ids are decimal texts of a 32-bit number.
bool IsIdKey(const std::u16string& key) {
  // Ten digits cover every 32-bit number and keep v clear of 64-bit overflow: 4294967295 passes,
  // while 4294967296 and 9999999999 fit in v and fail the last test.
  if (key.empty() || key.size() > 10) return false;
  std::uint64_t v = 0;
  for (char16_t c : key) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  return v <= 0xFFFFFFFFu;
}

}  // namespace

int CIMSysCfgMgr::GetIntValue(unsigned int id, int def) const {
  // A missing setting and one stored as text both give def.
  const ProtoValue& v = m_values[Key(id)];
  return v.isInt() ? static_cast<int>(v) : def;
}

std::int64_t CIMSysCfgMgr::GetInt64Value(unsigned int id, std::int64_t def) const {
  const ProtoValue& v = m_values[Key(id)];
  return v.isInt() ? static_cast<std::int64_t>(v) : def;
}

bool CIMSysCfgMgr::GetBoolValue(unsigned int id, bool def) const {
  const ProtoValue& v = m_values[Key(id)];
  return v.isInt() ? v.integer() != 0 : def;
}

std::u16string CIMSysCfgMgr::GetStringValue(unsigned int id, const std::u16string& def) const {
  const ProtoValue& v = m_values[Key(id)];
  return v.isString() ? v.string() : def;
}

ProtoValue CIMSysCfgMgr::GetMultiValue(const std::vector<unsigned int>& ids) const {
  ProtoValue out(ProtoValue::ObjectType);
  for (unsigned int id : ids)
    if (m_values.has_member(Key(id))) out[Key(id)] = m_values[Key(id)];
  return out;
}

void CIMSysCfgMgr::SetValue(unsigned int id, const ProtoValue& value, bool mark) {
  // Only integers and texts travel; other kinds have no stored form.
  if (!value.isInt() && !value.isString()) return;
  m_values[Key(id)] = value;
  if (mark) m_marked.insert(Key(id));
}

void CIMSysCfgMgr::SetValue(const ProtoValue& record, bool mark) {
  if (record.type() != ProtoValue::ObjectType) return;
  // Unfit entries are skipped one by one; the rest is still stored.
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (!IsIdKey(it.key()) || (!it->isInt() && !it->isString())) continue;
    m_values[it.key()] = *it;
    if (mark) m_marked.insert(it.key());
  }
}

bool CIMSysCfgMgr::UpdateServer() {
  if (m_marked.empty()) return false;
  ProtoValue changes(ProtoValue::ObjectType);
  for (const auto& key : m_marked) changes[key] = m_values[key];
  messra::RecordRequest("UpdateServer", changes);
  if (!m_session) return false;
  if (!m_session->impl().SendSettings(m_values, changes)) return false;
  // A failed send returns earlier and keeps the marks, so the next call sends them again.
  m_marked.clear();
  return true;
}

void CIMSysCfgMgr::Clear() {
  m_values = ProtoValue(ProtoValue::ObjectType);
  m_marked.clear();
}

std::string CIMSysCfgMgr::Serialize() const {
  std::string out;
  ProtoValue::Serialize(out, m_values);
  return out;
}

void CIMSysCfgMgr::ReplaceAll(const ProtoValue& values) {
  Clear();
  SetValue(values, false);
}
