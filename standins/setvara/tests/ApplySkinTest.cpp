/*
 * Creates four kit windows in one process, three sharing a class name and one of another class,
 * and counts in the window procedure which of them ApplySkin reaches. The counters add up over the
 * test, so the second round reads 2 for a window that is still there and stays at 1 for the one
 * destroyed in between.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/Message.h"
#include "setvara/SkinConfig.h"
#include "uikit/WinUser.h"
#include "uikit/WindowWnd.h"

namespace {

// A kit window that counts the skin messages it is sent.
class CountingWindow : public DuiLib::CWindowWnd {
 public:
  explicit CountingWindow(const char16_t* className) : m_className(className) {}
  LPCTSTR GetWindowClassName() const override { return m_className; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_SKIN_CHANGED) ++skinChanges;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  int skinChanges = 0;

 private:
  const char16_t* m_className;
};

TEST(SetvaraApplySkin, ReachesEverySkinnedWindowOfTheProcessAndNoOther) {
  static int argc = 1;
  static char name[] = "setvara_tests";
  static char* argv[] = {name, nullptr};
  // QApplication keeps references to argc and argv, so both are static and outlive this test. Qt
  // allows one instance per process, hence an existing one is reused.
  if (!QApplication::instance()) new QApplication(argc, argv);

  CountingWindow main(u"zevorovere"), popup(u"zevorovere"), hidden(u"zevorovere"), other(u"OtherClass");
  main.Create(nullptr, u"main", WS_POPUP | WS_VISIBLE, 0, 10, 10, 200, 100);
  popup.Create(main.GetHWND(), u"popup", WS_POPUP | WS_VISIBLE, 0, 40, 40, 120, 80);
  hidden.Create(nullptr, u"hidden", WS_POPUP, 0, 0, 0, 50, 50);
  other.Create(nullptr, u"other", WS_POPUP | WS_VISIBLE, 0, 0, 0, 50, 50);

  CSkinConfig::Instance().ApplySkin();
  EXPECT_EQ(main.skinChanges, 1);
  EXPECT_EQ(popup.skinChanges, 1);
  EXPECT_EQ(hidden.skinChanges, 1) << "hidden windows re-skin too";
  EXPECT_EQ(other.skinChanges, 0);

  // Only the window goes; the C++ object stays on the stack, so its counter can still be read
  // after the second round.
  DestroyWindow(popup.GetHWND());
  CSkinConfig::Instance().ApplySkin();
  EXPECT_EQ(main.skinChanges, 2);
  EXPECT_EQ(popup.skinChanges, 1);

  DestroyWindow(hidden.GetHWND());
  DestroyWindow(other.GetHWND());
  DestroyWindow(main.GetHWND());
}

}  // namespace
