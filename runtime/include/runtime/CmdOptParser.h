#pragma once
// Command-line parser over a program's option table. An option ("-x" or
// "--name") takes the words after it, up to its maximum, as one argument
// group; bare words go to the default letter. The first problem sets an error
// code and message and ends parsing; items found before it stay.
//
// Options start with "-" only: a word starting with "/" is an absolute path
// here, so it is a plain word.

#include <list>
#include <string>
#include <vector>

struct CmdOptItem {
  char16_t letter = 0;
  // One group per occurrence of the option, in order of appearance.
  std::vector<std::vector<std::u16string>> groups;
};

class CCmdOptParser {
 public:
  // One row of the option table; a row with letter 0 ends the table, and a
  // row with a null name ends every search.
  struct OPT_DES {
    char16_t letter;
    const char16_t* name;
    int minArgs;
    int maxArgs;
  };

  enum Error { kNoError = 0, kTooFewArgs = 1, kUnknownOption = 2, kNoArgs = 3 };

  CCmdOptParser(int argc, const char16_t* const* argv, const OPT_DES* table, char16_t defaultLetter = u'n',
                bool unused = true);
  CCmdOptParser(const CCmdOptParser&) = delete;
  CCmdOptParser& operator=(const CCmdOptParser&) = delete;
  ~CCmdOptParser();

  // Null when the option was not given.
  const CmdOptItem* GetCmdOptItem(char16_t letter) const;
  // The first argument of the option's first group; false (and `arg`
  // untouched) when the option is absent or has no argument.
  bool GetFirtArgStr(char16_t letter, std::u16string& arg) const;

  int GetErrorCode() const { return m_errorCode; }
  const std::u16string& GetErrorMsg() const { return m_errorMsg; }

 private:
  void Parse(int argc, const char16_t* const* argv, const OPT_DES* table, char16_t defaultLetter);
  const OPT_DES* FindRow(const std::u16string& word, const OPT_DES* table, char16_t defaultLetter) const;
  CmdOptItem& ItemFor(char16_t letter);
  void SetError(int code, std::u16string message);

  std::list<CmdOptItem> m_items;  // in order of first appearance
  std::u16string m_errorMsg;
  int m_errorCode = kNoError;
};

using OPT_DES = CCmdOptParser::OPT_DES;
