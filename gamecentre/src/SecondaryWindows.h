#pragma once
// The install window (where a game goes, or an existing install), the review
// window (a modal web page about a game) and the update-history window (the
// suite's change log). User-interface thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "uikit/WebkitUI.h"
#include "uikit/WindowImplBase.h"

namespace DuiLib {
class CButtonUI;
class CLabelUI;
class CWebkitUI;
}  // namespace DuiLib

// Run modally by its creator, who deletes it. Result 1: install into
// chosenFolder (empty: an existing install was accepted instead); 2: closed.
class CInstallWnd : public DuiLib::WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override;
  DuiLib::CDuiString GetSkinFolder() override;
  DuiLib::CDuiString GetSkinFile() override { return u"install.xml"; }
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  // Path, size and space texts for the current install root.
  void Refresh();
  // The folder the game goes to: the root with the game name, without a
  // trailing separator.
  std::u16string GamePath() const;

  std::u16string installRoot;
  std::u16string gameName;
  int gameId = 0;
  std::uint64_t requiredSize = 0;
  std::u16string chosenFolder;

  // Free bytes for the user under a folder (tests set it; null: the disk's,
  // of the nearest folder that exists).
  static void SetFreeSpaceSourceForTesting(std::uint64_t (*freeBytes)(const std::u16string& folder));
  static std::uint64_t FreeBytes(const std::u16string& folder);

 private:
  DuiLib::CLabelUI* m_title = nullptr;
  DuiLib::CLabelUI* m_size = nullptr;
  DuiLib::CControlUI* m_tip = nullptr;
  DuiLib::CLabelUI* m_path = nullptr;
  DuiLib::CControlUI* m_logo = nullptr;
  DuiLib::CButtonUI* m_install = nullptr;
};

// Run modally by its creator, who deletes it.
class CGameReviewDlg : public DuiLib::WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override;
  DuiLib::CDuiString GetSkinFolder() override;
  DuiLib::CDuiString GetSkinFile() override { return u"gamereviewdlg.xml"; }
  void Notify(DuiLib::TNotifyUI& msg) override;
  // The owner's width less 110 by 565 (no move), the background and the page.
  void ShowReview(const RECT& owner, const std::u16string& background, const std::u16string& url);

 private:
  // Hides the loading mark once the page's load ends, loaded or not.
  class LoadEnd : public DuiLib::CWebkitHandler {
   public:
    explicit LoadEnd(DuiLib::CPaintManagerUI& pm) : m_pm(pm) {}
    void OnLoadUrlFinished(DuiLib::CWebkitUI* view, LPARAM code) override;

   private:
    DuiLib::CPaintManagerUI& m_pm;
  };
  std::unique_ptr<LoadEnd> m_loadEnd;
};

// Deletes itself when destroyed.
class HistoryWnd : public DuiLib::WindowImplBase {
 public:
  LPCTSTR GetWindowClassName() const override;
  DuiLib::CDuiString GetSkinFolder() override;
  DuiLib::CDuiString GetSkinFile() override { return u"historyframe.xml"; }
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
  void OnFinalMessage(HWND hWnd) override;
};
