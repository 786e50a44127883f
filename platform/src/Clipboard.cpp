#include "platform/Clipboard.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>

#include "platform/Error.h"
#include "platform/Message.h"
#include "platform/Text.h"

namespace {

// A global block: this header, then the bytes the handle points at.
struct BlockHeader {
  std::uint64_t magic;
  std::size_t size;
  int locks;
};
constexpr std::uint64_t kBlockMagic = 0x4B4C42474C4F4231ull;  // "1BOLGBLK"
constexpr std::uint64_t kFreedMagic = 0;
constexpr std::size_t kHeaderSize = (sizeof(BlockHeader) + 15) / 16 * 16;

// Live blocks by handle. A handle is checked here before the memory in front
// of it is read, so a stale or foreign pointer is refused without touching it.
struct LiveBlocks {
  std::mutex lock;
  std::unordered_set<const void*> handles;  // guarded by lock
};

LiveBlocks& Live() {
  // Never destroyed: blocks are freed by other statics' destructors at exit.
  static LiveBlocks* live = new LiveBlocks;
  return *live;
}

BlockHeader* HeaderOf(HGLOBAL h) {
  if (!h) return nullptr;
  {
    LiveBlocks& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    if (!live.handles.count(h)) return nullptr;
  }
  auto* header = reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(h) - kHeaderSize);
  return header->magic == kBlockMagic ? header : nullptr;
}

HGLOBAL BlockFromBytes(const std::string& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (h && !bytes.empty()) std::memcpy(h, bytes.data(), bytes.size());
  return h;
}

struct ClipboardState {
  platform::InProcessClipboard inProcess;
  platform::ClipboardBackend* backend = &inProcess;
  platform::ClipboardBitmapCodec* codec = nullptr;
  bool open = false;
  HWND owner = nullptr;
  bool emptied = false;                         // EmptyClipboard in this transaction
  std::vector<platform::ClipboardEntry> pending;  // written at CloseClipboard
  std::vector<platform::ClipboardEntry> snapshot; // read at OpenClipboard
  std::map<UINT, HANDLE> handedOut;             // handles GetClipboardData gave
  std::map<UINT, std::u16string> names;         // registered formats

  // Blocks still handed out at exit are ours to free; bitmaps are left to the
  // codec's owner, which may already be gone.
  ~ClipboardState() {
    for (auto& [format, handle] : handedOut)
      if (format != CF_BITMAP) GlobalFree(static_cast<HGLOBAL>(handle));
  }
};

ClipboardState& State() {
  static ClipboardState state;
  return state;
}

void ReleaseHandedOut(ClipboardState& s) {
  for (auto& [format, handle] : s.handedOut) {
    if (format == CF_BITMAP) {
      if (s.codec) s.codec->DeleteBitmap(static_cast<HBITMAP>(handle));
    } else {
      GlobalFree(static_cast<HGLOBAL>(handle));
    }
  }
  s.handedOut.clear();
}

const platform::ClipboardEntry* Find(const std::vector<platform::ClipboardEntry>& entries, UINT format) {
  for (const auto& e : entries)
    if (e.format == format) return &e;
  return nullptr;
}

// Up to the first NUL of a UTF-16LE byte string.
std::u16string WideOf(const std::string& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out.substr(0, out.find(u'\0'));
}

// Adds the text format Windows would synthesise from the other one.
void Synthesise(std::vector<platform::ClipboardEntry>& entries) {
  const platform::ClipboardEntry* wide = Find(entries, CF_UNICODETEXT);
  const platform::ClipboardEntry* ansi = Find(entries, CF_TEXT);
  if (wide && !ansi) {
    std::string gbk = platform::WideToAnsi(WideOf(wide->data));
    entries.push_back({CF_TEXT, u"", gbk + '\0'});
  } else if (ansi && !wide) {
    std::string narrow = ansi->data.substr(0, ansi->data.find('\0'));
    std::u16string text = platform::AnsiToWide(narrow) + u'\0';
    entries.push_back({CF_UNICODETEXT, u"", std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2)});
  }
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  // Two zero bytes past the end, so a reader that scans for a narrow or wide
  // NUL stops inside the block even when the writer left none.
  void* raw = std::malloc(kHeaderSize + dwBytes + 2);
  if (!raw) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(raw);
  header->magic = kBlockMagic;
  header->size = dwBytes;
  header->locks = 0;
  char* bytes = static_cast<char*>(raw) + kHeaderSize;
  if (uFlags & GMEM_ZEROINIT) std::memset(bytes, 0, dwBytes);
  bytes[dwBytes] = bytes[dwBytes + 1] = 0;
  {
    LiveBlocks& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    live.handles.insert(bytes);
  }
  return reinterpret_cast<HGLOBAL>(bytes);
}

LPVOID GlobalLock(HGLOBAL hMem) {
  BlockHeader* header = HeaderOf(hMem);
  if (!header) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++header->locks;
  return hMem;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  BlockHeader* header = HeaderOf(hMem);
  if (!header) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (header->locks > 0) --header->locks;
  // As on Windows: FALSE with ERROR_SUCCESS once the block is unlocked.
  ::SetLastError(ERROR_SUCCESS);
  return header->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  BlockHeader* header = HeaderOf(hMem);
  return header ? header->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  BlockHeader* header = HeaderOf(hMem);
  if (!header) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return hMem;
  }
  {
    LiveBlocks& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    live.handles.erase(hMem);
  }
  header->magic = kFreedMagic;
  std::free(header);
  return nullptr;
}

BOOL OpenClipboard(HWND hWndNewOwner) {
  ClipboardState& s = State();
  if (s.open && s.owner != hWndNewOwner) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (s.open) return TRUE;
  s.open = true;
  s.owner = hWndNewOwner;
  s.emptied = false;
  s.pending.clear();
  ReleaseHandedOut(s);
  s.snapshot = s.backend->Read();
  for (auto& e : s.snapshot)
    if (!e.name.empty()) e.format = RegisterClipboardFormatW(e.name.c_str());
  Synthesise(s.snapshot);
  return TRUE;
}

BOOL CloseClipboard() {
  ClipboardState& s = State();
  if (!s.open) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (s.emptied) {
    s.backend->Write(s.pending);
    s.snapshot = s.pending;
    Synthesise(s.snapshot);
  }
  s.pending.clear();
  s.open = false;
  s.owner = nullptr;
  s.emptied = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipboardState& s = State();
  if (!s.open) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s.emptied = true;
  s.pending.clear();
  s.snapshot.clear();
  return TRUE;
}

HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
  ClipboardState& s = State();
  if (!s.open || !s.emptied || !hMem) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  platform::ClipboardEntry entry;
  entry.format = uFormat;
  if (uFormat == CF_BITMAP) {
    if (!s.codec) {
      ::SetLastError(ERROR_INVALID_FUNCTION);
      return nullptr;
    }
    auto bitmap = static_cast<HBITMAP>(hMem);
    entry.data = s.codec->EncodePng(bitmap);
    // Refused, the bitmap stays the caller's, as on Windows.
    if (entry.data.empty()) return nullptr;
    // The clipboard owns the bitmap now; its pixels live on as PNG.
    s.codec->DeleteBitmap(bitmap);
  } else {
    auto block = static_cast<HGLOBAL>(hMem);
    if (!HeaderOf(block)) {
      ::SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    entry.data.assign(static_cast<const char*>(hMem), GlobalSize(block));
    GlobalFree(block);
    auto it = s.names.find(uFormat);
    if (it != s.names.end()) entry.name = it->second;
  }
  for (auto& e : s.pending)
    if (e.format == uFormat) e = entry;
  if (!Find(s.pending, uFormat)) s.pending.push_back(entry);
  return hMem;
}

HANDLE GetClipboardData(UINT uFormat) {
  ClipboardState& s = State();
  if (!s.open) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto given = s.handedOut.find(uFormat);
  if (given != s.handedOut.end()) return given->second;
  const platform::ClipboardEntry* e = Find(s.emptied ? s.pending : s.snapshot, uFormat);
  if (!e) return nullptr;
  HANDLE h = nullptr;
  if (uFormat == CF_BITMAP) {
    if (s.codec) h = s.codec->DecodePng(e->data);
  } else {
    h = BlockFromBytes(e->data);
  }
  if (h) s.handedOut[uFormat] = h;
  return h;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  ClipboardState& s = State();
  if (s.open) return Find(s.emptied ? s.pending : s.snapshot, format) ? TRUE : FALSE;
  std::vector<platform::ClipboardEntry> now = s.backend->Read();
  for (auto& e : now)
    if (!e.name.empty()) e.format = RegisterClipboardFormatW(e.name.c_str());
  Synthesise(now);
  return Find(now, format) ? TRUE : FALSE;
}

UINT RegisterClipboardFormatW(LPCWSTR lpszFormat) {
  if (!lpszFormat || !*lpszFormat) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Window messages and clipboard formats share one table of names, as on
  // Windows, so the number is the same in every process.
  UINT id = RegisterWindowMessageW(lpszFormat);
  if (id) State().names.emplace(id, lpszFormat);
  return id;
}

int GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount) {
  const auto& names = State().names;
  auto it = names.find(format);
  if (it == names.end() || !lpszFormatName || cchMaxCount <= 0) return 0;
  int n = std::min<int>(static_cast<int>(it->second.size()), cchMaxCount - 1);
  std::memcpy(lpszFormatName, it->second.data(), n * sizeof(WCHAR));
  lpszFormatName[n] = 0;
  return n;
}

namespace platform {

ClipboardBackend* SetClipboardBackend(ClipboardBackend* backend) {
  ClipboardState& s = State();
  ClipboardBackend* old = s.backend == &s.inProcess ? nullptr : s.backend;
  s.backend = backend ? backend : &s.inProcess;
  return old;
}

std::vector<UINT> RegisteredClipboardFormats() {
  std::vector<UINT> out;
  for (const auto& [id, name] : State().names) out.push_back(id);
  return out;
}

ClipboardBitmapCodec* SetClipboardBitmapCodec(ClipboardBitmapCodec* codec) {
  ClipboardState& s = State();
  ClipboardBitmapCodec* old = s.codec;
  s.codec = codec;
  return old;
}

}  // namespace platform
