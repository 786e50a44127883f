#pragma once
// The rich tip over the install progress bar and its milestone marks: a
// transparent layer window that is moved and sized, carrying the skinned tip
// window (white is see-through) with a formatted label and a pointer mark.
// One pair per process, made on first use and released at exit.
//
// User-interface thread only.

#include <string>

#include "uikit/PaintManagerUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowImplBase.h"
#include "uikit/WindowWnd.h"

class CToolTipWnd : public DuiLib::WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override;
  DuiLib::CDuiString GetSkinFolder() override;
  DuiLib::CDuiString GetSkinFile() override { return u"tool_tip.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  // The layer deletes this object.
  void OnFinalMessage(HWND) override {}
  DuiLib::CPaintManagerUI& PaintManager() { return m_PaintManager; }
};

class CTransWnd : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
 public:
  CTransWnd() = default;
  CTransWnd(const CTransWnd&) = delete;
  CTransWnd& operator=(const CTransWnd&) = delete;
  ~CTransWnd() override;

  LPCTSTR GetWindowClassName() const override { return u"UITRANS1"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Notify(DuiLib::TNotifyUI&) override {}

  CToolTipWnd* Tip() const { return m_tip; }

 private:
  void CarryTip();

  DuiLib::CPaintManagerUI m_pm;
  CToolTipWnd* m_tip = nullptr;  // owned; deleted with the layer's window
  RECT m_caption{};
};

struct TipPair {
  CToolTipWnd* tip = nullptr;
  CTransWnd* layer = nullptr;
};

// The process's pair, made on first use.
TipPair& GetTipPair();
// The pair when it was made, else null.
TipPair* ExistingTipPair();
// Ends the pair: the layer first (its window takes the tip along), then the
// tip object. Called once the message loop is over.
void ReleaseTipPair();

// Fills the tip and places the layer so that the mark shows at (x, y) of
// the screen; percent (clamped to 0..100) of width sets the mark's offset.
void ShowRichTip(int percent, int width, int y, TipPair& pair, int x, int height, const std::u16string& body,
                 const std::u16string& title, const std::u16string& extra, COLORREF colour);
// Shows the tip, then the layer, both without taking the focus.
void ShowTipPair(TipPair& pair);
// Hides both without taking the focus.
void HideTipPair(TipPair& pair);
void SetTipText(CToolTipWnd* tip, const std::u16string& extra, int labelWidth, int labelHeight,
                const std::u16string& body, const std::u16string& title, int markOffset, COLORREF colour);

// The mark's offset for a percent of a width.
int TipMarkOffset(int percent, int width);
// The label's formatted text; empty when nothing is to be shown.
std::u16string TipLabelText(const std::u16string& extra, const std::u16string& body, const std::u16string& title,
                            COLORREF colour);
