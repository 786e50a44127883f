#pragma once
// Helpers of the dialogs' window tests: text metrics the layouts are made
// for, clicks posted into a running loop, and a window's geometry.

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "uikit/FileDialog.h"
#include "uikit/MenuWnd.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/UIDefine.h"

#include "KitTestSupport.h"

namespace dialogstest {

// The kit's fixed metrics (8 px a character, 16 px CJK) with lines of 15 px:
// a 12 px font's line, which with the 3 px per line of the tip windows' text
// sizing makes the 18 px their layouts are made for.
class TipLineMeasurer : public kittest::FixedMeasurer {
 public:
  static constexpr int kLine = 15;
  int LineHeight(const DuiLib::TFontInfo&) override { return kLine; }
};

class ScopedTipLineMeasurer {
 public:
  ScopedTipLineMeasurer();
  ~ScopedTipLineMeasurer();
  ScopedTipLineMeasurer(const ScopedTipLineMeasurer&) = delete;
  ScopedTipLineMeasurer& operator=(const ScopedTipLineMeasurer&) = delete;

 private:
  TipLineMeasurer m_measurer;
  DuiLib::ITextMeasurer* m_previous;
};

// The width the measurer in use gives text in the label's own font.
int TextWidthIn(DuiLib::CControlUI* label, const std::u16string& text);

// Posts a left click at the middle of the named control to the window, as
// the user would give it; it is handled when the window's loop runs.
bool PostClick(HWND hWnd, LPCTSTR controlName);
// The same for a control without a name (rows and buttons made at run time).
bool PostClick(HWND hWnd, DuiLib::CControlUI* control);

// The open popup menu of this process, and closing every open one.
DuiLib::CMenuWnd* OpenMenu();
void CloseMenus();
// The window with the menu over it as they lie on the screen, on a margin of
// background, saved under the shots folder.
bool SaveMenuScene(HWND hWnd, DuiLib::CMenuWnd* menu, const char* name, int extraWidth = 40, int extraHeight = 40);
// The same for any window shown over another (a bubble over its window).
bool SaveScene(HWND hWnd, HWND hOver, const char* name, int extraWidth = 40, int extraHeight = 40);

// Answers the file dialogs as the test says and keeps what they were asked,
// installed for the object's lifetime. Queued answers come first, in order;
// then the standing reply (a cancel unless Choose set one).
class ScriptedFileDialogs : public DuiLib::IFileDialogBackend {
 public:
  ScriptedFileDialogs() : m_previous(DuiLib::SetFileDialogBackend(this)) {}
  ~ScriptedFileDialogs() override { DuiLib::SetFileDialogBackend(m_previous); }
  ScriptedFileDialogs(const ScriptedFileDialogs&) = delete;
  ScriptedFileDialogs& operator=(const ScriptedFileDialogs&) = delete;
  DuiLib::FileDialogReply Run(const DuiLib::FileDialogRequest& request) override {
    asked.push_back(request);
    if (m_queued.empty()) return reply;
    DuiLib::FileDialogReply next = m_queued.front();
    m_queued.pop_front();
    return next;
  }
  void Choose(std::vector<std::u16string> paths, int filterIndex = 0) {
    reply = DuiLib::FileDialogReply{true, std::move(paths), filterIndex};
  }
  // One answer for the next dialog; filterIndex is 0-based as the backend
  // reports it.
  void Queue(const std::u16string& path, int filterIndex = 0) {
    m_queued.push_back(DuiLib::FileDialogReply{true, {path}, filterIndex});
  }
  void QueueCancel() { m_queued.push_back(DuiLib::FileDialogReply{}); }

  DuiLib::FileDialogReply reply;
  std::vector<DuiLib::FileDialogRequest> asked;

 private:
  std::deque<DuiLib::FileDialogReply> m_queued;
  DuiLib::IFileDialogBackend* m_previous;
};

// The period of a window's live timer, 0 when it has none of that id.
UINT TimerPeriod(HWND hWnd, UINT_PTR id);

RECT WindowRect(HWND hWnd);
SIZE WindowSize(HWND hWnd);

}  // namespace dialogstest
