#pragma once
// The clipboard and global memory blocks, as the suite's copy and paste code
// calls them. What the clipboard holds lives in a backend: the window kit
// installs one over the desktop's clipboard at start-up, so text and pictures
// go to and from other programs; until then (and in tests that want it) an
// in-process backend keeps the data.
//
// One transaction at a time per process: OpenClipboard fails while another
// window of the process holds the clipboard open. Data set between
// EmptyClipboard and CloseClipboard reaches the backend at CloseClipboard, as
// one replacement of the whole clipboard. Handles given to SetClipboardData
// belong to the clipboard from then on; handles from GetClipboardData belong
// to the clipboard too and stay valid until the clipboard is next opened.
//
// Windows' synthesised formats: CF_TEXT is offered when only CF_UNICODETEXT
// was set and the other way round (the ANSI code page is GBK).
// User-interface thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_DIB 8
#define CF_UNICODETEXT 13

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GMEM_DDESHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Global memory. A block's handle is also the address of its bytes, so code
// that writes through a GMEM_FIXED handle directly works; GlobalLock returns
// that address for every block. Bad handles fail with ERROR_INVALID_HANDLE.
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
SIZE_T GlobalSize(HGLOBAL hMem);
// Returns null on success and the handle when it could not be freed.
HGLOBAL GlobalFree(HGLOBAL hMem);

BOOL OpenClipboard(HWND hWndNewOwner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// hMem is an HGLOBAL for memory formats and an HBITMAP for CF_BITMAP.
HANDLE SetClipboardData(UINT uFormat, HANDLE hMem);
HANDLE GetClipboardData(UINT uFormat);
BOOL IsClipboardFormatAvailable(UINT format);
// The same number for a name in every process (names compare without case).
UINT RegisterClipboardFormatW(LPCWSTR lpszFormat);
int GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount);

namespace platform {

// One format on the clipboard. data holds the bytes as the suite sees them:
// UTF-16LE with its NUL for CF_UNICODETEXT, GBK with its NUL for CF_TEXT, PNG
// for CF_BITMAP, and the raw block for registered formats (name is set).
struct ClipboardEntry {
  UINT format = 0;
  std::u16string name;
  std::string data;
};

class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;
  // Replaces everything the clipboard holds.
  virtual void Write(const std::vector<ClipboardEntry>& entries) = 0;
  // What the clipboard holds now, wherever it came from.
  virtual std::vector<ClipboardEntry> Read() = 0;
};

// Keeps the entries in this process.
class InProcessClipboard : public ClipboardBackend {
 public:
  void Write(const std::vector<ClipboardEntry>& entries) override { m_entries = entries; }
  std::vector<ClipboardEntry> Read() override { return m_entries; }

 private:
  std::vector<ClipboardEntry> m_entries;
};

// Turns CF_BITMAP handles into PNG bytes and back; installed by the window
// kit, which owns the bitmap handles. Without one CF_BITMAP is refused.
class ClipboardBitmapCodec {
 public:
  virtual ~ClipboardBitmapCodec() = default;
  virtual std::string EncodePng(HBITMAP bitmap) = 0;  // empty when it fails
  virtual HBITMAP DecodePng(const std::string& png) = 0;
  virtual void DeleteBitmap(HBITMAP bitmap) = 0;
};

// Installs a backend (null restores the in-process one); the caller keeps it
// alive while installed. Returns the one installed before.
ClipboardBackend* SetClipboardBackend(ClipboardBackend* backend);
ClipboardBitmapCodec* SetClipboardBitmapCodec(ClipboardBitmapCodec* codec);

// The formats this process registered, in number order (drag and drop offers
// each that a data object holds).
std::vector<UINT> RegisteredClipboardFormats();

}  // namespace platform
