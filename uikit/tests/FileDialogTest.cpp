#include "uikit/FileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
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

}  // namespace
