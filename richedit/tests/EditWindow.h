#pragma once
// An offscreen kit window with an input box ("input", 300 x 170) and a
// read-only message display ("display", 800 pixels wide) for the editor's
// tests; images resolve under the IM skin, resources under the staged skin.

#include <QImage>
#include <string>
#include <vector>

#include "richedit/UIRichEditEx.h"
#include "uikit/WindowImplBase.h"

namespace retest {

class EditWindow : public DuiLib::WindowImplBase {
 public:
  EditWindow();
  ~EditWindow() override;
  LPCTSTR GetWindowClassName() const override { return u"QuillonEditTest"; }
  DuiLib::CDuiString GetSkinFolder() override;
  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  CRichEditExUI* input = nullptr;
  CRichEditExUI* display = nullptr;
  // wParam of every "richeditexnotify", in order.
  std::vector<int> limitNotices;
  // Every notification of the two controls, with the sender's text then.
  struct Notice {
    std::u16string type;
    WPARAM wParam;
    LPARAM lParam;
    DuiLib::CControlUI* sender;
    std::u16string text;
  };
  std::vector<Notice> notices;
  int Count(const std::u16string& type, WPARAM wParam) const;
  int invalidations = 0;

  // Lays out and paints the window; the picture it shows.
  QImage Shot();
  // Saves build/shots/richedit/<name>.png; what is wrong with the picture, empty when nothing.
  std::string SaveShot(const char* name);
};

// The control's mirror at a glance: text as it stands, built-in emotions
// as "[n]", pictures as "<picture>", hidden text as "<hidden>".
std::string Outline(CRichEditExUI* edit);

// Points the configuration library at the staged skin resources.
void UseStagedResources();
// Loads the built-in emotions the main window would: the system archive
// unpacked by the background reader, frames into pm, descriptions parsed.
bool LoadSystemEmotions(DuiLib::CPaintManagerUI& pm);

}  // namespace retest
