/*
 * Turns the update list text into entries for versions above the installed one. Parse walks the
 * records in order, building one entry per newer record from the options after its version and
 * after the matching name; SetOption checks and stores the values, and AcceptEntry has the last
 * word before the entry is appended. The current version and list name must be set first, as Parse
 * reads both.
 */
#include "UpdateInfo.h"

#include "runtime/CodeConversion.h"

CUpdateInfo::~CUpdateInfo() = default;

void CUpdateInfo::Clear() {
  CParserBase::Clear();
  m_latest = UpdateVersion();
  m_force = false;
}

bool CUpdateInfo::ReadOptions(const char*& p, ProtoValue& entry, bool apply) {
  while (*p == '-') {
    Option option;
    if (!ReadOption(p, &option)) return false;
    if (apply && !SetOption(option.key, option.keyLength, option.value, option.valueLength, entry)) return false;
  }
  return true;
}

bool CUpdateInfo::SkipNames(const char*& p) {
  ProtoValue unused;
  while (IsLetter(*p)) {
    const char* name = nullptr;
    int length = 0;
    if (!ReadName(p, &name, &length) || !ReadOptions(p, unused, false)) return false;
  }
  return true;
}

bool CUpdateInfo::Parse(const char* text) {
  if (!text) return false;
  const char* p = SkipByteOrderMark(text);
  Clear();
  // Clear has just zeroed it; a list with nothing newer thus reports the installed version as the
  // latest.
  m_latest = m_current;
  UpdateVersion previous;
  for (;;) {
    ProtoValue entry;
    p = SkipSpace(p);
    if (!*p) return true;
    UpdateVersion version;
    if (!version.ParseHead(p, &p)) return false;
    // Versions rise strictly through the whole list, old records included.
    if (previous.IsValid() && version.IsValid() && previous >= version) return false;
    previous = version;
    p = SkipSpace(p);
    // Old records are checked for syntax only, so an unusable value in one does not fail the
    // parse.
    if (version <= m_current) {
      ProtoValue unused;
      if (!ReadOptions(p, unused, false) || !SkipNames(p)) return false;
      continue;
    }
    entry[u"version"] = version.ToText();
    // These options apply before any name is read, so a key repeated after the matching name
    // overwrites the value set here.
    if (!ReadOptions(p, entry, true)) return false;
    while (IsLetter(*p)) {
      const char* name = nullptr;
      int length = 0;
      if (!ReadName(p, &name, &length)) return false;
      if (!NameMatches(name, length, m_listName)) {
        ProtoValue unused;
        if (!ReadOptions(p, unused, false)) return false;
        continue;
      }
      if (!ReadOptions(p, entry, true) || !AcceptEntry(entry)) return false;
      if (entry.has_member(u"force")) m_force = true;
      m_list.append(entry);
      m_latest = version;
      // Only the first matching name yields an entry; the names after it are still checked for
      // syntax.
      if (!SkipNames(p)) return false;
      break;
    }
  }
}

namespace {
constexpr int kMaxNumberLength = 23;
constexpr int kSha1Length = 40;
}  // namespace

bool CUpdateInfo::SetOption(const char* key, int keyLength, const char* value, int valueLength, ProtoValue& entry) {
  // The order is tied to the case numbers of the switch below.
  static const char* const kLiterals[] = {"force", "reboot", "size", "sha1", "url", "fsize", "fsha1", "furl"};
  int which = -1;
  for (int i = 0; i < 8 && which < 0; ++i)
    if (KeySelects(key, keyLength, kLiterals[i])) which = i;
  if (which < 0) return true;  // unknown keys are ignored
  const std::u16string member = CodeConversion::s2t(kLiterals[which]);
  switch (which) {
    case 0:  // force
    case 1:  // reboot
      // A flag must stand alone; a value given with it fails the whole parse.
      if (value) return false;
      entry[member] = 1;
      if (which == 0) m_force = true;
      return true;
    case 2:  // size
    case 5: {  // fsize
      if (!value || valueLength > kMaxNumberLength) return false;
      long long number = 0;
      if (!ReadNumber(value, valueLength, &number)) return false;
      // Keeps the low 32 bits: 3000000000 is stored as -1294967296, so a reader must cast back to
      // unsigned.
      entry[member] = static_cast<int>(static_cast<std::uint32_t>(number));
      return true;
    }
    case 3:  // sha1
    case 6:  // fsha1
      if (!value || valueLength != kSha1Length) return false;
      entry[member] = CodeConversion::s2t(std::string(value, static_cast<size_t>(valueLength)));
      return true;
    default:  // url, furl
      if (!value || valueLength == 0) return false;
      entry[member] = CodeConversion::s2t(std::string(value, static_cast<size_t>(valueLength)));
      return true;
  }
}

bool CUpdateInfo::AcceptEntry(const ProtoValue& entry) {
  const ProtoValue& url = entry[u"url"];
  const ProtoValue& version = entry[u"version"];
  return url.isString() && !url.string().empty() && version.isString() && !version.string().empty();
}
