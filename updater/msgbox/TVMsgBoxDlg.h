#pragma once
// The suite's small skinned message box: a title, a text, an icon row and up
// to four buttons (the low four bits of the style), sized to its text and run
// modally. Created with new; deletes itself when its window is destroyed.
// ShowModal returns 0 for the close button, 1 to 4 for "btn_0" to "btn_3".
// The updater and the game centre link it; each program may name its own skin
// folder and its own way of bringing the box forward (ConfigureForProgram).

#include <string>

#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/WindowImplBase.h"

class CTVMsgBoxDlg : public DuiLib::WindowImplBase {
 public:
  CTVMsgBoxDlg(unsigned style, const std::u16string& text, const std::u16string& title);
  ~CTVMsgBoxDlg() override;

  LPCTSTR GetWindowClassName() const override { return u"TVMsgBox"; }
  void OnFinalMessage(HWND hWnd) override;
  void InitWindow() override;
  DuiLib::CDuiString GetSkinFolder() override;
  DuiLib::CDuiString GetSkinFile() override { return u"TVMsgBox.xml"; }
  void Notify(DuiLib::TNotifyUI& msg) override;

  // Process-wide, before the first box: the skin folder ("skin" when never
  // set) and the step that brings a new box to the foreground (null: the
  // box's own forcing).
  using BringForward = void (*)(HWND window);
  static void ConfigureForProgram(const std::u16string& skinFolder, BringForward bringForward);

  HWND CreateDlg(HWND parent);
  // "btn_<index>" once the window exists (callers relabel buttons), else null.
  DuiLib::CButtonUI* Button(int index) const { return index >= 0 && index < 4 ? buttons_[index] : nullptr; }
  SIZE MeasureText(const std::u16string& text);

 private:
  void ForceForegroundWindow();
  // Gives a button its label and the look of the acting or the other button.
  static void Label(DuiLib::CButtonUI* button, const char16_t* text, bool acts);
  // What the footer needs to show every visible button whole.
  int ButtonRowWidth();

  DuiLib::CButtonUI* buttons_[4] = {};
  DuiLib::CControlUI* edit_text_ = nullptr;
  DuiLib::CControlUI* lb_title_ = nullptr;
  DuiLib::CControlUI* tip_icon_ = nullptr;
  DuiLib::CContainerUI* tip_icon_row_ = nullptr;
  std::u16string text_;
  std::u16string title_;
  unsigned style_;
  int button_count_;
};
