#pragma once
// Not part of the kit's interface: the editing engine under CEditUI and
// CRichEditUI. A QTextDocument holds the text; positions count UTF-16 units,
// a paragraph break is one position (read back as "\r") and every embedded
// object is one object character (U+FFFC). Limits are checked here so both
// controls trim typed and pasted text the same way.

#include <QTextCursor>
#include <QTextDocument>
#include <string>

#include "platform/WinTypes.h"

namespace DuiLib {
namespace kit {

class TextCore {
 public:
  TextCore();

  QTextDocument& Doc() { return m_doc; }
  QTextCursor& Cursor() { return m_cursor; }

  int Length() const;
  std::u16string Text() const;  // breaks as "\r"
  std::u16string TextRange(int from, int to) const;
  void SetText(const std::u16string& text);

  // Selection; -1 as the end means the end of the text, (0, -1) selects all,
  // a negative start removes the selection (caret stays).
  void GetSel(long& start, long& end) const;
  void SetSel(long start, long end);

  // Replaces the selection; with limits the text is cut so the character and
  // GBK-byte limits and the line-break limit hold. Returns false when nothing changed.
  bool Replace(const std::u16string& text, bool withLimits, bool undo = true);

  bool Backspace();
  bool DeleteForward();
  // Moves the caret for a navigation key (VK_ code); shift extends the selection.
  bool Navigate(UINT vk, bool shift, bool ctrl);

  // Limits: 0 means none.
  int limitChars = 0;
  int limitGbkBytes = 0;
  int limitReturns = 0;
  bool singleLine = false;

 private:
  QTextDocument m_doc;
  QTextCursor m_cursor;
};

// Bytes of the text in the ANSI code page (GBK).
int GbkLength(const std::u16string& text);

}  // namespace kit
}  // namespace DuiLib
