/*
 * Checks MessageBoxW in two ways: answered by a script without a box on screen, and as a real box
 * worked from a timer. The scripted test queues answers and reads back the recorded questions. The
 * others go through ShowAndAct, which polls for the visible box while MessageBoxW blocks, hands
 * its handle to a callback and returns the answer. The callback has to lead to an answer, or the
 * call does not come back. Two of the tests walk the same table of button sets.
 */
#include "uikit/MessageBox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <string>

#include "TestSupport.h"
#include "WinMsg.h"
#include "WindowHost.h"
#include "uikit/WindowShot.h"
#include "uikit/WindowWnd.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace {

// One row of the table. The order of buttons matters: the first is what Enter answers by default,
// and the last is the one whose position is measured against the box edge.
struct ButtonSet {
  const char* name;
  UINT type;
  std::vector<int> buttons;
};
const ButtonSet kSets[] = {
    {"ok", MB_OK | MB_ICONINFORMATION, {IDOK}},
    {"okcancel", MB_OKCANCEL | MB_ICONQUESTION, {IDOK, IDCANCEL}},
    {"abortretryignore", MB_ABORTRETRYIGNORE | MB_ICONERROR, {IDABORT, IDRETRY, IDIGNORE}},
    {"yesnocancel", MB_YESNOCANCEL | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}},
    {"yesno", MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}},
    {"retrycancel", MB_RETRYCANCEL | MB_ICONWARNING, {IDRETRY, IDCANCEL}},
    {"canceltrycontinue", MB_CANCELTRYCONTINUE | MB_ICONWARNING, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},
    {"yesnocancel-help", MB_YESNOCANCEL | MB_HELP, {IDYES, IDNO, IDCANCEL, IDHELP}},
};

TEST(MessageBoxTest, TheScriptAnswersEveryButtonOfEverySetAndNothingElse) {
  // While this object is in scope, the MessageBoxW calls below are answered by it, either from the
  // queue or with the default button.
  CScriptedMessageBox script;
  for (const auto& set : kSets) {
    SCOPED_TRACE(set.name);
    EXPECT_EQ(MessageBoxButtons(set.type), set.buttons);
    for (int id : set.buttons) {
      // One queued answer serves one call, so the unscripted calls further down find the queue
      // empty.
      script.Queue(id);
      EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", set.type), id == IDHELP ? 0 : id);
    }
    // Unscripted: the default button; the default past the last button is the first.
    EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", set.type | MB_DEFBUTTON2),
              set.buttons.size() > 1 ? set.buttons[1] : set.buttons[0]);
    // Help answers nothing, even as the default.
    EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", set.type | MB_DEFBUTTON4), set.buttons.size() > 3 ? 0 : set.buttons[0]);
  }
  script.Queue(IDYES);
  EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", MB_OK), 0) << "an answer the box does not offer";
  // The count is taken before the call with type 7, to show that a refused box leaves no record
  // either.
  const size_t asked = script.Questions().size();
  EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", 7), 0) << "an unknown button set is not shown";
  EXPECT_EQ(script.Questions().size(), asked);
  // The owner handle is only a value that must come back unchanged in the record.
  MessageBoxW(UlongToHwnd(77), u"路径已存在。\n要替换它吗？", u"图片另存为", MB_YESNO);
  const auto& q = script.Questions().back();
  EXPECT_EQ(q.hOwner, UlongToHwnd(77));
  EXPECT_EQ(q.text, CDuiString(u"路径已存在。\n要替换它吗？"));
  EXPECT_EQ(q.caption, CDuiString(u"图片另存为"));
  EXPECT_EQ(q.uType, static_cast<UINT>(MB_YESNO));
}

// The box of this thread, once shown.
HWND ShownBox() {
  for (HWND h : kit::AllWindowHandles()) {
    WCHAR cls[16];
    // #32770 is the system's class name for dialog boxes. A box that exists but is not visible yet
    // is passed over, and a later poll finds it.
    if (GetClassNameW(h, cls, 16) && std::u16string(cls) == u"#32770" && IsWindowVisible(h)) return h;
  }
  return nullptr;
}

// Shows a real box; while it is up, act(box) runs from the loop.
int ShowAndAct(HWND owner, LPCWSTR text, UINT type, const std::function<void(HWND)>& act) {
  bool acted = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    HWND box = ShownBox();
    if (!box || acted) return;
    // Set before act runs, so that a timer tick arriving while act is still busy cannot run it a
    // second time.
    acted = true;
    act(box);
  });
  // The timer must be running before MessageBoxW is called, since that call returns only once the
  // box is answered.
  poll.start(10);
  return MessageBoxW(owner, text, u"Mivora", type);
}

// Creates the folder if needed; the set named ok gives messagebox-ok.png.
std::string ShotPath(const std::string& name) {
  QDir().mkpath(UIKIT_SHOT_DIR);
  return std::string(UIKIT_SHOT_DIR) + "/messagebox-" + name + ".png";
}

TEST(MessageBoxTest, EachButtonSetShowsEveryButtonWholeAndAnswersItsKeys) {
  // The texts are Chinese, so the layout measured below depends on a font that has such
  // characters.
  ASSERT_TRUE(QFontMetrics(QFont("Noto Sans CJK SC")).inFont(QChar(0x786E))) << "fonts-noto-cjk is needed";
  for (const auto& set : kSets) {
    SCOPED_TRACE(set.name);
    RECT box{}, last{};
    const int got = ShowAndAct(nullptr, u"要替换已有的文件吗？这一行字足够长，会在消息框里折成两行显示出来。", set.type, [&](HWND h) {
      ::GetWindowRect(h, &box);
      CPaintManagerUI* pm = CPaintManagerUI::FromWindow(h);
      ASSERT_NE(pm, nullptr);
      // Saving paints, and painting lays the box out.
      EXPECT_TRUE(SaveWindowToPng(h, CDuiString::FromUtf8(ShotPath(set.name))));
      EXPECT_EQ(kittest::FrameFault(QImage(QString::fromStdString(ShotPath(set.name))), 0xFF2D8CF0), "")
          << "the blue frame goes round the footer too";
      // Buttons are named after their ids, so a set ending in IDCANCEL, which is 2, is looked up
      // as btn_2.
      const std::string id = std::to_string(set.buttons.back());
      // Read after the window was saved, because the position is only settled once the box has
      // been laid out.
      last = pm->FindControl(kittest::W(("btn_" + id).c_str()))->GetPos();
      ::PostMessageW(h, WM_KEYDOWN, VK_RETURN, 0);
    });
    EXPECT_EQ(got, set.buttons.front()) << "Enter answers the default button";
    EXPECT_GT(last.right, last.left);
    // Both sides are measured from the left edge of the box, and at least 16 px must remain to the
    // right of the last button.
    EXPECT_LE(last.right, box.right - box.left - 16) << "the last button lies inside the box";
  }
}

TEST(MessageBoxTest, EscapeAndCloseAnswerCancelOnlyWhereThereIsOne) {
  struct Case {
    UINT type;
    int escape;  // 0: Escape is refused and Enter answers instead
  } cases[] = {{MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNO, 0}, {MB_ABORTRETRYIGNORE, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // All three messages are queued at once and handled in order, so the first one the box accepts
    // decides the result. With MB_YESNO, Escape and close are both refused and Enter then answers
    // the second button, IDNO.
    const int got = ShowAndAct(nullptr, u"x", c.type | MB_DEFBUTTON2, [](HWND h) {
      ::PostMessageW(h, WM_KEYDOWN, VK_ESCAPE, 0);
      ::PostMessageW(h, WM_CLOSE, 0, 0);
      ::PostMessageW(h, WM_KEYDOWN, VK_RETURN, 0);
    });
    const auto buttons = MessageBoxButtons(c.type);
    EXPECT_EQ(got, c.escape ? c.escape : buttons[1]);
  }
}

class OwnerWindow : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"BoxOwner"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    // Counts the message and still passes it on to the base class.
    if (uMsg == WM_HELP) ++helps;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
  int helps = 0;
};

TEST(MessageBoxTest, HelpTellsTheOwnerAndTheBoxStaysOwnedAndOpen) {
  OwnerWindow owner;
  HWND o = owner.Create(nullptr, u"owner", UI_WS_POPUP | UI_WS_VISIBLE, 0, 100, 100, 400, 300);
  const int got = ShowAndAct(o, u"x", MB_OKCANCEL | MB_HELP, [&](HWND h) {
    EXPECT_EQ(::GetWindow(h, GW_OWNER), o);
    CPaintManagerUI* pm = CPaintManagerUI::FromWindow(h);
    // The click is delivered within this call, so the count can be checked on the next line. btn_9
    // is IDHELP.
    pm->SendNotify(pm->FindControl(kittest::W("btn_9")), u"click");
    EXPECT_EQ(owner.helps, 1);
    EXPECT_TRUE(::IsWindow(h));
    // Help leaves the box open, so this click on Cancel is what lets MessageBoxW return.
    pm->SendNotify(pm->FindControl(kittest::W("btn_2")), u"click");
  });
  EXPECT_EQ(got, IDCANCEL);
  owner.SendMessage(WM_CLOSE);
}

}  // namespace
