/*
 * Puts text, GBK text, a binary block, HTML and a bitmap on the system clipboard and reads them
 * back. Setters only stage data in members; Copy then opens the clipboard, replaces its whole
 * content with the staged formats and clears the staging, whether or not the clipboard could be
 * opened. Readers open and close the clipboard on their own and leave the staging alone. Each
 * access goes through one hidden window, which Initialize creates on first need along with the
 * custom formats.
 */
#include "richedit/IMCliboardManager.h"

#include <cstring>

#include "platform/Clipboard.h"
#include "uikit/RenderEngine.h"
#include "uikit/WindowWnd.h"

template class CSingleton<IMCliboardManager>;

namespace {

// Never shown: only the owner handle for opening the clipboard.
class CClipboardHelperWindow : public DuiLib::CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"CLIPBOARD_HELPER_WND"; }
};

// Lives as long as the process: its widget must not be torn down after the
// application at exit.
CClipboardHelperWindow& HelperWindow() {
  static auto* window = new CClipboardHelperWindow;
  return *window;
}

constexpr DWORD kHelperStyle = 0x80CF0000u;  // pop-up with the overlapped-window frame bits
// Clipboard memory must be moveable. The zero fill supplies the terminator, since NewBlock copies
// only the data bytes.
constexpr UINT kGlobalFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE;

// The bytes with their NUL terminator in new global memory; null on failure.
HGLOBAL NewBlock(const void* bytes, size_t size, size_t nulSize) {
  HGLOBAL block = GlobalAlloc(kGlobalFlags, size + nulSize);
  if (!block) return nullptr;
  void* at = GlobalLock(block);
  if (!at) {
    GlobalFree(block);
    return nullptr;
  }
  // For u"hi" size is 4 and nulSize 2: four bytes go into a 6-byte block and the last two stay
  // zero.
  std::memcpy(at, bytes, size);
  GlobalUnlock(block);
  return block;
}

void Put(UINT format, const void* bytes, size_t size, size_t nulSize) {
  if (size == 0 || format == 0) return;
  HGLOBAL block = NewBlock(bytes, size, nulSize);
  // A successful SetClipboardData passes the block to the system; only a refused block is still
  // ours to free.
  if (block && !SetClipboardData(format, block)) GlobalFree(block);
}

}  // namespace

IMCliboardManager::~IMCliboardManager() {
  if (m_ownedBitmap) DuiLib::CRenderEngine::DeleteBitmap(m_ownedBitmap);
  m_ownedBitmap = m_bitmap = nullptr;
  Free();
}

void IMCliboardManager::Initialize() {
  CClipboardHelperWindow& window = HelperWindow();
  // EmptyClipboard makes the window given to OpenClipboard the owner, and with a null owner
  // SetClipboardData fails, so a real window has to exist first.
  if (!window.GetHWND()) window.Create(nullptr, u"好友列表", kHelperStyle, 0, 0, 0, 0, 0);
  if (!m_binaryFormat) m_binaryFormat = RegisterClipboardFormatW(u"TV_CF_BINARY");
  if (!m_processFormat) m_processFormat = RegisterClipboardFormatW(u"TV_CF_PROCESS");
  if (!m_htmlFormat) m_htmlFormat = RegisterClipboardFormatW(u"HTML Format");
}

void IMCliboardManager::SetText(const std::u16string& text) { m_text = text; }
void IMCliboardManager::SetBinaryData(const std::string& json) { m_binary = json; }
void IMCliboardManager::SetHtmlString(const std::string& html) { m_html = html; }
void IMCliboardManager::SetGbkText(const std::string& text) { m_gbkText = text; }

void IMCliboardManager::SetBitMap(HBITMAP bitmap) {
  // The manager owns a bitmap until the clipboard takes it, so a replaced one is deleted here.
  // Setting the same handle again must not delete it.
  if (m_ownedBitmap && m_ownedBitmap != bitmap) DuiLib::CRenderEngine::DeleteBitmap(m_ownedBitmap);
  m_ownedBitmap = m_bitmap = bitmap;
}

bool IMCliboardManager::Open() {
  Initialize();
  return OpenClipboard(HelperWindow().GetHWND()) != FALSE;
}

void IMCliboardManager::Copy() {
  if (Open()) {
    EmptyClipboard();
    Put(CF_UNICODETEXT, m_text.data(), m_text.size() * sizeof(char16_t), sizeof(char16_t));
    Put(CF_TEXT, m_gbkText.data(), m_gbkText.size(), 1);
    Put(m_binaryFormat, m_binary.data(), m_binary.size(), 1);
    Put(m_htmlFormat, m_html.data(), m_html.size(), 1);
    // Once on the clipboard the bitmap is the clipboard's.
    if (m_bitmap && SetClipboardData(CF_BITMAP, m_bitmap) && m_ownedBitmap == m_bitmap) m_ownedBitmap = nullptr;
    CloseClipboard();
  }
  Free();
}

void IMCliboardManager::Free() {
  m_text.clear();
  m_binary.clear();
  m_html.clear();
  m_gbkText.clear();
  // m_ownedBitmap stays: a bitmap the clipboard did not take is still deleted by the next
  // SetBitMap or by the destructor.
  m_bitmap = nullptr;
}

// A missing format or a failed lock gives false and leaves out untouched; data that is present but
// empty gives true and an empty string.
bool IMCliboardManager::GetString(UINT format, std::string& out, size_t unit) {
  if (!Open()) return false;
  bool copied = false;
  HGLOBAL block = format ? static_cast<HGLOBAL>(GetClipboardData(format)) : nullptr;
  const char* bytes = block ? static_cast<const char*>(GlobalLock(block)) : nullptr;
  if (bytes) {
    // Up to the first NUL, never past the block.
    const size_t size = GlobalSize(block) / unit * unit;
    size_t end = 0;
    // Steps by whole units: in UTF-16 the letter A already holds one zero byte, so only a unit
    // whose bytes are all zero ends the text.
    while (end < size) {
      bool nul = true;
      for (size_t k = 0; k < unit; ++k) nul &= bytes[end + k] == 0;
      if (nul) break;
      end += unit;
    }
    out.assign(bytes, end);
    GlobalUnlock(block);
    copied = true;
  }
  CloseClipboard();
  return copied;
}

bool IMCliboardManager::GetText(std::u16string& out) {
  std::string bytes;
  if (!GetString(CF_UNICODETEXT, bytes, sizeof(char16_t))) return false;
  out.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / sizeof(char16_t));
  return true;
}

bool IMCliboardManager::GetGbkText(std::string& out) { return GetString(CF_TEXT, out, 1); }

bool IMCliboardManager::GetBinaryData(std::string& out) {
  // Has to come before GetString: the format is passed by value, so registering it inside Open
  // would be too late for a first read.
  Initialize();
  return GetString(m_binaryFormat, out, 1);
}

bool IMCliboardManager::GetHtmlString(std::string& out) {
  Initialize();
  return GetString(m_htmlFormat, out, 1);
}

bool IMCliboardManager::GetBitMap(HBITMAP& out) {
  if (!Open()) return false;
  auto bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  CloseClipboard();
  if (!bitmap) return false;
  out = bitmap;
  return true;
}

void IMCliboardManager::CLEAR() {
  if (!Open()) return;
  EmptyClipboard();
  CloseClipboard();
}

UINT IMCliboardManager::ProcessFormat() {
  Initialize();
  return m_processFormat;
}

UINT IMCliboardManager::BinaryFormat() {
  Initialize();
  return m_binaryFormat;
}

UINT IMCliboardManager::HtmlFormat() {
  Initialize();
  return m_htmlFormat;
}
