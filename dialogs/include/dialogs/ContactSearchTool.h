#pragma once
// CContactSearchTool: the type-ahead search of the main window and of the
// invite window. It indexes users, groups, discussion groups and faction
// groups by name, remark, number and the pinyin of Chinese names, and answers
// the text typed so far with a ranked result list. A key that extends the
// previous one searches only the previous results.
//
// User-interface thread only (it reads the IM data manager's records). The
// owner fills the index, calls Search on every change of its search box and
// reads GetResults.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum ContactSearchKind : std::int32_t {
  SEARCH_KIND_USER = 1,
  SEARCH_KIND_GROUP = 2,
  SEARCH_KIND_TMP_GROUP = 3,
  SEARCH_KIND_FAC_GROUP = 4,
};

class CContactSearchTool {
 public:
  // Read directly by the owners: keep the layout.
  struct SearchResult {
    std::uint32_t id = 0;
    std::int32_t kind = 0;   // ContactSearchKind
    std::uint64_t rank = 0;  // larger ranks higher
  };

  // One reading of a text. Masks number positions from the top bit down:
  // full-text position p is bit 63 - p, initials position p is bit 31 - p;
  // positions past the mask's width carry no bit.
  struct PinyinForm {
    std::u16string full;          // syllables and other characters run together
    std::uint64_t literal = 0;    // full-text positions taken as typed
    std::u16string initials;      // first letter of each syllable, other characters
    std::uint32_t initialsLiteral = 0;
    std::uint32_t singleReading = 0;  // initials of characters with one reading
  };

  // A name of many polyphonic characters would make the product of their
  // reading counts; past this many forms, later characters add only their
  // usual reading.
  static constexpr std::size_t kMaxPinyinForms = 256;

  CContactSearchTool();
  CContactSearchTool(const CContactSearchTool&) = delete;
  CContactSearchTool& operator=(const CContactSearchTool&) = delete;
  ~CContactSearchTool();

  // 0 when the IM data manager has no such record, else 1. The second
  // argument of AddUser is not used.
  int AddUser(std::uint32_t uid, int reserved = 0);
  int AddGroup(std::uint32_t grpId);
  int AddTmpGroup(std::uint32_t id);
  int AddFacGroup(std::uint32_t localId);
  // Every member as a user entry; 1, also for a missing group.
  int AddGroupMumber(std::uint32_t grpId);
  int AddTmpGroupMumber(std::uint32_t id);
  int AddFacGroupMumber(std::uint32_t localId);

  // 1 when a search was made or the key repeats the last one (the results
  // stay), 0 for an empty key (after a Reset).
  int Search(const std::u16string& key);
  // Empties the results and the last key; 1.
  int Reset();
  // Forgets every entry, the results and the last key.
  void Clear();
  const std::vector<SearchResult>& GetResults() const { return m_results; }

  // The forms of an already lower-cased text, as the index stores them.
  static std::vector<PinyinForm> BuildPinyinForms(const std::u16string& lowered);

 private:
  struct Entry;

  void Store(std::uint32_t id, std::u16string name, std::u16string remark, std::u16string number, std::int32_t kind);
  std::uint64_t Match(Entry& entry, const std::u16string& key, bool firstPass) const;
  void SearchFirstPinyinLetter(const std::u16string& key);
  void SearchInResult(const std::u16string& key);
  // Highest rank first, then by kind; equals keep the order they were found in.
  static void SortResults(std::vector<SearchResult>& results);

  std::map<std::pair<std::uint32_t, std::int32_t>, std::unique_ptr<Entry>> m_index;  // by number and kind
  std::vector<SearchResult> m_results;
  std::u16string m_lastKey;  // as typed
};

static_assert(sizeof(CContactSearchTool::SearchResult) == 16, "owners read results as 16-byte records");
static_assert(sizeof(CContactSearchTool::PinyinForm) == 80);

// A small exported record kept for callers of the library's interface.
struct CSearchResult {
  std::int32_t nIndex = -1;
  bool bMatchName = false;
  bool bMatchRemark = false;
  bool bMatchPinyin = false;
};
