/*
 * Edits text in a QTextDocument through one cursor, m_cursor, which holds the caret and the
 * selection between calls. SetText selects everything and hands over to Replace, which cleans up
 * line breaks, applies the limits if asked and inserts the result in one step. Calls that need a
 * document run Build first, while plain queries answer for an empty text without one. A second
 * cursor, m_end, has to sit at the end of the text, because Length reads its position.
 */
#include "TextCore.h"

#include <QTextBlock>
#include <algorithm>

#include "WinMsg.h"
#include "platform/Text.h"

namespace DuiLib {
namespace kit {

namespace {
std::u16string FromQString(const QString& s) {
  std::u16string out(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
  // One unit is swapped for one unit, so offsets in the returned string still match document
  // positions.
  for (auto& c : out)
    if (c == u'\u2029') c = u'\r';
  return out;
}
int CountReturns(const std::u16string& s) { return static_cast<int>(std::count(s.begin(), s.end(), u'\r')); }
}  // namespace

int GbkLength(const std::u16string& text) { return static_cast<int>(platform::WideToAnsi(text).size()); }

TextCore::TextCore() = default;
TextCore::~TextCore() = default;

// Does nothing once the document exists, so callers may run it freely. m_doc and both cursors are
// set before the hook runs, so a hook that calls Doc() or Cursor() gets this document and does not
// build another.
void TextCore::Build() {
  if (m_doc) return;
  m_doc = std::make_unique<QTextDocument>();
  m_cursor = QTextCursor(m_doc.get());
  m_end = QTextCursor(m_doc.get());
  // Connected before the owner's handlers, which read the length.
  QObject::connect(m_doc.get(), &QTextDocument::contentsChange, m_doc.get(),
                   [this] { m_end.movePosition(QTextCursor::End); });
  // The owner's set-up (margins, handlers) is no edit: Ctrl+Z must not undo it.
  m_doc->setUndoRedoEnabled(false);
  if (m_onBuilt) m_onBuilt(*m_doc);
  m_doc->setUndoRedoEnabled(true);
}

void TextCore::ClearUndoRedo() {
  if (m_doc) m_doc->clearUndoRedoStacks();
}

void TextCore::Undo() {
  if (!m_doc) return;
  m_doc->undo(&m_cursor);
  m_end.movePosition(QTextCursor::End);
}

void TextCore::Redo() {
  if (!m_doc) return;
  m_doc->redo(&m_cursor);
  m_end.movePosition(QTextCursor::End);
}

int TextCore::Length() const { return m_doc ? m_end.position() : 0; }

std::u16string TextCore::Text() const { return TextRange(0, Length()); }

std::u16string TextCore::TextRange(int from, int to) const {
  if (!m_doc) return {};
  // The start is clamped first and then bounds the end, so a reversed range gives an empty text:
  // (5, 2) in a text of 10 becomes (5, 5).
  from = std::clamp(from, 0, Length());
  to = std::clamp(to, from, Length());
  QTextCursor c(m_doc.get());
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  return FromQString(c.selectedText());
}

void TextCore::SetText(const std::u16string& text) {
  if (!m_doc && text.empty()) return;
  Build();
  // With the whole text selected, Replace swaps all of it. The limits are not applied here, so the
  // text may already be over them when the user starts typing.
  m_cursor.select(QTextCursor::Document);
  Replace(text, false, false);
}

void TextCore::GetSel(long& start, long& end) const {
  if (!m_doc) {
    start = end = 0;
    return;
  }
  // The ends come in ascending order even if the selection was made backwards; which of them holds
  // the caret is not reported.
  start = m_cursor.selectionStart();
  end = m_cursor.selectionEnd();
}

void TextCore::SetSel(long start, long end) {
  if (!m_doc) return;  // an empty text has only the selection (0, 0)
  if (start < 0) {
    m_cursor.clearSelection();
    return;
  }
  // Writing at the end asks for the selection it already has, several
  // times a message; each move would walk the document's trees again.
  if (end >= 0 && m_cursor.anchor() == start && m_cursor.position() == end) return;
  const int len = Length();
  if (end < 0 || end > len) end = len;
  start = std::min<long>(start, len);
  // The first call drops the old selection and sets the anchor, the second moves only the caret.
  // In a text of 10, (3, -1) puts the anchor at 3 and the caret at 10.
  m_cursor.setPosition(static_cast<int>(start));
  m_cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
}

// Breaks are normalised before the limits are checked, so the limits count what will be stored:
// "a\r\nb" is three units, not four.
bool TextCore::Replace(const std::u16string& input, bool withLimits, bool undo) {
  if (!m_doc && input.empty()) return false;
  Build();
  std::u16string text;
  text.reserve(input.size());
  // "\r\n" and "\n" are one break, as the rich edit keeps them.
  for (size_t i = 0; i < input.size(); ++i) {
    char16_t c = input[i];
    if (c == u'\r' && i + 1 < input.size() && input[i + 1] == u'\n') ++i;
    if (c == u'\n') c = u'\r';
    // A single-line text drops breaks without putting a blank in their place: "a\nb" becomes "ab".
    if (c == u'\r' && singleLine) continue;
    text.push_back(c);
  }
  if (withLimits) {
    const std::u16string selected = TextRange(m_cursor.selectionStart(), m_cursor.selectionEnd());
    // The selection is about to go, so its length is free again: with a limit of 10, a length of 9
    // and 3 units selected, 4 new units fit. The max with 0 covers a text that is already over the
    // limit.
    const int restLen = Length() - static_cast<int>(selected.size());
    if (limitChars > 0) text.resize(std::min<size_t>(text.size(), static_cast<size_t>(std::max(0, limitChars - restLen))));
    if (limitReturns > 0) {
      // Counts the breaks that will stay, then cuts just before the first one too many: with a
      // limit of 2 and one break staying, "a\rb\rc" is cut to "a\rb".
      int returns = CountReturns(Text()) - CountReturns(selected);
      size_t keep = 0;
      for (; keep < text.size(); ++keep)
        if (text[keep] == u'\r' && ++returns > limitReturns) break;
      text.resize(keep);
    }
    if (limitGbkBytes > 0) {
      int budget = limitGbkBytes - (GbkLength(Text()) - GbkLength(selected));
      size_t keep = 0;
      while (keep < text.size()) {
        // A surrogate pair is measured and kept as a whole. The loop stops at the first character
        // that does not fit, even if a shorter one follows: with 3 bytes left, two double-byte
        // characters and a letter keep only the first character.
        size_t n = (keep + 1 < text.size() && QChar::isHighSurrogate(text[keep])) ? 2 : 1;
        int bytes = GbkLength(text.substr(keep, n));
        if (bytes > budget) break;
        budget -= bytes;
        keep += n;
      }
      text.resize(keep);
    }
  }
  // An empty text is still a change when it deletes a selection.
  if (text.empty() && !m_cursor.hasSelection()) return false;
  // Turning undo off also empties the undo stack, so earlier steps cannot be replayed on a text
  // they were not recorded for.
  if (!undo) m_doc->setUndoRedoEnabled(false);
  QString q = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  // U+2029 starts a new paragraph on insertion; FromQString does the reverse when reading.
  q.replace(QChar(u'\r'), QChar::ParagraphSeparator);
  m_cursor.insertText(q);
  if (!undo) m_doc->setUndoRedoEnabled(true);
  return true;
}

bool TextCore::Backspace() {
  if (!m_doc) return false;
  if (!m_cursor.hasSelection()) {
    if (m_cursor.position() == 0) return false;
    // Selecting first leaves it to the text engine what one character is, so a surrogate pair goes
    // as a whole. At the start of a paragraph this removes the break and joins the two paragraphs.
    m_cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
  }
  m_cursor.removeSelectedText();
  return true;
}

bool TextCore::DeleteForward() {
  if (!m_doc) return false;
  if (!m_cursor.hasSelection()) {
    if (m_cursor.position() >= Length()) return false;
    m_cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  }
  m_cursor.removeSelectedText();
  return true;
}

// Returns true when vk is a navigation key, even if the caret could not move; other keys return
// before a document is built.
bool TextCore::Navigate(UINT vk, bool shift, bool ctrl) {
  const auto mode = shift ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
  QTextCursor::MoveOperation op;
  switch (vk) {
    case VK_LEFT: op = ctrl ? QTextCursor::PreviousWord : QTextCursor::PreviousCharacter; break;
    case VK_RIGHT: op = ctrl ? QTextCursor::NextWord : QTextCursor::NextCharacter; break;
    case VK_UP: op = QTextCursor::Up; break;
    case VK_DOWN: op = QTextCursor::Down; break;
    case VK_HOME: op = ctrl ? QTextCursor::Start : QTextCursor::StartOfLine; break;
    case VK_END: op = ctrl ? QTextCursor::End : QTextCursor::EndOfLine; break;
    default: return false;
  }
  Build();
  // Without shift an arrow over a selection collapses it to that side.
  if (!shift && m_cursor.hasSelection() && (vk == VK_LEFT || vk == VK_RIGHT)) {
    m_cursor.setPosition(vk == VK_LEFT ? m_cursor.selectionStart() : m_cursor.selectionEnd());
    return true;
  }
  m_cursor.movePosition(op, mode);
  return true;
}

}  // namespace kit
}  // namespace DuiLib
