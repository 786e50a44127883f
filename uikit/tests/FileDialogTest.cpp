#include "uikit/FileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "uikit/WinUser.h"
#include "uikit/WindowWnd.h"

using namespace DuiLib;

namespace {

// Answers with a scripted reply and keeps the request it got.
class ScriptedDialog : public IFileDialogBackend {
 public:
  ScriptedDialog() { previous = SetFileDialogBackend(this); }
  ~ScriptedDialog() override { SetFileDialogBackend(previous); }
  FileDialogReply Run(const FileDialogRequest& r) override {
    request = r;
    return reply;
  }
  FileDialogRequest request;
  FileDialogReply reply;
  IFileDialogBackend* previous = nullptr;
};

const WCHAR kFilter[] = u"*.jpg\0*.jpg\0*.png\0*.png\0*.bmp\0*.bmp\0";

TEST(FileDialogTest, SaveAddsTheDefaultExtensionAndReportsTheChosenFilter) {
  ScriptedDialog dlg;
  dlg.reply = {true, {u"/home/u/Pictures/shot"}, 1};
  WCHAR file[260] = u"Mivora1234";
  WCHAR title[260] = {};
  OPENFILENAMEW ofn;
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 260;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = 260;
  ofn.lpstrTitle = u"另存为";
  ofn.lpstrDefExt = u"png";
  ASSERT_TRUE(GetSaveFileNameW(&ofn));
  EXPECT_EQ(dlg.request.kind, FileDialogRequest::Kind::kSave);
  EXPECT_EQ(dlg.request.initialName, u"Mivora1234");
  EXPECT_EQ(dlg.request.title, u"另存为");
  ASSERT_EQ(dlg.request.filters.size(), 3u);
  EXPECT_EQ(dlg.request.filters[2].second, u"*.bmp");
  EXPECT_EQ(std::u16string(file), u"/home/u/Pictures/shot.png");
  EXPECT_EQ(std::u16string(title), u"shot.png");
  EXPECT_EQ(std::u16string(file + ofn.nFileOffset), u"shot.png");
  EXPECT_EQ(std::u16string(file + ofn.nFileExtension), u"png");
  EXPECT_EQ(ofn.nFilterIndex, 2u);
  // No OFN_OVERWRITEPROMPT: the caller asks about an existing file itself.
  EXPECT_FALSE(dlg.request.confirmOverwrite);
  ofn.Flags = OFN_OVERWRITEPROMPT;
  ASSERT_TRUE(GetSaveFileNameW(&ofn));
  EXPECT_TRUE(dlg.request.confirmOverwrite);
}

TEST(FileDialogTest, OpenHandlesCancelMultipleChoiceAndSmallBuffers) {
  ScriptedDialog dlg;
  WCHAR file[64] = {};
  OPENFILENAMEW ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 64;
  ofn.lpstrFilter = u"图片文件 (*.jpg;*.png)\0*.jpg;*.png\0";
  EXPECT_FALSE(GetOpenFileNameW(&ofn));  // cancelled

  ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER;
  dlg.reply = {true, {u"/p/a.png", u"/p/b.jpg"}, 0};
  ASSERT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_TRUE(dlg.request.multiple);
  EXPECT_EQ(std::u16string(file), u"/p");
  EXPECT_EQ(std::u16string(file + ofn.nFileOffset), u"a.png");
  EXPECT_EQ(std::u16string(file + ofn.nFileOffset + 6), u"b.jpg");

  ofn.Flags = 0;
  dlg.reply = {true, {u"/a/very/long/folder/name/that/does/not/fit/into/the/buffer/given.png"}, 0};
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_FALSE(GetOpenFileNameW(nullptr));
}

TEST(FileDialogTest, FolderChoice) {
  ScriptedDialog dlg;
  CDuiString folder;
  EXPECT_FALSE(ChooseFolder(nullptr, u"Game folder", u"/opt", folder));
  EXPECT_EQ(dlg.request.kind, FileDialogRequest::Kind::kFolder);
  dlg.reply = {true, {u"/opt/games/x"}, 0};
  ASSERT_TRUE(ChooseFolder(nullptr, u"Game folder", u"/opt", folder));
  EXPECT_EQ(folder, CDuiString(u"/opt/games/x"));
}

class PlainOwner : public CWindowWnd {
 public:
  LPCTSTR GetWindowClassName() const override { return u"DialogOwner"; }
};

TEST(FileDialogTest, QtsDialogIsOwnedByTheAskingWindow) {
  PlainOwner owner;
  const HWND o = owner.Create(nullptr, u"owner", UI_WS_POPUP | UI_WS_VISIBLE, 0, 100, 100, 400, 300);
  ASSERT_NE(o, nullptr);
  QWidget* parent = reinterpret_cast<QWidget*>(1);
  bool seen = false;
  // The dialog runs its own loop: look at it from there and cancel it.
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dlg) return;
    seen = true;
    parent = dlg->parentWidget();
    dlg->reject();
  });
  WCHAR file[260] = {};
  OPENFILENAMEW ofn;
  ofn.hwndOwner = o;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 260;
  EXPECT_FALSE(GetSaveFileNameW(&ofn));
  ASSERT_TRUE(seen);
  EXPECT_EQ(parent, kittest::WindowWidget(o));
  DestroyWindow(o);
}


// What an owner saw; kept outside it, as it frees itself.
struct OwnerRecord {
  bool ended = false;
  bool answered = true;
  bool goneInside = false;   // its watch, right after the dialog returned
  bool endedInside = true;   // its final message had run by then
  HWND handleInside = reinterpret_cast<HWND>(1);
};

// An owner that frees itself with its window, as the suite's windows do, and
// can ask from inside one of its own messages (a click's handler).
class SelfFreeingOwner : public CWindowWnd {
 public:
  static constexpr UINT kAsk = WM_USER + 7;
  SelfFreeingOwner(OwnerRecord& record, std::function<bool(HWND)> ask) : m_record(record), m_ask(std::move(ask)) {}
  LPCTSTR GetWindowClassName() const override { return u"DialogOwner"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg != kAsk) return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    const CWindowWatch self(m_hWnd);
    m_record.answered = m_ask(m_hWnd);
    // The members are read here on purpose: the object must still be there.
    m_record.goneInside = self.Gone();
    m_record.endedInside = m_record.ended;
    m_record.handleInside = m_hWnd;
    return 0;
  }
  void OnFinalMessage(HWND) override {
    m_record.ended = true;
    delete this;
  }

 private:
  OwnerRecord& m_record;
  std::function<bool(HWND)> m_ask;
};

// The owner window ends while Qt's dialog is open, closed from a timer inside
// the dialog's loop: its widget (the dialog's parent) may be deleted in that
// very loop. The dialog closes, the choice is dropped, nothing freed is used;
// asked from the owner's own message, the owner stays until that returns.
TEST(FileDialogTest, OwnerEndingWhileTheDialogIsOpen) {
  struct Kind {
    const char* name;
    std::function<bool(HWND)> ask;
  } kinds[] = {
      {"folder", [](HWND o) {
         CDuiString folder;
         return ChooseFolder(o, u"选择文件夹", u"/tmp", folder);
       }},
      {"open", [](HWND o) {
         WCHAR file[260] = {};
         OPENFILENAMEW ofn;
         ofn.hwndOwner = o;
         ofn.lpstrFile = file;
         ofn.nMaxFile = 260;
         return GetOpenFileNameW(&ofn) != FALSE;
       }},
      {"save", [](HWND o) {
         WCHAR file[260] = u"picture.png";
         OPENFILENAMEW ofn;
         ofn.hwndOwner = o;
         ofn.lpstrFile = file;
         ofn.nMaxFile = 260;
         return GetSaveFileNameW(&ofn) != FALSE;
       }},
  };
  enum class Close { kDestroyAndDeleteLater, kPostedClose };
  for (const Kind& kind : kinds)
    for (const bool fromOwnMessage : {false, true})
      for (const Close close : {Close::kDestroyAndDeleteLater, Close::kPostedClose}) {
        SCOPED_TRACE(testing::Message() << kind.name << (fromOwnMessage ? ", asked from its own message" : "")
                                        << (close == Close::kPostedClose ? ", WM_CLOSE posted" : ""));
        OwnerRecord record;
        auto* owner = new SelfFreeingOwner(record, kind.ask);
        const HWND o = owner->Create(nullptr, u"owner", UI_WS_POPUP | UI_WS_VISIBLE, 0, 100, 100, 400, 300);
        ASSERT_NE(o, nullptr);
        bool seen = false;
        QTimer::singleShot(0, [&] {
          auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
          if (!dlg) return;
          seen = true;
          if (close == Close::kPostedClose) {
            PostMessageW(o, WM_CLOSE, 0, 0);
            return;
          }
          DestroyWindow(o);
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        // Not left open for ever should the close not reach it.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
          if (QWidget* w = QApplication::activeModalWidget()) w->close();
        });
        guard.start(10000);
        if (fromOwnMessage) {
          SendMessageW(o, SelfFreeingOwner::kAsk, 0, 0);
          EXPECT_TRUE(record.goneInside);
          EXPECT_FALSE(record.endedInside) << "freed under its own message";
          EXPECT_EQ(record.handleInside, nullptr);
        } else {
          const CWindowWatch watch(o);
          record.answered = kind.ask(o);
          EXPECT_TRUE(watch.Gone());
        }
        guard.stop();
        EXPECT_TRUE(seen);
        EXPECT_TRUE(record.ended);
        EXPECT_FALSE(record.answered);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* w : QApplication::topLevelWidgets())
          EXPECT_EQ(qobject_cast<QFileDialog*>(w), nullptr) << "a dialog left behind";
      }
}

// A window already gone is nobody to ask for.
TEST(FileDialogTest, AnOwnerThatIsNoWindowGetsNoDialog) {
  ScriptedDialog dlg;
  dlg.reply = {true, {u"/opt/games/x"}, 0};
  PlainOwner owner;
  const HWND o = owner.Create(nullptr, u"owner", UI_WS_POPUP, 0, 0, 0, 100, 100);
  ASSERT_NE(o, nullptr);
  DestroyWindow(o);
  CDuiString folder;
  EXPECT_FALSE(ChooseFolder(o, u"t", u"/opt", folder));
  EXPECT_TRUE(dlg.request.title.empty()) << "the backend was not asked";
}

}  // namespace
