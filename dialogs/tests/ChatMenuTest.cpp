// The common rich-edit menu over the chat control: "保存图片" for exactly one
// selected picture, loaded into the window's image cache and saved as.

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/IMWindowBase.h"
#include "dialogs/IMWindowMsg.h"
#include "platform/Text.h"
#include "richedit/UIRichEditEx.h"
#include "uikit/MenuWnd.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"
#include "uikit/XImage.h"

using namespace DuiLib;

namespace {

// A minimal host window for the two rich edits of the test layout. The factory and the name lookup
// depend on each other: CreateControl has to build the extended class for the chat control,
// because InitIMWindow casts the found control without a check.
class ChatWindow : public CIMWindowBase {
 public:
  CDuiString GetSkinFile() override { return CDuiString(dialogstest::TestLayout("ChatWindow.xml")); }
  CControlUI* CreateControl(LPCTSTR pstrClass) override {
    if (CDuiString(pstrClass) == u"RichEditEx") return new CRichEditExUI;
    return nullptr;
  }
  // The casts are static, so a control of the wrong class under these names would go unnoticed
  // here. SetUp asserts that both pointers are set before a test body runs.
  void InitIMWindow() override {
    chat = static_cast<CRichEditExUI*>(m_PaintManager.FindControl(u"redit_chat"));
    plain = static_cast<CRichEditUI*>(m_PaintManager.FindControl(u"redit_plain"));
  }
  CRichEditExUI* chat = nullptr;
  CRichEditUI* plain = nullptr;
};

class ChatMenuTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body but not TearDown, which is why TearDown tests the
  // handle before it destroys the window.
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    picture = m_dir.filePath("sky.png").toStdU16String();
    QImage image(90, 60, QImage::Format_ARGB32);
    image.fill(QColor(0x5B, 0x9B, 0xE6));
    QPainter p(&image);
    p.fillRect(10, 35, 70, 20, QColor(0x3C, 0x8D, 0x40));
    // The painter object lives until SetUp returns, so it is ended by hand to release the image
    // before the save.
    p.end();
    ASSERT_TRUE(image.save(QString::fromStdU16String(picture)));
    w = new ChatWindow;
    m_hWnd = w->Create(nullptr, u"聊天", UI_WS_POPUP, 0, 80, 80, 0, 0);
    ASSERT_NE(m_hWnd, nullptr);
    w->ShowWindow(true, false);
    ASSERT_NE(w->chat, nullptr);
    ASSERT_NE(w->plain, nullptr);
  }
  void TearDown() override {
    // Menus go first, while the window they were opened from still exists.
    CloseMenus();
    if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
    dialogstest::WaitFor([] { return true; });
  }
  static CMenuWnd* OpenMenu() { return dialogstest::OpenMenu(); }
  static void CloseMenus() { dialogstest::CloseMenus(); }
  // Opens the menu at a fixed point, reads the ids from top to bottom and closes it again, so the
  // next call starts without an open menu. If no menu appears the result is empty, which matches
  // neither expected list.
  std::vector<UINT> MenuIds(CRichEditUI* edit) {
    w->PopupRichEditCommonMenu(edit, POINT{200, 200});
    std::vector<UINT> ids;
    if (CMenuWnd* menu = OpenMenu()) {
      for (int i = 0; i < menu->GetItemCount(); ++i) ids.push_back(menu->GetItemAt(i)->GetItemId());
    }
    CloseMenus();
    return ids;
  }
  // The chat control's content: text before, the picture, text after.
  void Fill(const char16_t* before, bool withPicture, const char16_t* after) {
    // Selecting the whole text makes the first replacement wipe what an earlier row left. The
    // later calls insert behind it. The picture counts as one position: with one character before
    // it, it covers 1 to 2, and two characters after it cover 2 to 4.
    w->chat->SetSel(0, w->chat->GetTextLength());
    w->chat->ActionReplaceText(before, false);
    if (withPicture) w->chat->ActionReplaceImage(picture, u"h", u".png", false);
    w->chat->ActionReplaceText(after, false);
  }

  ChatWindow* w = nullptr;
  std::u16string picture;

 private:
  // Removed with the fixture, after TearDown, so the picture file outlives the window that shows
  // it.
  QTemporaryDir m_dir;
  HWND m_hWnd = nullptr;
};

TEST_F(ChatMenuTest, SavePictureOnlyForOneSelectedPicture) {
  // The vectors are compared element by element, so the position of 123 at the head of the menu is
  // checked as well as its presence.
  const std::vector<UINT> withSave = {123, 119, 118, 120, 122};
  const std::vector<UINT> without = {119, 118, 120, 122};
  struct Row {
    const char* name;
    const char16_t* before;
    bool picture;
    const char16_t* after;
    // Start and end positions, the end not included. The last row selects one character of plain
    // text, the same length as a lone picture, so a test of length alone would fail it.
    long selStart, selEnd;
    std::vector<UINT> items;
  };
  const Row rows[] = {
      {"the picture alone", u"看", true, u"这张", 1, 2, withSave},
      {"text and the picture", u"看", true, u"这张", 0, 2, without},
      {"text only", u"看", true, u"这张", 2, 4, without},
      {"nothing selected", u"看", true, u"这张", 1, 1, without},
      {"no picture at all", u"你好", false, u"", 0, 1, without},
  };
  for (const Row& row : rows) {
    Fill(row.before, row.picture, row.after);
    // Set after Fill, because replacing text moves the selection.
    w->chat->SetSel(row.selStart, row.selEnd);
    EXPECT_EQ(MenuIds(w->chat), row.items) << row.name;
  }
  // A plain rich edit never offers it.
  w->plain->SetText(u"纯文本");
  w->plain->SetSel(0, 1);
  EXPECT_EQ(MenuIds(w->plain), without);
}

TEST_F(ChatMenuTest, SavePictureLoadsTheSelectedPicture) {
  Fill(u"看", true, u"这张");
  // Positions 0 to 2 cover the leading character and the picture together, which must give null
  // just as a selection without a picture does.
  w->chat->SetSel(0, 2);
  EXPECT_EQ(w->LoadSelectedPicture(w->chat), nullptr) << "text and picture: nothing to save";
  w->plain->SetText(u"纯文本");
  w->plain->SetSel(0, 3);
  EXPECT_EQ(w->LoadSelectedPicture(w->plain), nullptr);

  w->chat->SetSel(1, 2);
  CxImage* image = w->LoadSelectedPicture(w->chat);
  ASSERT_NE(image, nullptr);
  // The returned pointer is the very entry the paint manager holds under the file's path, so the
  // test does not free it.
  EXPECT_EQ(image, w->GetPaintManager().GetxImage(picture.c_str()));
  EXPECT_EQ(image->GetWidth(), 90u);
  EXPECT_EQ(image->GetHeight(), 60u);
  // The menu's reply loads it the same way and saves it where the user says.
  dialogstest::ScriptedFileDialogs dialogs;
  // The target sits beside the picture and carries no extension. The result is read back as
  // "saved.jpg", so saving has to append the extension.
  const std::u16string target = picture.substr(0, picture.rfind(u'/')) + u"/saved";
  dialogs.Queue(target, 1);
  // SendMessageW returns after the message is handled, so the results can be checked at once. The
  // pointer becomes a CControlUI pointer before it is turned into an integer, because a base class
  // address can differ from that of the whole object.
  SendMessageW(w->GetHWND(), WM_RICHEDIT_MENU_CMD, IDM_RICHEDIT_SAVE_IMAGE,
               reinterpret_cast<LPARAM>(static_cast<CControlUI*>(w->chat)));
  EXPECT_EQ(w->GetPaintManager().GetxImage(picture.c_str()), image);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].title, u"另存为");
  QImage saved(QString::fromStdU16String(target + u".jpg"));
  // A file that is absent or unreadable gives a null image of size 0 by 0, so this also proves
  // that a picture was written.
  EXPECT_EQ(saved.size(), QSize(90, 60));
}

TEST_F(ChatMenuTest, MenuOverTheChatControl) {
  Fill(u"今晚的天空：", true, u"好看吗？");
  // The text before the picture has six characters, which puts the picture at 6 to 7.
  w->chat->SetSel(6, 7);
  // The control's rectangle is used below to place the menu, so the layout has to have run first.
  ASSERT_TRUE(dialogstest::WaitFor([&] { return w->chat->GetPos().bottom > 0; }));
  const RECT wr = w->GetWindowRect();
  const RECT pos = w->chat->GetPos();
  // The control's position is relative to the window, so the window's origin is added to get the
  // screen point for the popup.
  const POINT at{wr.left + pos.left + 120, wr.top + pos.top + 30};
  w->PopupRichEditCommonMenu(w->chat, at);
  CMenuWnd* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(dialogstest::SaveMenuScene(w->GetHWND(), menu, "chat-richedit-menu.png", 120, 80));
}

}  // namespace
