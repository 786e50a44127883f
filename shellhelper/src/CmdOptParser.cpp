/*
 * Turns a word list into entries grouped by option letter. Parse takes one option at a time:
 * Lookup finds its table row, the loop collects its arguments and Add files them. The letter 'n'
 * is the catch-all for bare words, a lone "-" or "--" and "/x" switches, so a table without it
 * rejects those. Value and Occurrences read what the last Parse left.
 */
#include "CmdOptParser.h"

#include <cwctype>

#include "platform/Text.h"

namespace shellhelper {
namespace {

constexpr size_t kErrorTextChars = 127;

// "/x" is a Windows switch, but "/opt/x" is a path here: a word starting with
// "/" is an option only while it holds no second "/".
bool IsSwitch(std::u16string_view word) {
  return !word.empty() && word[0] == u'/' && word.find(u'/', 1) == std::u16string_view::npos;
}

bool StartsOption(std::u16string_view word) { return !word.empty() && (word[0] == u'-' || IsSwitch(word)); }

// An empty word counts as blank.
bool IsBlankWord(std::u16string_view word) {
  for (char16_t c : word)
    if (!std::iswspace(static_cast<wint_t>(c))) return false;
  return true;
}

}  // namespace

const OptionSpec* CmdOptParser::Lookup(std::u16string_view word, bool* bareWord) const {
  *bareWord = false;
  char16_t letter = 0;
  std::u16string_view longName;
  if (word.size() >= 2 && word[0] == u'-' && word[1] == u'-') {
    if (word.size() == 2) letter = u'n';
    else longName = word.substr(2);
  } else if (!word.empty() && word[0] == u'-') {
    // Just the character after the dash counts, so "-move" is looked up as 'm'.
    letter = word.size() == 1 ? u'n' : word[1];
  } else if (IsSwitch(word)) {
    letter = u'n';
  } else {
    letter = u'n';
    *bareWord = true;
  }
  // Letter 0 means a long name was given; it must match the table exactly, case included.
  for (const auto& spec : m_table)
    if ((letter && spec.letter == letter) || (!letter && longName == spec.name)) return &spec;
  return nullptr;
}

void CmdOptParser::SetError(int code, std::string text) {
  m_error = code;
  if (text.size() > kErrorTextChars) text.resize(kErrorTextChars);
  m_errorText = std::move(text);
}

void CmdOptParser::Add(char16_t letter, std::vector<std::u16string> args) {
  for (auto& e : m_entries)
    if (e.letter == letter) {
      e.occurrences.push_back(std::move(args));
      return;
    }
  m_entries.push_back(Entry{letter, {std::move(args)}});
}

void CmdOptParser::Parse(const std::vector<std::u16string>& argv) {
  m_error = kNone;
  m_errorText.clear();
  m_entries.clear();
  if (argv.empty()) {
    SetError(kNoArgs, "no args were found");
    return;
  }
  // The program name is skipped, unless the list starts straight away with an option.
  size_t i = StartsOption(argv[0]) ? 0 : 1;
  while (i < argv.size()) {
    const std::u16string& word = argv[i];
    bool bareWord = false;
    const OptionSpec* spec = Lookup(word, &bareWord);
    if (!spec) {
      SetError(kUnrecognised, "unrecognized option " + platform::WideToUtf8(word));
      std::vector<std::u16string> rest{word};
      for (++i; i < argv.size() && !StartsOption(argv[i]); ++i) rest.push_back(argv[i]);
      // The unknown word and those after it, up to the next option, are kept under letter 0.
      Add(0, std::move(rest));
      return;
    }
    std::vector<std::u16string> args;
    if (bareWord) args.push_back(word);
    ++i;
    // Words beyond the most allowed are no error: the next round takes them as bare words. With
    // most = 1, "--cmd a b" gives 'c' the argument a and 'n' the argument b. Blank words are
    // dropped and not counted.
    while (i < argv.size() && static_cast<int>(args.size()) < spec->most && !StartsOption(argv[i])) {
      if (!IsBlankWord(argv[i])) args.push_back(argv[i]);
      ++i;
    }
    // Returns before Add, so Has() stays false for an option short of arguments, unless it
    // occurred earlier.
    if (static_cast<int>(args.size()) < spec->least) {
      SetError(kArgCount, "--" + platform::WideToUtf8(spec->name) + " requires at least " + std::to_string(spec->least) +
                              " and at most " + std::to_string(spec->most) +
                              " args, yours: " + std::to_string(args.size()));
      return;
    }
    Add(spec->letter, std::move(args));
  }
}

const CmdOptParser::Entry* CmdOptParser::Find(char16_t letter) const {
  for (const auto& e : m_entries)
    if (e.letter == letter) return &e;
  return nullptr;
}

// Empty also for an option given without arguments; Has() tells the two cases apart.
std::u16string CmdOptParser::Value(char16_t letter) const {
  const Entry* e = Find(letter);
  return e && !e->occurrences.empty() && !e->occurrences[0].empty() ? e->occurrences[0][0] : std::u16string();
}

std::vector<std::vector<std::u16string>> CmdOptParser::Occurrences(char16_t letter) const {
  const Entry* e = Find(letter);
  return e ? e->occurrences : std::vector<std::vector<std::u16string>>{};
}

}  // namespace shellhelper
