/*
 * Parsing happens once, in the constructor, and sorts the words into items by option letter, with
 * one group of arguments for each occurrence. Each word is matched to a table row by FindRow, then
 * the bare words after it are taken up to that row's maximum. The first error stops the parse, but
 * items gathered before it stay readable through the getters.
 */
#include "runtime/CmdOptParser.h"

#include "runtime/CodeConversion.h"

namespace {

constexpr std::size_t kMaxMessage = 127;

bool IsOptionWord(const std::u16string& word) { return !word.empty() && word[0] == u'-'; }

}  // namespace

CCmdOptParser::CCmdOptParser(int argc, const char16_t* const* argv, const OPT_DES* table, char16_t defaultLetter,
                             bool /*unused*/) {
  Parse(argc, argv, table, defaultLetter);
}

CCmdOptParser::~CCmdOptParser() = default;

void CCmdOptParser::SetError(int code, std::u16string message) {
  if (message.size() > kMaxMessage) message.resize(kMaxMessage);
  m_errorCode = code;
  m_errorMsg = std::move(message);
}

CmdOptItem& CCmdOptParser::ItemFor(char16_t letter) {
  for (CmdOptItem& item : m_items)
    if (item.letter == letter) return item;
  m_items.push_back(CmdOptItem{letter, {}});
  return m_items.back();
}

const CCmdOptParser::OPT_DES* CCmdOptParser::FindRow(const std::u16string& word, const OPT_DES* table,
                                                       char16_t defaultLetter) const {
  if (!table) return nullptr;
  const bool option = IsOptionWord(word);
  // "-" and "--" alone stand for the first row.
  if (option && (word == u"-" || word == u"--")) return table->letter != 0 && table->name ? table : nullptr;
  // The table ends at the first row with a zero letter or a null name. Reading word[1] below is in
  // range, since a lone "-" has already returned.
  for (const OPT_DES* row = table; row->letter != 0 && row->name; ++row) {
    if (!option) {
      if (row->letter == defaultLetter) return row;
    } else if (word[1] == u'-') {
      // The whole text after the dashes must equal the name; prefixes do not match.
      if (word.compare(2, std::u16string::npos, row->name) == 0) return row;
    } else if (row->letter == word[1]) {
      // Only the character after the dash counts, so "-port" selects the row with letter p.
      return row;
    }
  }
  return nullptr;
}

void CCmdOptParser::Parse(int argc, const char16_t* const* argv, const OPT_DES* table, char16_t defaultLetter) {
  if (argc <= 0 || !argv) {
    SetError(kNoArgs, u"no args were found");
    return;
  }
  std::vector<std::u16string> words;
  for (int i = 0; i < argc; ++i) words.emplace_back(argv[i] ? argv[i] : u"");

  std::size_t i = IsOptionWord(words[0]) ? 0 : 1;  // otherwise the first word is the program path
  while (i < words.size()) {
    const std::u16string& word = words[i];
    const OPT_DES* row = FindRow(word, table, defaultLetter);
    if (!row) {
      SetError(kUnknownOption, u"unrecognized option " + word);
      std::vector<std::u16string> rest{word};
      for (++i; i < words.size() && !IsOptionWord(words[i]); ++i) rest.push_back(words[i]);
      // Letter 0 cannot clash with a table row, so GetCmdOptItem(0) finds the unknown word
      // followed by the bare words after it.
      ItemFor(0).groups.push_back(std::move(rest));
      return;
    }
    const std::size_t start = i;
    // A bare word is not skipped: it is itself the first argument of the default row's group.
    if (IsOptionWord(word)) ++i;

    std::vector<std::u16string> group;
    int count = 0;
    // Any word starting with a dash ends the group, even "-5". Words beyond maxArgs return to the
    // outer loop as bare words and go to the default row.
    while (i < words.size() && count < row->maxArgs && !IsOptionWord(words[i])) {
      std::u16string trimmed = words[i];
      // Blank words are consumed without counting towards the limits. Trimming works on a copy, so
      // the stored argument keeps its spaces.
      if (!CodeConversion::trim(trimmed).empty()) {
        group.push_back(words[i]);
        ++count;
      }
      ++i;
    }
    if (i == start) {
      // A bare word whose row takes no arguments would never be consumed.
      SetError(kUnknownOption, u"unrecognized option " + word);
      return;
    }
    if (count < row->minArgs) {
      SetError(kTooFewArgs, u"--" + std::u16string(row->name) + u" requires at least " +
                                CodeConversion::i2t(row->minArgs) + u" and at most " +
                                CodeConversion::i2t(row->maxArgs) + u" args, yours: " + CodeConversion::i2t(count));
      return;
    }
    // Repeats are kept apart: "-a x -a y" gives item a two groups, {x} and {y}.
    ItemFor(row->letter).groups.push_back(std::move(group));
  }
}

const CmdOptItem* CCmdOptParser::GetCmdOptItem(char16_t letter) const {
  for (const CmdOptItem& item : m_items)
    if (item.letter == letter) return &item;
  return nullptr;
}

bool CCmdOptParser::GetFirtArgStr(char16_t letter, std::u16string& arg) const {
  const CmdOptItem* item = GetCmdOptItem(letter);
  // Only the first occurrence is looked at: if it had no arguments the result is false, whatever
  // later groups hold, and arg is left unchanged.
  if (!item || item->groups.empty() || item->groups.front().empty()) return false;
  arg = item->groups.front().front();
  return true;
}
