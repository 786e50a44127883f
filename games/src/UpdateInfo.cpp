/*
 * Reads the text list of published versions and sorts its entries into those to install now and
 * the rest. Each record is a version head, options that hold for the record, and then names with
 * options of their own. Parse walks the records, SetOption stores the options in an entry, and
 * AcceptEntry checks the entry before it is filed. m_current must be set before Parse, since it
 * decides which versions are new. TakeFirstEntry then hands out the install list from the front.
 */
#include "games/UpdateInfo.h"

#include <utility>

#include "runtime/CodeConversion.h"

CUpdateInfo::~CUpdateInfo() = default;

void CUpdateInfo::Clear() {
  CParserBase::Clear();
  m_later.clear();
  m_latest = UpdateVersion{};
}

// False means a syntax error or a refused entry. Entries filed before that point are not taken
// back, so check the result before using the lists.
bool CUpdateInfo::Parse(const char* text) {
  if (!text) return false;
  const char* p = SkipByteOrderMark(text);
  Clear();
  // Stays at the current version if no record matches m_listName.
  m_latest = m_current;
  UpdateVersion previous;
  bool rebootSeen = false;
  for (;;) {
    p = SkipSpace(p);
    if (*p == '\0') return true;
    UpdateVersion head;
    if (!head.ParseHead(p, &p)) return false;
    // Heads rise strictly through the whole list.
    if (previous.IsValid() && !(head > previous)) return false;
    previous = head;
    // Comparisons with an invalid version are false, so without a valid m_current each head counts
    // as new.
    const bool isNew = !(head <= m_current);

    ProtoValue entry(ProtoValue::ObjectType);
    entry[u"version"] = head.ToText(false);
    p = SkipSpace(p);
    Option option;
    // Options ahead of the first name go into the entry first, so an option of the matching name
    // can override them.
    while (*p == '-') {
      if (!ReadOption(p, &option)) return false;
      if (!SetOption(option.key, option.keyLength, option.value, option.valueLength, entry)) return false;
    }
    bool matched = false;
    while (IsLetter(*p)) {
      const char* name = nullptr;
      int length = 0;
      if (!ReadName(p, &name, &length)) return false;
      // After a match the rest of the record is only checked for syntax.
      const bool take = !matched && NameMatches(name, length, m_listName);
      while (*p == '-') {
        if (!ReadOption(p, &option)) return false;
        if (take && !SetOption(option.key, option.keyLength, option.value, option.valueLength, entry))
          return false;
      }
      if (!take) continue;
      if (!AcceptEntry(entry)) return false;
      // New entries are queued up to and including the first that needs a reboot. From current
      // 1.0.0, with 1.0.1, 1.0.2 (reboot) and 1.0.3 listed, m_list gets 1.0.1 and 1.0.2, and
      // m_later gets 1.0.3.
      if (!rebootSeen && isNew) {
        m_list.append(entry);
        if (std::as_const(entry)[u"reboot"].integer() != 0) rebootSeen = true;
      } else {
        m_later.append(entry);
      }
      m_latest = head;
      matched = true;
    }
    // A record ends at a token that is neither an option nor a name: only a
    // digit (the next head) or the end may follow.
    if (*p != '\0' && !IsDigit(*p)) return false;
  }
}

// A null value means the option was written without one: reboot requires that, while size, sha1
// and url refuse it. False makes Parse fail.
bool CUpdateInfo::SetOption(const char* key, int keyLength, const char* value, int valueLength,
                            ProtoValue& entry) {
  static const char* const kKeys[] = {"minver", "reboot", "size", "sha1", "url", "rsize1", "rsize2"};
  const char* selected = nullptr;
  for (const char* literal : kKeys) {
    if (KeySelects(key, keyLength, literal)) {
      selected = literal;
      break;
    }
  }
  if (!selected) return true;  // unknown keys are for other readers
  const std::string text = value ? std::string(value, static_cast<size_t>(valueLength)) : std::string();
  const std::u16string name(selected, selected + std::char_traits<char>::length(selected));

  if (name == u"minver") {
    entry[u"minver"] = CodeConversion::s2t(text);
  } else if (name == u"reboot") {
    if (value) return false;
    entry[u"reboot"] = 1;
  } else if (name == u"sha1") {
    if (valueLength != 40 || !value) return false;
    entry[u"sha1"] = CodeConversion::s2t(text);
  } else if (name == u"url") {
    if (!value || valueLength == 0) return false;
    entry[u"url"] = CodeConversion::s2t(text);
  } else {  // size, rsize1, rsize2
    long long number = 0;
    if (!value || valueLength > 23 || !ReadNumber(value, valueLength, &number)) return false;
    // Held whole: packages of 2 GiB and more keep their size.
    entry[name] = static_cast<std::int64_t>(number);
  }
  return true;
}

// An entry needs a url and a version. A minver above the entry's own version, such as 1.0.5 on
// 1.0.3, is refused.
bool CUpdateInfo::AcceptEntry(const ProtoValue& entry) {
  const ProtoValue& url = entry[u"url"];
  const ProtoValue& version = entry[u"version"];
  if (!url.isString() || url.string().empty() || !version.isString() || version.string().empty()) return false;
  const ProtoValue& minver = entry[u"minver"];
  if (minver.isString() && !minver.string().empty()) {
    UpdateVersion least, head;
    if (least.ParseText(minver.string()) && head.ParseText(version.string()) && least > head) return false;
  }
  return true;
}

// Rebuilds the list without its first element. When the list is empty, *entry is left alone.
bool CUpdateInfo::TakeFirstEntry(ProtoValue* entry) {
  if (m_list.size() == 0) return false;
  *entry = std::as_const(m_list)[0u];
  ProtoValue rest(ProtoValue::ArrayType);
  for (unsigned i = 1; i < m_list.size(); ++i) rest.append(std::as_const(m_list)[i]);
  m_list = rest;
  return true;
}
