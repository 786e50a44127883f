#pragma once
// The common open/save dialogs and the folder choice, as the suite calls
// them. The dialog itself runs through a backend: Qt's file dialog by
// default, or one a test installs to answer without a person.
// User-interface thread only.

#include <string>
#include <vector>

#include "uikit/UIDefine.h"

namespace DuiLib {

enum : DWORD {
  OFN_READONLY = 0x00000001,
  OFN_OVERWRITEPROMPT = 0x00000002,
  OFN_HIDEREADONLY = 0x00000004,
  OFN_NOCHANGEDIR = 0x00000008,
  OFN_ENABLETEMPLATE = 0x00000040,
  OFN_ALLOWMULTISELECT = 0x00000200,
  OFN_PATHMUSTEXIST = 0x00000800,
  OFN_FILEMUSTEXIST = 0x00001000,
  OFN_EXPLORER = 0x00080000,
  OFN_ENABLESIZING = 0x00800000,
};

// The request and reply block of the open and save dialogs. Texts are the
// caller's buffers; lpstrFilter is pairs of display text and pattern
// ("*.png;*.jpg"), each ended by a 0, with one more 0 at the end.
struct OPENFILENAMEW {
  DWORD lStructSize = sizeof(OPENFILENAMEW);
  HWND hwndOwner = nullptr;
  LPCWSTR lpstrFilter = nullptr;
  DWORD nFilterIndex = 0;       // 1-based; the chosen filter on return
  LPWSTR lpstrFile = nullptr;   // in: initial name; out: the path(s)
  DWORD nMaxFile = 0;
  LPWSTR lpstrFileTitle = nullptr;  // out: the chosen name
  DWORD nMaxFileTitle = 0;
  LPCWSTR lpstrInitialDir = nullptr;
  LPCWSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;     // where the name starts in lpstrFile
  WORD nFileExtension = 0;  // where the extension starts, 0 for none
  LPCWSTR lpstrDefExt = nullptr;  // added to a saved name typed without one
};

// Nonzero when the user chose; a multiple choice (OFN_ALLOWMULTISELECT)
// fills lpstrFile with the folder and then each name, each ended by a 0 and
// one more 0 at the end. A result that does not fit the buffer fails.
// All three fail when the owner window ends while the dialog is open: the
// dialog closes and its choice is dropped. The owner's object may be freed
// by then; a caller that must know keeps a CWindowWatch across the call.
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
// Asks for a folder; false when cancelled.
bool ChooseFolder(HWND hOwner, LPCWSTR title, LPCWSTR initialDir, CDuiString& folder);

struct FileDialogRequest {
  enum class Kind { kOpen, kSave, kFolder } kind = Kind::kOpen;
  HWND owner = nullptr;
  std::u16string title;
  std::vector<std::pair<std::u16string, std::u16string>> filters;  // display text, patterns
  int filterIndex = 0;  // 0-based
  std::u16string initialDir;
  std::u16string initialName;
  bool multiple = false;
  bool mustExist = false;
  // Save only: the dialog itself asks before replacing a file. Callers that
  // ask on their own leave it off, so the user is not asked twice.
  bool confirmOverwrite = false;
};

struct FileDialogReply {
  bool accepted = false;
  std::vector<std::u16string> paths;  // full paths (folders for kFolder)
  int filterIndex = 0;                // 0-based
};

class IFileDialogBackend {
 public:
  virtual ~IFileDialogBackend() = default;
  virtual FileDialogReply Run(const FileDialogRequest& request) = 0;
};

// Installs a backend (borrowed; null restores Qt's); returns the previous.
IFileDialogBackend* SetFileDialogBackend(IFileDialogBackend* backend);

}  // namespace DuiLib
