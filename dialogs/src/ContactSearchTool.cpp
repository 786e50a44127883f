/*
 * Keeps an index of contacts and answers a search key by plain text, pinyin and number. The Add
 * methods turn data manager records into entries through Store, which lower-cases the texts and
 * builds their pinyin forms once. Search compares the key with the last one: a key containing it
 * filters the current results, another starts again over the whole index. Match gives an entry a
 * 64-bit rank, zero meaning no hit, and SortResults orders by it. Add contacts before searching,
 * as a repeated key returns the results already held.
 */
#include "dialogs/ContactSearchTool.h"

#include <algorithm>

#include "messra/IMDataMgr.h"
#include "platform/Text.h"
#include "runtime/CodeConversion.h"
#include "runtime/TraceLogger.h"
#include "utilon/PinyinMap.h"

struct CContactSearchTool::Entry {
  std::uint32_t id = 0;
  std::u16string name;
  std::u16string remark;
  std::u16string number;
  std::int32_t kind = SEARCH_KIND_USER;
  std::int32_t matchPos = -1;
  std::vector<PinyinForm> namePinyin;
  std::vector<PinyinForm> remarkPinyin;
  // Lower-cased once here so a keystroke only searches.
  std::u16string lowName;
  std::u16string lowRemark;
  std::u16string lowNumber;
};

namespace {

constexpr char16_t kWideFrom = 257;  // characters from here on are searched as Chinese text

bool HasWide(const std::u16string& text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= kWideFrom; });
}

// Printable Latin-1 stays in the forms; controls and blanks become spaces.
bool IsGraph(char16_t c) { return (c > 0x20 && c < 0x7F) || (c > 0xA0 && c < kWideFrom); }

std::u16string Decimal(std::uint32_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

std::u16string Lower(const std::u16string& text) { return CodeConversion::_ttolower(text); }

// Position 0 is the highest bit, 63 here and 31 in the initials masks. Positions beyond the mask
// have no bit and read as false.
bool FullBit(const CContactSearchTool::PinyinForm& f, std::size_t p) { return p < 64 && (f.literal >> (63 - p)) & 1; }

bool InitialsBit(std::uint32_t mask, std::size_t p) { return p < 32 && (mask >> (31 - p)) & 1; }

void SetInitialsBit(std::uint32_t& mask, std::size_t p) {
  if (p < 32) mask |= 1u << (31 - p);
}

// Appends characters that are not read as pinyin to every form.
void AppendPlain(std::vector<CContactSearchTool::PinyinForm>& forms, const std::u16string& unit, bool literal) {
  if (forms.empty()) forms.emplace_back();
  for (CContactSearchTool::PinyinForm& f : forms) {
    f.full += unit;
    f.initials += unit;
    const std::size_t p = f.full.size() - 1;
    const std::size_t q = f.initials.size() - 1;
    if (literal) {
      if (p < 64) f.literal |= 1ull << (63 - p);
      SetInitialsBit(f.initialsLiteral, q);
    }
    SetInitialsBit(f.singleReading, q);
  }
}

// Multiplies the forms by the readings of the next character. With 2 forms and 3 readings, 6 forms
// result: forms 0 and 1 take reading 0, 2 and 3 take reading 1, 4 and 5 take reading 2. The
// readings must not be empty strings, or the initials would lose step with the characters.
void AppendReadings(std::vector<CContactSearchTool::PinyinForm>& forms, const std::vector<std::u16string>& readings) {
  const bool single = readings.size() == 1;
  if (forms.empty()) {
    for (const std::u16string& r : readings) {
      if (forms.size() == CContactSearchTool::kMaxPinyinForms) break;
      CContactSearchTool::PinyinForm f;
      f.full = r;
      f.initials = r.substr(0, 1);
      if (single) SetInitialsBit(f.singleReading, 0);
      forms.push_back(std::move(f));
    }
    return;
  }
  const std::size_t b = forms.size();
  std::size_t n = readings.size();
  // Over the cap only the first reading is used and the number of forms stays as it is. The flag
  // single still reflects the whole list, so the character is not marked as having one reading.
  if (n * b > CContactSearchTool::kMaxPinyinForms) n = 1;
  forms.reserve(n * b);
  for (std::size_t k = b; k < n * b; ++k) forms.push_back(forms[k % b]);
  for (std::size_t j = 0; j < forms.size(); ++j) {
    const std::u16string& r = readings[j / b];
    forms[j].full += r;
    forms[j].initials += r.substr(0, 1);
    if (single) SetInitialsBit(forms[j].singleReading, forms[j].initials.size() - 1);
  }
}

// K found by plain substring search in a text of textLen at pos.
std::uint64_t DirectScore(const std::u16string& k, std::size_t pos, std::size_t textLen, bool remark, bool wideKey) {
  // The bits rank in this order: remark, direct hit, position, narrow key characters, whole text.
  // A wide key gets neither of the top two, so its hits compare by position first.
  std::uint64_t s = 0;
  if (remark && !wideKey) s |= 1ull << 63;
  if (!wideKey) s |= 1ull << 62;
  // Nine bits, 52 to 60, that favour an early hit: position 0 gives 511, position 3 gives 508. The
  // remainder keeps the value in range, so position 512 counts as 0 again.
  s |= static_cast<std::uint64_t>(511 - pos % 512) << 52;
  for (std::size_t i = 0; i < std::min<std::size_t>(k.size(), 28); ++i) {
    if (k[i] < kWideFrom) s |= 1ull << (51 - i);
  }
  if (pos == 0 && textLen == k.size()) s |= 1ull << 23;
  return s;
}

// A match at pos in a form's full text or initials; n is the whole key's length.
std::uint64_t FormScore(const CContactSearchTool::PinyinForm& f, bool initials, std::size_t pos, std::size_t n,
                        bool remark) {
  // The number of positions the literal mask can describe; a match running past it is ranked like
  // one of pure pinyin below.
  const std::size_t width = initials ? 32 : 64;
  auto set = [&](std::size_t p) { return initials ? InitialsBit(f.initialsLiteral, p) : FullBit(f, p); };
  std::uint64_t s = 0;
  if (remark) s |= 1ull << 63;
  bool any = false, allLate = true;
  for (std::size_t p = pos; p < pos + n; ++p) {
    if (!set(p)) continue;
    any = true;
    if (p + n < 32) allLate = false;  // p < 32 - n
  }
  // Bit 61 marks a match with no literal character in it. It lies below the direct bit 62, so
  // within one field a direct hit ranks above such a match, while a pinyin hit in the remark still
  // beats a direct hit in the name.
  if (pos + n > width || !any) s |= 1ull << 61;
  const bool inInitialsMask = pos + n < 32 && n > 0 && n < 32;
  if (initials && inInitialsMask && any && allLate) s |= 1ull << 62;
  s |= static_cast<std::uint64_t>(511 - pos % 512) << 52;
  if (inInitialsMask && pos == 0 && set(0)) s |= 1ull << 24;
  const std::size_t textLen = initials ? f.initials.size() : f.full.size();
  if (pos == 0 && textLen == n) s |= 1ull << 23;
  if (initials && inInitialsMask) {
    for (std::size_t k = 0; k < n; ++k) {
      // The low n bits say which matched characters have one reading, the first character highest:
      // n = 3 with only the first one single gives binary 100.
      if (InitialsBit(f.singleReading, pos + k)) s |= 1ull << (n - 1 - k);
    }
  }
  return s;
}

}  // namespace

CContactSearchTool::CContactSearchTool() = default;
CContactSearchTool::~CContactSearchTool() = default;

// Walks the text once and grows the full and initials strings side by side. The letter a followed
// by a character read as le or yue becomes two forms: full ale and ayue, initials al and ay. An
// empty text has no forms.
std::vector<CContactSearchTool::PinyinForm> CContactSearchTool::BuildPinyinForms(const std::u16string& lowered) {
  std::vector<PinyinForm> forms;
  const CPinyinMap& map = CPinyinMap::Instance();
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    const char16_t c = lowered[i];
    if (c < kWideFrom) {
      AppendPlain(forms, std::u16string(1, IsGraph(c) ? c : u' '), true);
      continue;
    }
    // A surrogate pair is one character with both units.
    std::size_t width = 1;
    char32_t code = c;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < lowered.size() && lowered[i + 1] >= 0xDC00 && lowered[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (lowered[i + 1] - 0xDC00);
      width = 2;
    }
    std::vector<std::u16string> readings = map.GetPinyinVct(code);
    // An empty reading would add nothing to the initials, and its mark would land on the character
    // before. Dropping these first also lets the single-reading test count real readings only.
    readings.erase(std::remove_if(readings.begin(), readings.end(), [](const std::u16string& r) { return r.empty(); }),
                   readings.end());
    if (readings.empty()) {
      AppendPlain(forms, lowered.substr(i, width), false);
    } else {
      AppendReadings(forms, readings);
    }
    i += width - 1;
  }
  return forms;
}

// Storing the same id and kind again replaces the older entry, so the last Add call for a user
// decides the name, remark and number that are searched.
void CContactSearchTool::Store(std::uint32_t id, std::u16string name, std::u16string remark, std::u16string number,
                               std::int32_t kind) {
  auto e = std::make_unique<Entry>();
  e->id = id;
  e->name = std::move(name);
  e->remark = std::move(remark);
  e->number = std::move(number);
  e->kind = kind;
  e->lowName = Lower(e->name);
  e->lowRemark = Lower(e->remark);
  e->lowNumber = Lower(e->number);
  e->namePinyin = BuildPinyinForms(e->lowName);
  e->remarkPinyin = BuildPinyinForms(e->lowRemark);
  // A group may carry a friend's number: one slot per kind and number.
  m_index[{id, kind}] = std::move(e);
}

int CContactSearchTool::AddUser(std::uint32_t uid, int) {
  const user_info* user = CIMDataMgr::Instance().GetUserInfo(uid);
  if (!user) return 0;
  Store(uid, user->strNick, user->strRemark, Decimal(uid), SEARCH_KIND_USER);
  return 1;
}

int CContactSearchTool::AddGroup(std::uint32_t grpId) {
  const group_info* group = CIMDataMgr::Instance().GetGroupInfo(grpId);
  if (!group) return 0;
  Store(grpId, group->strGrpName, u"", Decimal(group->ui32GrpId), SEARCH_KIND_GROUP);
  return 1;
}

int CContactSearchTool::AddTmpGroup(std::uint32_t id) {
  const tmp_group_info* group = CIMDataMgr::Instance().GetTmpGroupInfo(id);
  if (!group) return 0;
  Store(id, group->strGrpName, u"", u"", SEARCH_KIND_TMP_GROUP);
  return 1;
}

int CContactSearchTool::AddFacGroup(std::uint32_t localId) {
  const fac_group_info* faction = CIMDataMgr::Instance().GetFacGroupInfo(localId);
  if (!faction) return 0;
  // The entry is found by the faction's own number, but the results return the local id.
  Store(localId, faction->strFacName, u"", Decimal(faction->ui32FacId), SEARCH_KIND_FAC_GROUP);
  return 1;
}

int CContactSearchTool::AddGroupMumber(std::uint32_t grpId) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const group_info* group = data.GetGroupInfo(grpId);
  if (!group) return 1;
  for (const auto& [uid, member] : group->mapMembers) {
    std::u16string name = member.strNick;
    if (name.empty()) {
      if (const user_info* user = data.GetUserInfo(uid)) name = user->GetShowName();
    }
    Store(uid, std::move(name), u"", Decimal(uid), SEARCH_KIND_USER);
  }
  return 1;
}

int CContactSearchTool::AddTmpGroupMumber(std::uint32_t id) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const tmp_group_info* group = data.GetTmpGroupInfo(id);
  if (!group) return 1;
  for (std::uint32_t uid : group->vctMembers) {
    const user_info* user = data.GetUserInfo(uid);
    // A member without a user record gets an empty name and can be found by number only.
    Store(uid, user ? user->GetShowName() : std::u16string(), u"", Decimal(uid), SEARCH_KIND_USER);
  }
  return 1;
}

int CContactSearchTool::AddFacGroupMumber(std::uint32_t localId) {
  const fac_group_info* faction = CIMDataMgr::Instance().GetFacGroupInfo(localId);
  if (!faction) return 1;
  // Member keys are texts here; the role id is the number that names a role.
  for (const auto& [key, member] : faction->mapMembers) {
    Store(member.ui32RoleId, member.strRoleName, u"", Decimal(member.ui32RoleId), SEARCH_KIND_USER);
  }
  return 1;
}

std::uint64_t CContactSearchTool::Match(Entry& entry, const std::u16string& key, bool firstPass) const {
  std::uint64_t best = 0;
  auto take = [&](std::size_t pos, std::uint64_t score) {
    entry.matchPos = static_cast<std::int32_t>(pos);
    best = std::max(best, score);
  };
  const bool wide = HasWide(key);
  if (wide) {
    for (const std::u16string* text : {&entry.lowName, &entry.lowRemark}) {
      const std::size_t pos = text->find(key);
      if (pos != std::u16string::npos) take(pos, DirectScore(key, pos, text->size(), false, true));
    }
    return best;
  }
  // The first pass looks for the first character only, yet n stays the whole key's length, so
  // FormScore ranks the span the key would cover.
  const std::u16string t = firstPass ? key.substr(0, 1) : key;
  const std::size_t n = key.size();
  auto direct = [&](const std::u16string& text, bool remark) {
    const std::size_t pos = text.find(t);
    if (pos != std::u16string::npos) take(pos, DirectScore(t, pos, text.size(), remark, false));
  };
  auto forms = [&](const std::vector<PinyinForm>& list, bool remark) {
    for (const PinyinForm& f : list) {
      std::size_t pos = f.initials.find(t);
      if (pos != std::u16string::npos) take(pos, FormScore(f, true, pos, n, remark));
      // Full pinyin is left out of the first pass, so the key's first letter must occur among the
      // initials or in a plain text. With full wang and initials w, the key wan gets through and
      // ang does not.
      if (firstPass) continue;
      pos = f.full.find(t);
      if (pos != std::u16string::npos) take(pos, FormScore(f, false, pos, n, remark));
    }
  };
  direct(entry.lowName, false);
  direct(entry.lowRemark, true);
  forms(entry.namePinyin, false);
  forms(entry.remarkPinyin, true);
  direct(entry.lowNumber, false);
  return best;
}

void CContactSearchTool::SortResults(std::vector<SearchResult>& results) {
  // Sorted once at the end: inserting each in place costs a scan per result.
  std::stable_sort(results.begin(), results.end(), [](const SearchResult& a, const SearchResult& b) {
    return a.rank != b.rank ? a.rank > b.rank : a.kind < b.kind;
  });
}

// Scans the whole index and replaces the results. A wide key is matched in full right away;
// another key only by its first character, which leaves candidates for SearchInResult to narrow.
void CContactSearchTool::SearchFirstPinyinLetter(const std::u16string& key) {
  m_results.clear();
  const bool firstLetterOnly = !HasWide(key);
  for (auto& slot : m_index) {
    Entry& entry = *slot.second;
    const std::uint64_t score = Match(entry, key, firstLetterOnly);
    if (score) m_results.push_back({entry.id, entry.kind, score});
  }
  SortResults(m_results);
}

// Scores the current results again with the whole key and keeps those that still hit. It never
// adds an entry, so the results must come from a key, or first letter, contained in this one.
void CContactSearchTool::SearchInResult(const std::u16string& key) {
  std::vector<SearchResult> kept;
  for (const SearchResult& r : m_results) {
    auto it = m_index.find({r.id, r.kind});
    if (it == m_index.end()) continue;
    const std::uint64_t score = Match(*it->second, key, false);
    if (score) kept.push_back({r.id, it->second->kind, score});
  }
  SortResults(kept);
  m_results.swap(kept);
}

int CContactSearchTool::Search(const std::u16string& key) {
  // An empty key resets, even after an empty key.
  if (key.empty()) {
    Reset();
    return 0;
  }
  if (_wcsicmp(key.c_str(), m_lastKey.c_str()) == 0) {
    TraceLogger::Instance().Log(BaseLogger::kInfo, u"lpwKey:%s 相等，返回上一次搜索结果", key.c_str());
    return 1;
  }
  // From li to lin or ali the old hits can be narrowed; from lin to li they would lack entries, so
  // they are dropped.
  if (!m_lastKey.empty() && !(key.size() >= m_lastKey.size() && key.find(m_lastKey) != std::u16string::npos)) {
    Reset();
  }
  m_lastKey = key;

  const bool wide = HasWide(key);
  std::u16string lowered = key;
  for (char16_t& c : lowered) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  if (!wide) lowered = Lower(lowered);

  // The results are empty after a reset or after a search that found nothing; both lead to a full
  // scan.
  if (!m_results.empty()) {
    SearchInResult(lowered);
  } else {
    SearchFirstPinyinLetter(lowered);
    if (!wide && lowered.size() >= 2) SearchInResult(lowered);
  }
  return 1;
}

int CContactSearchTool::Reset() {
  m_results.clear();
  m_lastKey.clear();
  return 1;
}

void CContactSearchTool::Clear() {
  m_index.clear();
  m_results.clear();
  m_lastKey.clear();
}
