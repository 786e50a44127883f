#pragma once
// Base of the update-list parsers. The list text is shared by the game
// library and the updater; each parser brings its own keys and its own choice
// of records. The reading helpers below are the common syntax:
//   list    := record*            (records separated by white space)
//   record  := version option* (name option*)*
//   option  := "-" key [":" value]   value runs up to white space or the end
//   key     := letter (letter | digit | "_")*      name: the same shape
// White space is space, tab, LF, VT, FF and CR. One thread at a time.

#include <string>

#include "runtime/ProtoValue.h"

class CParserBase {
 public:
  CParserBase() = default;
  CParserBase(const CParserBase&) = delete;
  CParserBase& operator=(const CParserBase&) = delete;
  virtual ~CParserBase();

  // Empties the list of entries (it becomes null).
  virtual void Clear();
  // Parses a whole NUL-terminated list; false on any fault (the lists may then
  // be partly filled: the caller clears them).
  virtual bool Parse(const char* text) = 0;
  // One option for an entry: value is null when the option has no ":", else
  // valueLength bytes (possibly 0). False rejects the list.
  virtual bool SetOption(const char* key, int keyLength, const char* value, int valueLength,
                         ProtoValue& entry) = 0;
  virtual bool AcceptEntry(const ProtoValue& entry) = 0;

  // The entries to apply, in list order (null or an array of objects).
  const ProtoValue& Entries() const { return m_list; }

 protected:
  struct Option {
    const char* key = nullptr;
    int keyLength = 0;
    const char* value = nullptr;  // null: no ":"
    int valueLength = 0;
  };

  static bool IsSpace(char c);
  static bool IsLetter(char c);
  static bool IsDigit(char c);
  // Past a UTF-8 byte-order mark at the very start.
  static const char* SkipByteOrderMark(const char* text);
  static const char* SkipSpace(const char* p);
  // At "-": reads one option and the white space after it. False: bad syntax.
  static bool ReadOption(const char*& p, Option* option);
  // At a letter: reads one name and the white space after it. False: bad syntax.
  static bool ReadName(const char*& p, const char** name, int* length);
  // The name equals listName over the name's own length, ASCII case ignored,
  // so a leading part of the list name matches.
  static bool NameMatches(const char* name, int length, const std::string& listName);
  // The key is a leading part of literal (case-sensitive).
  static bool KeySelects(const char* key, int keyLength, const char* literal);
  // C runtime 64-bit decimal conversion of a value: white space and a sign
  // accepted, stops at the first non-digit, no digits reads 0. False on
  // overflow.
  static bool ReadNumber(const char* value, int length, long long* number);

  ProtoValue m_list;  // entries to apply
};
