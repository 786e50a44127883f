// The tray popup's read marks through the real IM library: alice signs in to
// a private server, bob writes to her, and what the popup marks read is read
// in her message store.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <string>

#include "MessraTestEnv.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/MsgTrayTipDlg.h"
#include "dialogs/NotificationAlert.h"
#include "dialogs/TrayMsgElement.h"
#include "messra/IMMain.h"
#include "messra/MessageDB.h"
#include "uikit/ButtonUI.h"
#include "uikit/LabelUI.h"
#include "uikit/WinUser.h"

namespace {

constexpr std::uint32_t kAlice = 10001, kBob = 10002;

// What the chat library does with a friend's message: an alert for it.
class ChatLibrary : public IMEventListener {
 public:
  void OnIMEvent(unsigned long event, unsigned int, long param2, const ProtoValue&) override {
    if (event != IMEVT_FRIEND_MSG) return;
    const auto* m = reinterpret_cast<const im_message*>(param2);
    if (!m || m->bSelf) return;
    ProtoValue msg(ProtoValue::ObjectType);
    msg[u"strMsg"] = m->strContent;
    CNotificationAlert::Instance().AddFriendMsgAlert(m->ui32Uid, msg);
    ++received;
  }
  int received = 0;
};

class TrayPopupServerTest : public messratest::ServerSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    MessraSession::Options options;
    options.caFile = server().caFile();
    MessraSession::Default().SetOptions(options);
    IMMain::Instance().AddListener(&chat);
    CNotificationAlert::Instance().Clear();
  }
  void TearDown() override {
    IMMain::Instance().RemoveListener(&chat);
    if (CMsgTrayTipDlg::s_pDlg) DestroyWindow(CMsgTrayTipDlg::s_pDlg->GetHWND());
    dialogstest::WaitFor([] { return !CMsgTrayTipDlg::s_pDlg; });
    CNotificationAlert::Instance().Clear();
    if (CIMDataMgr::Instance().m_bConnected) {
      IMMain::Instance().Logout(3);
      messratest::WaitUntil([] { return !CIMDataMgr::Instance().m_bConnected; }, 5000);
    }
    CMessageDB::Instance().Close();
  }

  // Alice signed in on the process's own session, her store open.
  void SignInAlice() {
    ASSERT_TRUE(IMMain::Instance().LoginMd5(messratest::W(server().url()), 1, u"alice",
                                            messratest::W(messra_server::World::Digest("alice-pw")), 0, u""));
    ASSERT_TRUE(messratest::WaitUntil([] { return CIMDataMgr::Instance().m_bOnline; }));
    m_store = m_dir.filePath("message.db").toStdString();
    ASSERT_TRUE(CMessageDB::Instance().Load(messratest::W(m_store), kAlice, false));
  }
  // Bob's chat messages in alice's store that she has not read. The store
  // keeps its file locked while open: it is closed for the look and opened
  // again.
  int UnreadFromBob() {
    CMessageDB::Instance().Close();
    sqlite3* db = nullptr;
    int unread = -1;
    if (sqlite3_open_v2(m_store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "open " << m_store << ": " << sqlite3_errmsg(db);
    } else {
      sqlite3_stmt* q = nullptr;
      const std::string sql = "SELECT COUNT(*) FROM tb_message WHERE kind = 1 AND peer = " + std::to_string(kBob) +
                              " AND confirm = " + std::to_string(CONFIRM_UNREAD);
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
        unread = sqlite3_column_int(q, 0);
      else
        ADD_FAILURE() << "query: " << sqlite3_errmsg(db);
      sqlite3_finalize(q);
    }
    sqlite3_close(db);
    EXPECT_TRUE(CMessageDB::Instance().Load(messratest::W(m_store), kAlice, false));
    return unread;
  }
  void BobWrites(messratest::Client& bob, int messages) {
    const int before = chat.received;
    for (int i = 0; i < messages; ++i) ASSERT_TRUE(bob.main().SendFriendMsg(kAlice, u"在吗", u""));
    ASSERT_TRUE(messratest::WaitUntil([&] { return chat.received == before + messages; }));
  }

  ChatLibrary chat;

 private:
  QTemporaryDir m_dir;
  std::string m_store;
};

TEST_F(TrayPopupServerTest, IgnoringARowAndMarkingAllReadReachTheStore) {
  SignInAlice();
  messratest::Client bob(server(), "bob-pc");
  ASSERT_TRUE(bob.LoginAndWait("bob", "bob-pw"));
  BobWrites(bob, 2);
  ASSERT_EQ(UnreadFromBob(), 2);
  EXPECT_EQ(CNotificationAlert::Instance().GetMsgCount(1, kBob), 2);

  CMsgTrayTipDlg* dlg = CMsgTrayTipDlg::ShowDlg();
  ASSERT_NE(dlg, nullptr);
  CTrayMsgElement* row = dlg->GetRow(0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::u16string(row->NameLabel()->GetText()), u"Bob");
  row->SetHover(true);
  ASSERT_TRUE(dialogstest::PostClick(dlg->GetHWND(), row->IgnoreButton()));
  ASSERT_TRUE(dialogstest::WaitFor([] { return !CMsgTrayTipDlg::s_pDlg; }));
  EXPECT_EQ(CNotificationAlert::Instance().GetMsg(1, kBob, false), nullptr);
  EXPECT_EQ(UnreadFromBob(), 0);

  BobWrites(bob, 1);
  ASSERT_EQ(UnreadFromBob(), 1);
  dlg = CMsgTrayTipDlg::ShowDlg();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(dialogstest::PostClick(dlg->GetHWND(), u"btn_cancel_tip"));
  ASSERT_TRUE(dialogstest::WaitFor([] { return !CMsgTrayTipDlg::s_pDlg; }));
  EXPECT_TRUE(CNotificationAlert::Instance().GetMsgList().empty());
  EXPECT_EQ(UnreadFromBob(), 0);
}

}  // namespace
