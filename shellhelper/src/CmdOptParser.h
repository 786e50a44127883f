#pragma once
// The shell helper's own command-line parser: an option table of letter, long
// name and least and most argument counts, parsed the way the suite's programs
// parse theirs. Parsing stops at the first error; options read before it stay.
// Words starting with "-" are options; so are words starting with "/" that hold
// no second "/" (an absolute path is an ordinary word).

#include <string>
#include <vector>

namespace shellhelper {

struct OptionSpec {
  char16_t letter;
  const char16_t* name;
  int least;
  int most;
};

class CmdOptParser {
 public:
  enum Error { kNone = 0, kArgCount = 1, kUnrecognised = 2, kNoArgs = 3 };

  explicit CmdOptParser(std::vector<OptionSpec> table) : m_table(std::move(table)) {}

  // argv as CommandLineToArgvW gives it (program name first).
  void Parse(const std::vector<std::u16string>& argv);

  int ErrorCode() const { return m_error; }
  const std::string& ErrorText() const { return m_errorText; }
  bool Has(char16_t letter) const { return Find(letter) != nullptr; }
  // The first argument of the first occurrence; empty when there is none.
  std::u16string Value(char16_t letter) const;
  // Every occurrence of the option, each the list of its arguments.
  std::vector<std::vector<std::u16string>> Occurrences(char16_t letter) const;

 private:
  struct Entry {
    char16_t letter;  // 0 for an unrecognised option
    std::vector<std::vector<std::u16string>> occurrences;
  };
  const OptionSpec* Lookup(std::u16string_view word, bool* bareWord) const;
  const Entry* Find(char16_t letter) const;
  void Add(char16_t letter, std::vector<std::u16string> args);
  void SetError(int code, std::string text);

  std::vector<OptionSpec> m_table;
  int m_error = kNone;
  std::string m_errorText;
  std::vector<Entry> m_entries;
};

}  // namespace shellhelper
