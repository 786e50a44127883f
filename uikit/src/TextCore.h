#pragma once
// Not part of the kit's interface: the editing engine under CEditUI and
// CRichEditUI. A QTextDocument holds the text; positions count UTF-16 units,
// a paragraph break is one position (read back as "\r") and every embedded
// object is one object character (U+FFFC). Limits are checked here so both
// controls trim typed and pasted text the same way.

#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <memory>
#include <string>

#include "platform/WinTypes.h"

namespace DuiLib {
namespace kit {

// The document is built on first real use (text put in, laid out, painted,
// edited): lists hold many hidden editors that are never used, and an empty
// core answers every query as an empty document would.
class TextCore {
 public:
  TextCore();
  ~TextCore();
  TextCore(const TextCore&) = delete;
  TextCore& operator=(const TextCore&) = delete;

  // Runs once on the document when it is built, before any text goes in.
  void OnDocumentBuilt(std::function<void(QTextDocument&)> hook) { m_onBuilt = std::move(hook); }
  bool IsBuilt() const { return m_doc != nullptr; }

  QTextDocument& Doc() {
    Build();
    return *m_doc;
  }
  QTextCursor& Cursor() {
    Build();
    return m_cursor;
  }
  // Forgets undo and redo; nothing to forget before the document exists.
  void ClearUndoRedo();
  // Undoes or redoes the last edit, the caret placed as the text engine puts it.
  void Undo();
  void Redo();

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
  void Build();

  std::unique_ptr<QTextDocument> m_doc;  // null until first real use
  QTextCursor m_cursor;                  // declared after m_doc: released before it
  // Kept at the end, so the length is its position: the text engine finds
  // its length by walking a tree, which misses the cache in a long text.
  // Each change moves it, but for text put back at the end by undo or redo;
  // it is set again after those and after every finished edit.
  QTextCursor m_end;
  std::function<void(QTextDocument&)> m_onBuilt;
};

// Bytes of the text in the ANSI code page (GBK).
int GbkLength(const std::u16string& text);

}  // namespace kit
}  // namespace DuiLib
