// The chat windows against a private server: alice signs in on the process's
// own session (the one the windows use), bob writes and reads through a
// session of his own.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sqlite3.h>

#include <json/reader.h>
#include <json/writer.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QInputMethodEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "MessraTestEnv.h"
#include "KitTestSupport.h"
#include "Xml.h"
#include "colloq/ChatDlg.h"
#include "colloq/ChatDlgMap.h"
#include "colloq/GroupChatDlg.h"
#include "colloq/MsgMgrDlg.h"
#include "dialogs/NotificationAlert.h"
#include "dialogs/PaneloraLibAgent.h"
#include "fundra/LibShareAgent.h"
#include "messra/IMMain.h"
#include "messra/MessageDB.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "richedit/ContentList.h"
#include "richedit/IMCliboardManager.h"
#include "richedit/OleObjects.h"
#include "richedit/PictureOleObject.h"
#include "richedit/ReadFileMgr.h"
#include "richedit/UIRichEditEx.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"
#include "setvara/TVPathMgr.h"
#include "uikit/LabelUI.h"
#include "uikit/WinUser.h"
#include "uikit/WindowShot.h"

namespace {

constexpr std::uint32_t kAlice = 10001, kBob = 10002, kCarol = 10003;

bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > timeoutMs) return false;
    platform::DispatchPendingMessages();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

std::u16string Text(CRichEditExUI* edit) { return edit ? std::u16string(edit->GetText()) : std::u16string(); }

bool Contains(CRichEditExUI* edit, const std::u16string& part) { return Text(edit).find(part) != std::u16string::npos; }

bool Shot(HWND hWnd, const char* name) {
  QDir().mkpath(COLLOQ_SHOTS);
  const std::u16string path = platform::Utf8ToWide(std::string(COLLOQ_SHOTS) + "/" + name);
  return WaitFor([&] { return DuiLib::SaveWindowToPng(hWnd, path.c_str()); }, 5000);
}

class ColloqEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "colloq_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    initializeMainThread();
    ASSERT_TRUE(m_data.isValid());
    CTVPathMgr::Instance().SetCommonAppDataPathForTesting(m_data.path().toStdU16String());
    CTVPathMgr::Instance().SetAppPathForTesting(QCoreApplication::applicationDirPath().toStdU16String());
    // The client runs the background reader from the start (emotion frames).
    ASSERT_TRUE(CReadFileMgr::Instance().Start());
  }
  void TearDown() override { CReadFileMgr::Instance().Close(); }

 private:
  QTemporaryDir m_data;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ColloqEnvironment);

TEST(ColloqSummary, PlaceholdersStandForWhatIsNotText) {
  struct Case {
    const char16_t* json;
    const char16_t* summary;
  } cases[] = {
      {u"[\"hello\"]", u"hello"},
      {u"[\"a\",[2,5],\"b\"]", u"a[表情]b"},
      {u"[[1,{\"hash\":\"abc\"}]]", u"[图片]"},
      {u"[[5,{\"file\":\"f\",\"hash\":\"h\",\"time\":3}]]", u"[语音]"},
      {u"[\"x\",[1,{\"hash\":\"h\"}],[2,1]]", u"x[图片][表情]"},
      {u"[[1,{\"hash\":\"h\",\"originalpath\":\"/etc/passwd\"}]]", u"[图片]"},
      {u"", u""},
      {u"not json", u""},
      {u"{\"type\":", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetContentSummary(c.json), std::u16string(c.summary)) << platform::WideToUtf8(c.json);
  }
}

TEST(ColloqSummary, OversizedContentIsNotRead) {
  std::u16string big = u"[\"" + std::u16string(kMaxContentJson, u'x') + u"\"]";
  EXPECT_EQ(GetContentSummary(big), u"");
}

class ColloqServerTest : public messratest::ServerSuite {
 protected:
  // The server alice and bob sign in to: the suite's.
  virtual messra_server::MessraServer& Server() { return server(); }

  // The options alice's session signs in with.
  virtual MessraSession::Options SessionOptions() {
    MessraSession::Options options;
    options.caFile = Server().caFile();
    return options;
  }

  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    MessraSession::Default().SetOptions(SessionOptions());
    IMMain::Instance().AddListener(&CChatDlgMap::Instance());
    CNotificationAlert::Instance().Clear();
    ASSERT_TRUE(AliceLogsIn());
    ASSERT_TRUE(CMessageDB::Instance().Load(m_dir.filePath("message.db").toStdU16String(), kAlice, false));
    bob = std::make_unique<messratest::Client>(Server(), "bob-pc");
    ASSERT_TRUE(bob->LoginAndWait("bob", "bob-pw"));
  }
  void TearDown() override {
    CChatDlgMap::Instance().CloseAllChatDlg();
    WaitFor([] { return !CChatDlgMap::Instance().IsChatDlgOpen(CHAT_FRIEND, kBob); }, 5000);
    IMMain::Instance().RemoveListener(&CChatDlgMap::Instance());
    bob.reset();
    CNotificationAlert::Instance().Clear();
    if (CIMDataMgr::Instance().m_bConnected) {
      IMMain::Instance().Logout(3);
      WaitFor([] { return !CIMDataMgr::Instance().m_bConnected; }, 5000);
    }
    CMessageDB::Instance().Close();
  }

  bool AliceLogsIn() {
    return IMMain::Instance().LoginMd5(messratest::W(Server().url()), 1, u"alice",
                                       messratest::W(messra_server::World::Digest("alice-pw")), 0, u"") &&
           WaitFor([] { return CIMDataMgr::Instance().m_bOnline; });
  }

  // Bob's message as alice receives it: her alert or her open window.
  void BobSays(const std::u16string& text) { ASSERT_TRUE(bob->main().SendFriendMsg(kAlice, text, u"")); }

  // Bob's chat, shown with the focus in its input; its window's widget takes key events. Null when
  // it did not open.
  QWidget* OpenForTyping(CChatDlg*& dlg) {
    dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
    if (!dlg) return nullptr;
    ShowWindow(dlg->GetHWND(), SW_SHOW);
    dlg->GetInput()->SetFocus();
    return kittest::WindowWidget(dlg->GetHWND());
  }

  // Types into the input as the keyboard does and sends.
  bool Type(CChatDlg* dlg, const std::u16string& text) {
    dlg->GetInput()->SetSel(-1, -1);
    dlg->GetInput()->ActionReplaceText(text, false);
    EXPECT_EQ(Text(dlg->GetInput()), text);
    return dlg->SendInput();
  }

  // Keeps the text body and JSON of what bob receives (the message is
  // valid during the event only).
  void CaptureBobsMessages(std::u16string& body, std::u16string& json) {
    bob->m_onEvent = [&body, &json](const messratest::Event& e) {
      if (e.id != IMEVT_FRIEND_MSG) return;
      const auto* r = reinterpret_cast<const im_message*>(e.p2);
      body = r->strContent;
      json = r->strJson;
    };
  }

  // Runs `send` and keeps what bob receives of it; false when nothing came.
  bool BobGets(const std::function<bool()>& send, std::u16string& body, std::u16string& json) {
    CaptureBobsMessages(body, json);
    const std::size_t mark = bob->Mark();
    const bool got = send() && bob->WaitFor(IMEVT_FRIEND_MSG, 20000, mark) != nullptr;
    bob->m_onEvent = nullptr;
    return got;
  }

  static bool MakePicture(const QString& file, const QColor& sky) {
    QImage image(96, 64, QImage::Format_ARGB32);
    image.fill(sky);
    QPainter(&image).fillRect(20, 16, 40, 28, QColor(250, 190, 40));
    return image.save(file);
  }

  QTemporaryDir m_dir;
  std::unique_ptr<messratest::Client> bob;
};

TEST_F(ColloqServerTest, MessageToAClosedChatBecomesAnAlertThatOpeningTakesOut) {
  BobSays(u"are you there?");
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  ASSERT_TRUE(WaitFor([&] { return alerts.GetMsgCount(ALERT_FRIEND_MSG, kBob) == 1; }));
  const CNotificationData* entry = alerts.GetMsg(ALERT_FRIEND_MSG, kBob, false);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(std::u16string(entry->lastMsg[u"strMsg"].string()), u"are you there?");
  EXPECT_EQ(static_cast<unsigned int>(entry->lastMsg[u"ui32Uid"]), kBob);
  BobSays(u"hello?");
  ASSERT_TRUE(WaitFor([&] { return alerts.GetMsgCount(ALERT_FRIEND_MSG, kBob) == 2; }));

  CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(alerts.GetMsg(ALERT_FRIEND_MSG, kBob, false), nullptr);
  EXPECT_TRUE(CChatDlgMap::Instance().IsChatDlgOpen(CHAT_FRIEND, kBob));
  // The history comes from the store.
  EXPECT_TRUE(WaitFor([&] { return Contains(dlg->GetHistory(), u"are you there?") && Contains(dlg->GetHistory(), u"hello?"); }));
  // A second open gives the same window.
  EXPECT_EQ(CChatDlgMap::Instance().OpenUserChatDlg(kBob), dlg);
}

// The emotions a display shows: {all, drawn with their frames}.
std::pair<int, int> EmotionsOf(CRichEditExUI* edit) {
  int all = 0, drawn = 0;
  for (const auto& [pos, object] : edit->GetOleMap()) {
    auto* picture = dynamic_cast<CPictureOleObject*>(object);
    if (!picture || !picture->IsEmotion()) continue;
    ++all;
    SIZE size{0, 0};
    picture->GetOleSize(&size, false);
    if (size.cx > 0 && size.cy > 0) ++drawn;
  }
  return {all, drawn};
}

TEST_F(ColloqServerTest, HistoryComesFromTheServerArchiveWhenTheStoreHasNone) {
  BobSays(u"said before");
  ASSERT_TRUE(WaitFor([] { return CNotificationAlert::Instance().GetMsgCount(ALERT_FRIEND_MSG, kBob) == 1; }));
  // Alice moves to a computer whose store is empty.
  CMessageDB::Instance().Close();
  ASSERT_TRUE(CMessageDB::Instance().Load(m_dir.filePath("new-computer.db").toStdU16String(), kAlice, false));
  CNotificationAlert::Instance().Clear();
  CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Contains(dlg->GetHistory(), u"said before"); }));
  const std::u16string text = Text(dlg->GetHistory());
  EXPECT_EQ(text.find(u"said before"), text.rfind(u"said before"));
}

TEST_F(ColloqServerTest, OpenChatShowsMessagesBothWaysAndSendsJsonAndSummary) {
  CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  ASSERT_NE(dlg, nullptr);
  BobSays(u"hi alice");
  ASSERT_TRUE(WaitFor([&] { return Contains(dlg->GetHistory(), u"hi alice"); }));
  EXPECT_EQ(CNotificationAlert::Instance().GetMsg(ALERT_FRIEND_MSG, kBob, false), nullptr);
  // A received message's name line names its sender, as a sent one does.
  const std::u16string bobName = CIMDataMgr::Instance().GetUserNameW(kBob);
  ASSERT_FALSE(bobName.empty());
  EXPECT_TRUE(Contains(dlg->GetHistory(), bobName + u"  "));

  const std::size_t mark = bob->Mark();
  ASSERT_TRUE(Type(dlg, u"hi bob"));
  EXPECT_TRUE(Text(dlg->GetInput()).empty());
  const messratest::Event* got = bob->WaitFor(IMEVT_FRIEND_MSG, 20000, mark);
  ASSERT_NE(got, nullptr);
  const auto* m = reinterpret_cast<const im_message*>(got->p2);
  (void)m;  // valid during the call only: read from the recorded data below
  // An emotion goes as its JSON item; the text body is the summary.
  dlg->GetInput()->ActionReplaceText(u"look ", false);
  dlg->GetInput()->ActionReplaceEmotion(3, false);
  const std::size_t mark2 = bob->Mark();
  std::u16string body, json;
  CaptureBobsMessages(body, json);
  ASSERT_TRUE(dlg->SendInput());
  ASSERT_NE(bob->WaitFor(IMEVT_FRIEND_MSG, 20000, mark2), nullptr);
  bob->m_onEvent = nullptr;
  EXPECT_EQ(body, u"look [表情]");
  EXPECT_EQ(GetContentSummary(json), u"look [表情]");
  EXPECT_TRUE(Contains(dlg->GetHistory(), u"hi bob"));
  BobSays(u"nice :)");
  ASSERT_TRUE(WaitFor([&] { return Contains(dlg->GetHistory(), u"nice :)"); }));
  ASSERT_TRUE(bob->main().SendFriendMsg(kAlice, u"wave [表情][表情]", u"[\"wave \",[2,5],[2,12]]"));
  // Every emotion, sent and received, is drawn with its frames.
  EXPECT_TRUE(WaitFor([&] { return EmotionsOf(dlg->GetHistory()) == std::make_pair(3, 3); }))
      << EmotionsOf(dlg->GetHistory()).first << " " << EmotionsOf(dlg->GetHistory()).second;
  EXPECT_TRUE(Shot(dlg->GetHWND(), "friend-chat.png"));
}

// The pictures a history shows for a file: {shown, failed}.
std::pair<int, int> PicturesOf(CRichEditExUI* history, const std::u16string& path) {
  int shown = 0, failed = 0;
  for (const auto& [pos, object] : history->GetOleMap()) {
    auto* picture = dynamic_cast<CPictureOleObject*>(object);
    if (!picture || picture->GetImageFile() != DuiLib::CDuiString(path)) continue;
    if (picture->IsLoadFail())
      ++failed;
    else if (!picture->IsLoadingImage())
      ++shown;
  }
  return {shown, failed};
}

TEST_F(ColloqServerTest, PictureGoesUpAsItsAddressAndComesDownIntoTheOtherChat) {
  CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  ASSERT_NE(dlg, nullptr);
  const QString file = m_dir.filePath("sunset.png");
  ASSERT_TRUE(MakePicture(file, QColor(40, 120, 220)));

  dlg->GetInput()->ActionReplaceText(u"see ", false);
  dlg->GetInput()->ActionReplaceImage(file.toStdU16String(), u"", u".png", false);
  std::u16string body, json;
  CaptureBobsMessages(body, json);
  const std::size_t mark = bob->Mark();
  ASSERT_TRUE(dlg->SendInput());
  const int key = dlg->LastMsgKey();
  ASSERT_NE(bob->WaitFor(IMEVT_FRIEND_MSG, 20000, mark), nullptr);
  bob->m_onEvent = nullptr;
  EXPECT_EQ(dlg->GetSendState(key), 0);
  EXPECT_EQ(body, u"see [图片]");
  // The picture travels as its digest name and address, never a local path.
  Json::Value sent;
  const std::string text = platform::WideToUtf8(json);
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &sent, nullptr)) << text;
  ASSERT_TRUE(sent.isArray() && sent.size() == 2);
  const Json::Value& item = sent[1][1];
  const std::string url = item["url"].asString();
  const std::string hash = item["hash"].asString();
  EXPECT_EQ(url.rfind("http", 0), 0u) << url;
  EXPECT_FALSE(hash.empty());
  EXPECT_FALSE(item.isMember("originalpath"));
  EXPECT_FALSE(item.isMember("localpath"));
  const std::u16string stored =
      CTVPathMgr::Instance().GetUserDataPath() + u"/image/" + platform::Utf8ToWide(hash) + u".png";
  EXPECT_EQ(PicturesOf(dlg->GetHistory(), stored), std::make_pair(1, 0));

  // Bob sends it back after alice lost her copy: it comes down by its
  // address into her image folder and shows.
  std::filesystem::remove(std::filesystem::path(platform::WideToUtf8(stored)));
  ASSERT_TRUE(bob->main().SendFriendMsg(kAlice, u"[图片]", json));
  EXPECT_TRUE(WaitFor([&] { return PicturesOf(dlg->GetHistory(), stored).first == 2; }));
  EXPECT_TRUE(std::filesystem::is_regular_file(platform::WideToUtf8(stored)));

  // An address whose file is not the picture named is not kept.
  Json::Value forged = sent;
  forged[1][1]["hash"] = "AAAAAAAAAAAAAAAAAAAAAA==";
  Json::StreamWriterBuilder writer;
  const std::u16string forgedPath = CTVPathMgr::Instance().GetUserDataPath() + u"/image/AAAAAAAAAAAAAAAAAAAAAA==.png";
  ASSERT_TRUE(bob->main().SendFriendMsg(kAlice, u"[图片]", platform::Utf8ToWide(Json::writeString(writer, forged))));
  EXPECT_TRUE(WaitFor([&] { return PicturesOf(dlg->GetHistory(), forgedPath).second == 1; }));
  EXPECT_FALSE(std::filesystem::exists(platform::WideToUtf8(forgedPath)));
  EXPECT_TRUE(Shot(dlg->GetHWND(), "friend-chat-picture.png"));
}

// A picture address in a message is fetched only from the file service the
// library uploads to: another host never hears of the reader, and a fetch
// that fails leaves no part file behind.
TEST_F(ColloqServerTest, PicturesComeOnlyFromTheFileServiceAndFailuresLeaveNothing) {
  CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  ASSERT_NE(dlg, nullptr);
  const QString file = m_dir.filePath("beacon.png");
  ASSERT_TRUE(MakePicture(file, QColor(200, 60, 90)));
  dlg->GetInput()->ActionReplaceImage(file.toStdU16String(), u"", u".png", false);
  std::u16string body, json;
  CaptureBobsMessages(body, json);
  const std::size_t mark = bob->Mark();
  ASSERT_TRUE(dlg->SendInput());
  ASSERT_NE(bob->WaitFor(IMEVT_FRIEND_MSG, 20000, mark), nullptr);
  bob->m_onEvent = nullptr;
  Json::Value sent;
  const std::string text = platform::WideToUtf8(json);
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &sent, nullptr)) << text;
  Json::Value* item = nullptr;
  for (Json::Value& part : sent)
    if (part.isArray() && part.size() > 1 && part[1].isObject() && part[1].isMember("url")) item = &part[1];
  ASSERT_NE(item, nullptr) << text;

  // A host of the sender's choosing: listening, so a fetch would connect.
  const int tracker = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(tracker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(tracker, reinterpret_cast<sockaddr*>(&address), &length);
  ASSERT_EQ(::listen(tracker, 8), 0);
  const std::string trackerUrl = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/seen.png";
  const std::string missingUrl = "http://127.0.0.1:" + std::to_string(server().httpPort()) + "/file_share/none/x.png";

  struct Case {
    const char* name;
    std::string url;
    std::string hash;
  } cases[] = {
      {"another host", trackerUrl, "BBBBBBBBBBBBBBBBBBBBBA=="},
      {"not on the file service", missingUrl, "CCCCCCCCCCCCCCCCCCCCCA=="},
  };
  Json::StreamWriterBuilder writer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (*item)["url"] = c.url;
    (*item)["hash"] = c.hash;
    const std::u16string path =
        CTVPathMgr::Instance().GetUserDataPath() + u"/image/" + platform::Utf8ToWide(c.hash) + u".png";
    ASSERT_TRUE(bob->main().SendFriendMsg(kAlice, u"[图片]", platform::Utf8ToWide(Json::writeString(writer, sent))));
    EXPECT_TRUE(WaitFor([&] { return PicturesOf(dlg->GetHistory(), path).second == 1; }));
    EXPECT_FALSE(std::filesystem::exists(platform::WideToUtf8(path)));
    EXPECT_FALSE(std::filesystem::exists(platform::WideToUtf8(path + u".download")));
  }
  EXPECT_LT(::accept(tracker, nullptr, nullptr), 0) << "the other host was asked for the picture";
  ::close(tracker);
}

TEST_F(ColloqServerTest, PictureGoneBeforeSendingGoesWhenResentAfterItIsBack) {
  CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  ASSERT_NE(dlg, nullptr);
  const QString file = m_dir.filePath("harbour.png");
  const QString aside = m_dir.filePath("harbour.moved");
  ASSERT_TRUE(MakePicture(file, QColor(30, 160, 90)));
  dlg->GetInput()->ActionReplaceImage(file.toStdU16String(), u"", u".png", false);
  ASSERT_TRUE(QFile::rename(file, aside));

  EXPECT_FALSE(dlg->SendInput());
  const int key = dlg->LastMsgKey();
  EXPECT_EQ(dlg->GetSendState(key), 2);
  EXPECT_EQ(PicturesOf(dlg->GetHistory(), file.toStdU16String()), std::make_pair(0, 1));
  // Still missing: resending fails again and keeps the resend button.
  EXPECT_FALSE(dlg->Resend(key));
  EXPECT_EQ(dlg->GetSendState(key), 2);
  EXPECT_TRUE(Shot(dlg->GetHWND(), "friend-chat-picture-failed.png"));

  ASSERT_TRUE(QFile::rename(aside, file));
  std::u16string body, json;
  ASSERT_TRUE(BobGets([&] { return dlg->Resend(key); }, body, json));
  EXPECT_EQ(dlg->GetSendState(key), 0);
  // It went under the digest of the file as it is now.
  ContentList got;
  GetContentListFromJsonStr(got, json);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got.front()->m_type, ContentBase::kImage);
  auto* picture = static_cast<ContentImage*>(got.front().get());
  QFile source(file);
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QByteArray digest = QCryptographicHash::hash(source.readAll(), QCryptographicHash::Md5).toBase64(QByteArray::Base64UrlEncoding);
  EXPECT_EQ(picture->m_hash, QString::fromLatin1(digest).toStdU16String());
  EXPECT_NE(json.find(u"\"url\":\"http"), std::u16string::npos) << platform::WideToUtf8(json);
  const std::u16string stored = CTVPathMgr::Instance().GetUserDataPath() + u"/image/" + picture->m_hash + u".png";
  EXPECT_EQ(PicturesOf(dlg->GetHistory(), stored), std::make_pair(1, 0));
  EXPECT_TRUE(Shot(dlg->GetHWND(), "friend-chat-picture-resent.png"));
}

// A picture pasted from another program is copied into the picture folder
// at the paste: a link put in its file's place before sending (to a file of
// the user's) is never what goes up.
TEST_F(ColloqServerTest, PastedPictureGoesAsItWasWhenPastedWhateverItsFileBecomes) {
  CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  ASSERT_NE(dlg, nullptr);
  const QString secret = m_dir.filePath("private-key.txt");
  {
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the user's private key");
  }
  struct Case {
    const char* key;  // where the clipboard content names the file
    QColor sky;
  } cases[] = {{"localpath", QColor(90, 40, 160)}, {"originalpath", QColor(160, 90, 40)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const QString folder = m_dir.filePath(QString("other-program-") + c.key);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString drawn = folder + "/drawn.png";
    ASSERT_TRUE(MakePicture(drawn, c.sky));
    QFile source(drawn);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray picture = source.readAll();
    source.close();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(picture, QCryptographicHash::Md5).toBase64(QByteArray::Base64UrlEncoding));
    // A local path is taken only under the picture's own name.
    const QString path = folder + "/" + hash + ".png";
    ASSERT_TRUE(QFile::rename(drawn, path));

    Json::Value image(Json::objectValue);
    image["hash"] = hash.toStdString();
    image[c.key] = path.toStdString();
    Json::Value element(Json::arrayValue);
    element.append(ContentBase::kImage);
    element.append(image);
    Json::Value content(Json::arrayValue);
    content.append(element);
    IMCliboardManager& clipboard = IMCliboardManager::Instance();
    clipboard.SetBinaryData(Json::writeString(Json::StreamWriterBuilder(), content));
    clipboard.Copy();
    dlg->GetInput()->Clear();
    dlg->GetInput()->Paste();
    ContentList pasted;
    dlg->GetInput()->GetAllContent(pasted);
    ASSERT_EQ(pasted.size(), 1u);
    ASSERT_EQ(pasted.front()->m_type, ContentBase::kImage);

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(secret, path));
    std::u16string body, json;
    ASSERT_TRUE(BobGets([&] { return dlg->SendInput(); }, body, json));
    ContentList got;
    GetContentListFromJsonStr(got, json);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got.front()->m_type, ContentBase::kImage);
    EXPECT_EQ(static_cast<ContentImage*>(got.front().get())->m_hash, hash.toStdU16String());
    const std::u16string stored = CTVPathMgr::Instance().GetUserDataPath() + u"/image/" + hash.toStdU16String() + u".png";
    QFile kept(QString::fromStdU16String(stored));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), picture);
    kept.close();

    // What went up is the picture: fetched by its address into alice's
    // folder, it holds the bytes its name promises.
    ASSERT_TRUE(QFile::remove(QString::fromStdU16String(stored)));
    ASSERT_TRUE(bob->main().SendFriendMsg(kAlice, u"[图片]", json));
    EXPECT_TRUE(WaitFor([&] { return PicturesOf(dlg->GetHistory(), stored).first == 2; }));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), picture);
  }
}

TEST_F(ColloqServerTest, MessageRefusedAfterItWasHandedOverShowsFailedAndGoesWhenResent) {
  CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  ASSERT_NE(dlg, nullptr);
  // Alice's other device blocks bob: the server takes the message, then
  // answers it with an error.
  messra_xmpp::XmppSync phone(messratest::PlainOptions(server()));
  ASSERT_TRUE(phone.Login("alice", messra_server::World::Digest("alice-pw"), "phone"));
  const std::string item = "<item jid='bob@" + server().domain() + "'/>";
  auto blocking = [&](const char* verb) {
    auto answer = phone.Iq(std::string("<iq type='set'><") + verb + " xmlns='urn:xmpp:blocking'>" + item + "</" +
                           verb + "></iq>");
    return answer && messra_xmpp::Attr(answer.get(), "type") == "result";
  };
  ASSERT_TRUE(blocking("block"));
  ASSERT_TRUE(Type(dlg, u"can you hear me"));
  const int key = dlg->LastMsgKey();
  EXPECT_TRUE(WaitFor([&] { return dlg->GetSendState(key) == 2; }));
  EXPECT_TRUE(Shot(dlg->GetHWND(), "friend-chat-refused.png"));

  ASSERT_TRUE(blocking("unblock"));
  std::u16string body, json;
  ASSERT_TRUE(BobGets([&] { return dlg->Resend(key); }, body, json));
  EXPECT_EQ(body, u"can you hear me");
  EXPECT_EQ(dlg->GetSendState(key), 0);
}

TEST_F(ColloqServerTest, HeadsAreTheUsersOwnPictures) {
  // Bob takes a picture of his own, and the main window has fetched it into
  // the head folder under the name its address ends in.
  ProtoValue changes(ProtoValue::ObjectType);
  changes[u"strIconFile"] = u"http://127.0.0.1/heads/bob-face.png";
  ASSERT_TRUE(bob->main().ModifySelfInfo(changes));
  ASSERT_TRUE(WaitFor([] {
    const user_info* peer = CIMDataMgr::Instance().GetUserInfo(kBob);
    return peer && peer->strIconFile == u"http://127.0.0.1/heads/bob-face.png";
  }));
  const QString custom = QString::fromStdU16String(CTVPathMgr::Instance().GetUserHeadPath() + u"/bob-face.png");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(custom).path()));
  ASSERT_TRUE(MakePicture(custom, QColor(200, 70, 60)));
  const user_info* self = CIMDataMgr::Instance().GetSelfInfo();
  ASSERT_NE(self, nullptr);
  // Alice has none of her own: the numbered picture she chose.
  const std::u16string own = CTVPathMgr::Instance().GetUserHeadPath(self->ui16IconId, self->strIconFile, 60);
  ASSERT_TRUE(QFile::exists(QString::fromStdU16String(own)));

  CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  ASSERT_NE(dlg, nullptr);
  BobSays(u"new face");
  ASSERT_TRUE(WaitFor([&] { return Contains(dlg->GetHistory(), u"new face"); }));
  ASSERT_TRUE(Type(dlg, u"suits you"));
  std::set<std::u16string> bobs, alices;
  for (const ParaInfo& para : dlg->GetHistory()->GetParaList()) {
    if (para.headTag == static_cast<int>(kBob)) bobs.insert(para.headImage.Str());
    if (para.headTag == static_cast<int>(kAlice)) alices.insert(para.headImage.Str());
  }
  EXPECT_EQ(bobs, std::set<std::u16string>{custom.toStdU16String()});
  EXPECT_EQ(alices, std::set<std::u16string>{own});
  EXPECT_TRUE(Shot(dlg->GetHWND(), "friend-chat-heads.png"));
}

TEST_F(ColloqServerTest, EnterSendsAndCtrlEnterBreaksTheLine) {
  CChatDlg* dlg = nullptr;
  QWidget* widget = OpenForTyping(dlg);
  ASSERT_NE(widget, nullptr);
  QTest::keyClicks(widget, "first");
  QTest::keyClick(widget, Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClicks(widget, "second");
  // A line break only: nothing went and the text stays on two lines.
  const std::u16string typed = Text(dlg->GetInput());
  EXPECT_EQ(typed.substr(0, 6), u"first\r") << CodeConversion::w2utf8(typed);
  EXPECT_NE(typed.find(u"second"), std::u16string::npos);
  EXPECT_FALSE(Contains(dlg->GetHistory(), u"first"));

  std::u16string body, json;
  ASSERT_TRUE(BobGets([&] { QTest::keyClick(widget, Qt::Key_Return); return true; }, body, json));
  EXPECT_NE(body.find(u"second"), std::u16string::npos) << CodeConversion::w2utf8(body);
  EXPECT_TRUE(Text(dlg->GetInput()).empty());
}

TEST_F(ColloqServerTest, EmojiTypedOrComposedReachTheInputAndGoInTheBody) {
  CChatDlg* dlg = nullptr;
  QWidget* widget = OpenForTyping(dlg);
  ASSERT_NE(widget, nullptr);
  QTest::keyClicks(widget, "hi ");
  // A key whose text is one character outside the first plane, then the same through an input method.
  QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUtf8("😀"), Qt::NoModifier);
  QInputMethodEvent composed;
  composed.setCommitString(QString::fromUtf8("🎉!"));
  QApplication::sendEvent(widget, &composed);
  EXPECT_EQ(Text(dlg->GetInput()), u"hi 😀🎉!") << CodeConversion::w2utf8(Text(dlg->GetInput()));

  std::u16string body, json;
  ASSERT_TRUE(BobGets([&] { QTest::keyClick(widget, Qt::Key_Return); return true; }, body, json));
  EXPECT_EQ(body, u"hi 😀🎉!") << CodeConversion::w2utf8(body);
}

TEST_F(ColloqServerTest, HeaderShowsTheFriendsStatusAndHisWholeName) {
  CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  ASSERT_NE(dlg, nullptr);
  ShowWindow(dlg->GetHWND(), SW_SHOW);
  auto* state = static_cast<DuiLib::CLabelUI*>(dlg->GetPaintManager().FindControl(u"lbl_state"));
  auto* name = static_cast<DuiLib::CLabelUI*>(dlg->GetPaintManager().FindControl(u"lbl_name"));
  ASSERT_NE(state, nullptr);
  ASSERT_NE(name, nullptr);
  auto shows = [](DuiLib::CLabelUI* label, const std::u16string& text) {
    // Laid out at the width its text needs, not at an earlier text's.
    const RECT pos = label->GetPos();
    return label->GetText() == text.c_str() && pos.right - pos.left >= label->EstimateSize(SIZE{0, 0}).cx;
  };
  struct Case {
    std::uint8_t state;
    const char16_t* shown;
  } cases[] = {{IMSTATE_AWAY, u"[离开]"}, {IMSTATE_BUSY, u"[忙碌]"}, {IMSTATE_INVISIBLE, u"[离线]"},
               {IMSTATE_ONLINE, u"[在线]"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(bob->main().ModifyState(c.state));
    EXPECT_TRUE(WaitFor([&] { return shows(state, c.shown); })) << CodeConversion::w2utf8(c.shown);
  }

  const std::u16string longName = u"林间小路上的旅人Bob";
  ProtoValue nick(ProtoValue::ObjectType);
  nick[u"strNick"] = longName;
  ASSERT_TRUE(bob->main().ModifySelfInfo(nick));
  EXPECT_TRUE(WaitFor([&] { return shows(name, longName); })) << name->GetText().ToUtf8();
  EXPECT_TRUE(Shot(dlg->GetHWND(), "friend-chat-header.png"));
  nick[u"strNick"] = u"Bob";
  ASSERT_TRUE(bob->main().ModifySelfInfo(nick));
  EXPECT_TRUE(WaitFor([&] { return shows(name, u"Bob"); }));
}

TEST_F(ColloqServerTest, SendingOfflineShowsTheBubbleAndSendsNothing) {
  CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  ASSERT_NE(dlg, nullptr);
  IMMain::Instance().Logout(3);
  ASSERT_TRUE(WaitFor([] { return !CIMDataMgr::Instance().m_bOnline; }));
  const std::u16string before = Text(dlg->GetHistory());
  EXPECT_FALSE(Type(dlg, u"lost words"));
  EXPECT_EQ(Text(dlg->GetHistory()), before);
  // What was typed stays for later.
  EXPECT_EQ(Text(dlg->GetInput()), u"lost words");
}

TEST_F(ColloqServerTest, PopFrontOpensTheOldestAlert) {
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  ProtoValue msg(ProtoValue::ObjectType);
  msg[u"strMsg"] = u"x";
  alerts.AddFriendMsgAlert(kBob, msg);
  alerts.AddFriendMsgAlert(kCarol, msg);
  alerts.SetMsgIgnored(ALERT_FRIEND_MSG, kBob, true);
  // Bob is muted: carol's is the oldest that counts.
  ASSERT_TRUE(CChatDlgMap::Instance().PopFrontDlg());
  EXPECT_TRUE(CChatDlgMap::Instance().IsChatDlgOpen(CHAT_FRIEND, kCarol));
  EXPECT_FALSE(CChatDlgMap::Instance().IsChatDlgOpen(CHAT_FRIEND, kBob));
  EXPECT_EQ(alerts.GetMsg(ALERT_FRIEND_MSG, kCarol, false), nullptr);
  alerts.SetMsgIgnored(ALERT_FRIEND_MSG, kBob, false);
  ASSERT_TRUE(CChatDlgMap::Instance().PopFrontDlg());
  EXPECT_TRUE(CChatDlgMap::Instance().IsChatDlgOpen(CHAT_FRIEND, kBob));
  EXPECT_FALSE(CChatDlgMap::Instance().PopFrontDlg());
}

TEST_F(ColloqServerTest, BusCodesOpenChatsAndOnlyRealAlertEntries) {
  CChatDlgMap& map = CChatDlgMap::Instance();
  CLibShareAgent& bus = CLibShareAgent::Instance();
  auto raise = [&](int code, const char16_t* key, const ProtoValue& value) {
    ProtoValue request(ProtoValue::ObjectType), reply;
    request[key] = value;
    return bus.DoEvent(code, request, reply);
  };
  // The dialogs' agent raises code 0; the map answers it.
  CPaneloraLibAgent::Instance().OpenUserChatDlg(kBob);
  EXPECT_TRUE(map.IsChatDlgOpen(CHAT_FRIEND, kBob));
  // Groups the user is not in open nothing, but the code is still answered.
  struct Case {
    int code;
    const char16_t* key;
    int kind;
  } cases[] = {{LIBSHARE_OPEN_GROUP_CHAT, u"ui32GrpId", CHAT_GROUP},
               {LIBSHARE_OPEN_TMP_GROUP_CHAT, u"ui32TmpGrpId", CHAT_TMP_GROUP},
               {LIBSHARE_OPEN_FAC_GROUP_CHAT, u"ui32FacGrpId", CHAT_FACTION}};
  for (const Case& c : cases) {
    EXPECT_TRUE(raise(c.code, c.key, ProtoValue(777u))) << c.code;
    EXPECT_FALSE(map.IsChatDlgOpen(c.kind, 777)) << c.code;
  }
  // Code 4: a forged address is ignored, a real entry opens its chat.
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  ProtoValue msg(ProtoValue::ObjectType);
  msg[u"strMsg"] = u"ping";
  alerts.AddFriendMsgAlert(kCarol, msg);
  CNotificationData* entry = alerts.GetMsg(ALERT_FRIEND_MSG, kCarol, false);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(raise(LIBSHARE_POP_MSG_DLG, u"pData", ProtoValue(std::uint64_t{0x1234})));
  EXPECT_TRUE(raise(LIBSHARE_POP_MSG_DLG, u"pData", ProtoValue(u"not a number")));
  EXPECT_FALSE(map.IsChatDlgOpen(CHAT_FRIEND, kCarol));
  CPaneloraLibAgent::Instance().PopMsgDlg(entry);
  EXPECT_TRUE(map.IsChatDlgOpen(CHAT_FRIEND, kCarol));
  EXPECT_EQ(alerts.GetMsg(ALERT_FRIEND_MSG, kCarol, false), nullptr);
}

TEST_F(ColloqServerTest, HotKeyCyclesAndCloseAllEmptiesTheMap) {
  CChatDlgMap& map = CChatDlgMap::Instance();
  ASSERT_NE(map.OpenUserChatDlg(kBob), nullptr);
  ASSERT_NE(map.OpenUserChatDlg(kCarol), nullptr);
  EXPECT_EQ(map.OpenUserChatDlg(0), nullptr);
  EXPECT_EQ(map.OpenUserChatDlg(kAlice), nullptr);  // no chat with oneself
  // The chat in front counts as focused before anything in it is clicked.
  EXPECT_TRUE(WaitFor([&] { return map.GetFocusedChatDlg() == map.GetChatDlg(CHAT_FRIEND, kCarol)->GetHWND(); }));
  map.HotKeyChangeChatDlg();
  EXPECT_TRUE(WaitFor([&] { return map.GetFocusedChatDlg() == map.GetChatDlg(CHAT_FRIEND, kBob)->GetHWND(); }));
  map.HotKeyChangeChatDlg();
  EXPECT_TRUE(WaitFor([&] { return map.GetFocusedChatDlg() == map.GetChatDlg(CHAT_FRIEND, kCarol)->GetHWND(); }));
  map.CloseAllChatDlg();
  EXPECT_TRUE(WaitFor([&] { return !map.IsChatDlgOpen(CHAT_FRIEND, kBob) && !map.IsChatDlgOpen(CHAT_FRIEND, kCarol); }));
}

TEST_F(ColloqServerTest, MessageManagerListsContactsWithHistory) {
  BobSays(u"for the record");
  ASSERT_TRUE(WaitFor([] { return CNotificationAlert::Instance().GetMsgCount(ALERT_FRIEND_MSG, kBob) == 1; }));
  CMsgMgrDlg* mgr = CChatDlgMap::Instance().ShowMsgMgrDlg(CHAT_FRIEND, kBob, 0);
  ASSERT_NE(mgr, nullptr);
  EXPECT_TRUE(WaitFor([&] { return mgr->HistoryText().find(u"for the record") != std::u16string::npos; }));
  EXPECT_EQ(mgr->ContactCount(), 1);
  EXPECT_EQ(CChatDlgMap::Instance().ShowMsgMgrDlg(-1, -1, 0), mgr);
  EXPECT_TRUE(Shot(mgr->GetHWND(), "message-manager.png"));
}

// The name line over the message whose body starts with `body`; empty when it is not shown.
std::u16string HeadingOver(const std::u16string& shown, const std::u16string& body) {
  const std::size_t at = shown.find(body);
  if (at == std::u16string::npos || at < 2) return {};
  const std::size_t end = at - 1;  // the break that ends the name line
  const std::size_t before = shown.find_last_of(u"\r\n", end - 1);
  const std::size_t start = before == std::u16string::npos ? 0 : before + 1;
  return shown.substr(start, end - start);
}

// An own message is headed with the user's name and carries her head wherever it shows again: the
// store, the server's archive and the message manager give it in the friend's conversation, and
// rows stored before named the friend as their sender.
TEST_F(ColloqServerTest, OwnMessagesAreHeadedWithTheUsersNameWhereverTheyShow) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const std::u16string aliceName = data.GetUserNameW(kAlice), bobName = data.GetUserNameW(kBob);
  ASSERT_FALSE(aliceName.empty());
  ASSERT_NE(aliceName, bobName);
  const std::u16string sent = u"mine, sent now", stored = u"mine, stored before", theirs = u"his answer";

  // The window opens with a history to wait for: what is sent after it cannot come with it.
  BobSays(u"his opening");
  ASSERT_TRUE(WaitFor([] { return CNotificationAlert::Instance().GetMsgCount(ALERT_FRIEND_MSG, kBob) == 1; }));
  CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Contains(dlg->GetHistory(), u"his opening"); }));
  const std::size_t mark = bob->Mark();
  ASSERT_TRUE(Type(dlg, sent));
  ASSERT_NE(bob->WaitFor(IMEVT_FRIEND_MSG, 20000, mark), nullptr);
  BobSays(theirs);
  ASSERT_TRUE(WaitFor([&] { return Contains(dlg->GetHistory(), theirs); }));
  bool flushed = false;
  CMessageDB::Instance().Flush([&] { flushed = true; });
  ASSERT_TRUE(WaitFor([&] { return flushed; }));
  {
    // A row of an earlier version: its sender is the friend, the self flag says it is ours.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_dir.filePath("message.db").toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    const std::string row = "INSERT INTO tb_message (kind, peer, fackey, sender, role, time, content, json, self,"
                            " archive_id, local_id, confirm) VALUES (1, " + std::to_string(kBob) + ", '', " +
                            std::to_string(kBob) + ", 0, " + std::to_string(data.GetServerTime() - 60) +
                            ", '" + CodeConversion::w2utf8(stored) + "', '', 1, '', 'earlier-1', 1)";
    EXPECT_EQ(sqlite3_exec(db, row.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  auto reopen = [&] {
    CChatDlgMap::Instance().CloseAllChatDlg();
    EXPECT_TRUE(WaitFor([] { return !CChatDlgMap::Instance().IsChatDlgOpen(CHAT_FRIEND, kBob); }, 5000));
    dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
    return dlg != nullptr;
  };
  struct Place {
    const char* name;
    std::function<bool()> open;  // brings the place up; false when it did not open
    std::function<std::u16string()> shown;
    std::vector<std::u16string> own;
    bool chat;  // a chat window: its bubbles carry heads
  };
  const std::vector<Place> places = {
      {"live", [] { return true; }, [&] { return Text(dlg->GetHistory()); }, {sent}, true},
      {"reopened from the store", reopen, [&] { return Text(dlg->GetHistory()); }, {sent, stored}, true},
      {"message manager",
       [] { return CChatDlgMap::Instance().ShowMsgMgrDlg(CHAT_FRIEND, kBob, 0) != nullptr; },
       [] { return CChatDlgMap::Instance().GetMsgMgrDlg()->HistoryText(); }, {sent, stored}, false},
      {"reopened from the server's archive",
       [&] {
         // Another computer: its store is empty.
         CMessageDB::Instance().Close();
         return CMessageDB::Instance().Load(m_dir.filePath("new-computer.db").toStdU16String(), kAlice, false) &&
                reopen();
       },
       [&] { return Text(dlg->GetHistory()); }, {sent}, true},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    ASSERT_TRUE(place.open());
    ASSERT_TRUE(WaitFor([&] {
      const std::u16string shown = place.shown();
      return shown.find(theirs) != std::u16string::npos &&
             std::all_of(place.own.begin(), place.own.end(),
                         [&](const std::u16string& t) { return shown.find(t) != std::u16string::npos; });
    }));
    const std::u16string shown = place.shown();
    for (const std::u16string& own : place.own) {
      const std::u16string heading = HeadingOver(shown, own);
      EXPECT_EQ(heading.rfind(aliceName + u"  ", 0), 0u) << CodeConversion::w2utf8(own) << ": " << CodeConversion::w2utf8(heading);
    }
    EXPECT_EQ(HeadingOver(shown, theirs).rfind(bobName + u"  ", 0), 0u);
    if (!place.chat) continue;
    // Every own bubble carries the user's head, every received one the friend's.
    for (const ParaInfo& para : dlg->GetHistory()->GetParaList())
      if (para.contentFlag) {
        EXPECT_EQ(para.headTag, static_cast<int>(para.kind == 1 ? kAlice : kBob));
      }
    if (place.own.size() > 1) {
      EXPECT_TRUE(Shot(dlg->GetHWND(), "friend-chat-reopened-own.png"));
    }
  }
  if (CMsgMgrDlg* mgr = CChatDlgMap::Instance().GetMsgMgrDlg()) {
    mgr->Close(1);
    EXPECT_TRUE(WaitFor([] { return CChatDlgMap::Instance().GetMsgMgrDlg() == nullptr; }, 5000));
  }
}

}  // namespace

namespace {

TEST_F(ColloqServerTest, GroupChatFollowsJoinsAndShowsItsNoticePage) {
  ProtoValue create(ProtoValue::ObjectType);
  create[u"strGrpName"] = u"Raiders";
  create[u"strIntro"] = u"weekly runs";
  create[u"ui8Verify"] = 0u;
  create[u"ui8PublicType"] = 1u;
  create[u"ui32Flag"] = 2u;
  ASSERT_TRUE(IMMain::Instance().CreateGroup(create));
  std::uint32_t groupId = 0;
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& [id, g] : CIMDataMgr::Instance().Groups())
      if (g->strGrpName == u"Raiders") groupId = id;
    return groupId != 0;
  }));
  CGroupChatDlg* dlg = CChatDlgMap::Instance().OpenGroupChatDlg(groupId);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(CChatDlgMap::Instance().GetGroupChatDlg(groupId), dlg);
  EXPECT_EQ(dlg->MemberCount(), 1);
  ProtoValue join(ProtoValue::ObjectType);
  join[u"ui32GrpId"] = groupId;
  ASSERT_TRUE(bob->main().ApplyGroup(join));
  EXPECT_TRUE(WaitFor([&] { return dlg->MemberCount() == 2; }));
  ASSERT_TRUE(Type(dlg, u"welcome to the raid"));
  if (bob->data().IsGroupMember(groupId) || WaitFor([&] { return bob->data().IsGroupMember(groupId); }, 5000)) {
    // Membership is known before the joiner's room presence is accepted, and the server refuses a group
    // message from someone not yet in the room: send again until one gets through.
    bool shown = false;
    for (int attempt = 0; attempt < 6 && !shown; ++attempt) {
      bob->main().SendGroupMsg(groupId, u"thanks!", u"");
      shown = WaitFor([&] { return Contains(dlg->GetHistory(), u"thanks!"); }, 5000);
    }
    EXPECT_TRUE(shown);
  }
  EXPECT_TRUE(Shot(dlg->GetHWND(), "group-chat.png"));
  EXPECT_TRUE(dlg->IsTabSelected(u"btn_chat"));
  dlg->GotoNoticeInterface();
  EXPECT_TRUE(dlg->IsNoticeShown());
  // The open page's tab follows the page.
  EXPECT_TRUE(dlg->IsTabSelected(u"btn_notice"));
  EXPECT_FALSE(dlg->IsTabSelected(u"btn_chat"));
  EXPECT_TRUE(Shot(dlg->GetHWND(), "group-notice.png"));
  dlg->GotoChatInterface();
  EXPECT_FALSE(dlg->IsNoticeShown());
  EXPECT_TRUE(dlg->IsTabSelected(u"btn_chat"));
  CChatDlgMap::Instance().CloseGroupChatDlg(groupId);
  EXPECT_TRUE(WaitFor([&] { return !CChatDlgMap::Instance().IsChatDlgOpen(CHAT_GROUP, groupId); }));
}

TEST_F(ColloqServerTest, DiscussionChatCarriesMessagesBothWaysBetweenItsMembers) {
  ProtoValue request(ProtoValue::ObjectType);
  request[u"strGrpName"] = u"Alice、Bob";
  ProtoValue members(ProtoValue::ArrayType);
  members.append(kBob);
  request[u"vctItm"] = members;
  const std::size_t bobMark = bob->Mark();
  ASSERT_TRUE(IMMain::Instance().CreateTmpGroup(request));
  const messratest::Event* created = bob->WaitFor(IMEVT_TMP_GROUP_CREATED, 20000, bobMark);
  ASSERT_NE(created, nullptr);
  const auto id = static_cast<std::uint32_t>(created->p2);
  ASSERT_TRUE(WaitFor([&] { return CIMDataMgr::Instance().GetTmpGroupInfo(id) != nullptr; }));

  CGroupChatDlg* dlg = CChatDlgMap::Instance().OpenTmpGroupChatDlg(id);
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(CChatDlgMap::Instance().IsChatDlgOpen(CHAT_TMP_GROUP, id));
  EXPECT_TRUE(WaitFor([&] { return dlg->MemberCount() == 2; }));
  // Member events name the discussion in param1 and the member in param2.
  tmp_group_info* info = CIMDataMgr::Instance().GetTmpGroupInfo(id);
  ASSERT_NE(info, nullptr);
  const std::vector<std::uint32_t> together = info->vctMembers;
  info->vctMembers.erase(std::remove(info->vctMembers.begin(), info->vctMembers.end(), kBob), info->vctMembers.end());
  dlg->OnIMEvent(IMEVT_TMP_GROUP_MEMBER_LEFT, id, static_cast<long>(kBob), ProtoValue());
  EXPECT_EQ(dlg->MemberCount(), 1);
  info->vctMembers = together;
  dlg->OnIMEvent(IMEVT_TMP_GROUP_MEMBER_JOINED, id, static_cast<long>(kBob), ProtoValue());
  EXPECT_EQ(dlg->MemberCount(), 2);

  // Bob's room presence may still be on its way: what the room refuses
  // comes back as a refusal, and he tries again.
  bool shown = false;
  for (int attempt = 0; attempt < 6 && !shown; ++attempt) {
    const std::size_t mark = bob->Mark();
    ASSERT_TRUE(bob->main().SendTmpGroupMsg(id, u"hi all", u""));
    WaitFor([&] {
      shown = Contains(dlg->GetHistory(), u"hi all");
      return shown || bob->WaitFor(IMEVT_MSG_SEND_FAILED, 0, mark) != nullptr;
    });
  }
  ASSERT_TRUE(shown);
  // His name heads his message.
  EXPECT_TRUE(Contains(dlg->GetHistory(), u"Bob"));

  const std::size_t mark = bob->Mark();
  std::u16string body;
  bob->m_onEvent = [&body](const messratest::Event& e) {
    if (e.id == IMEVT_TMP_GROUP_MSG) body = reinterpret_cast<const im_message*>(e.p2)->strContent;
  };
  ASSERT_TRUE(Type(dlg, u"hello bob"));
  EXPECT_NE(bob->WaitFor(IMEVT_TMP_GROUP_MSG, 20000, mark), nullptr);
  bob->m_onEvent = nullptr;
  EXPECT_EQ(body, u"hello bob");
  EXPECT_EQ(dlg->GetSendState(dlg->LastMsgKey()), 0);
  EXPECT_TRUE(Shot(dlg->GetHWND(), "discussion-chat.png"));
  CChatDlgMap::Instance().CloseTmpGroupChatDlg(id);
  EXPECT_TRUE(WaitFor([&] { return !CChatDlgMap::Instance().IsChatDlgOpen(CHAT_TMP_GROUP, id); }));
}

// A long conversation: a message of 16 KiB, then more past 32K characters.
// The display shows every message whole and in order; the input box still
// keeps to what one message may carry.
TEST_F(ColloqServerTest, ALongChatShowsEveryMessageWholeWhileTheInputKeepsItsLimit) {
  CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  ASSERT_NE(dlg, nullptr);
  ShowWindow(dlg->GetHWND(), SW_SHOW);
  // The most one message may carry (16 KiB), then 5,000 characters each.
  std::vector<std::u16string> said{u"LONG-0 [" + std::u16string(16 * 1024 - 9, u'x') + u"]"};
  for (char16_t i = u'1'; i <= u'6'; ++i)
    said.push_back(u"after LONG-" + std::u16string(1, i) + u" [" + std::u16string(5000, u'字') + u"]");
  for (const std::u16string& text : said) BobSays(text);
  ASSERT_TRUE(WaitFor([&] { return Contains(dlg->GetHistory(), said.back()); }, 30000))
      << Text(dlg->GetHistory()).size() << " characters shown";
  const std::u16string shown = Text(dlg->GetHistory());
  EXPECT_GT(shown.size(), 32u * 1024);
  std::size_t from = 0;
  for (std::size_t i = 0; i < said.size(); ++i) {
    const std::size_t at = shown.find(said[i], from);
    ASSERT_NE(at, std::u16string::npos) << "message " << i << " not shown whole after the one before";
    from = at + said[i].size();
  }
  EXPECT_TRUE(Shot(dlg->GetHWND(), "friend-chat-long.png"));

  // 1,500 characters: 3,000 GBK bytes of input, and nothing past them.
  CRichEditExUI* input = dlg->GetInput();
  input->SetFocus();
  input->ActionReplaceText(std::u16string(3500, u'a'), false);
  EXPECT_EQ(Text(input).size(), 3000u);
  input->ActionReplaceText(u"b", false);
  EXPECT_EQ(Text(input), std::u16string(3000, u'a'));
}

// Alice's own server, killed and started again under her open chat.
class ColloqReconnectTest : public ColloqServerTest {
 protected:
  messra_server::MessraServer& Server() override { return m_server; }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(messratest::StartWorld(m_server, R"({
      "accounts": [{"account": "alice", "password": "alice-pw", "uid": 10001, "nick": "Alice"},
                   {"account": "bob", "password": "bob-pw", "uid": 10002, "nick": "Bob"}],
      "friends": [{"a": "alice", "b": "bob"}]
    })"));
    ColloqServerTest::SetUp();
  }

  // Events of alice's session, as their ids.
  struct Events : IMEventListener {
    void OnIMEvent(unsigned long event, unsigned int, long param2, const ProtoValue&) override {
      seen.emplace_back(event, param2);
    }
    std::vector<std::pair<unsigned long, long>> seen;
  };

  messra_server::MessraServer m_server;
  // Set from alice's network thread once her stream brought `m_awaited`.
  std::string m_awaited;
  std::atomic<bool> m_arrived{false};
};

// Holds an SQLite store locked while it lives: the store's own reads and
// writes wait for it (up to their busy time-out).
class StoreLock {
 public:
  explicit StoreLock(const QString& file) {
    if (sqlite3_open(file.toUtf8().constData(), &m_db) != SQLITE_OK) return;
    sqlite3_busy_timeout(m_db, 2000);
    m_held = sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~StoreLock() {
    if (m_held) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(m_db);
  }
  bool IsHeld() const { return m_held; }

 private:
  sqlite3* m_db = nullptr;
  bool m_held = false;
};

// After a reconnect, what the server kept for alice waits for the store's
// answer (it may have been seen before); bob's next message comes live. It is
// newer, and shows below them.
TEST_F(ColloqReconnectTest, ALiveMessageAfterAReconnectShowsBelowTheCaughtUpOnes) {
  ASSERT_TRUE(IMMain::Instance().AddFriendChatOffMsg());
  CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  ASSERT_NE(dlg, nullptr);
  BobSays(u"before the fall");
  ASSERT_TRUE(WaitFor([&] { return Contains(dlg->GetHistory(), u"before the fall"); }));

  const std::size_t bobMark = bob->Mark();
  m_server.Kill();
  ASSERT_TRUE(WaitFor([] { return !CIMDataMgr::Instance().m_bConnected; }));
  ASSERT_NE(bob->WaitFor(IMEVT_ONLINE_STATE_CHANGED, 20000, bobMark), nullptr);
  ASSERT_TRUE(m_server.Start()) << m_server.error();
  ASSERT_TRUE(bob->LoginAndWait("bob", "bob-pw"));
  const std::vector<std::u16string> kept{u"kept 1", u"kept 2", u"kept 3"};
  for (const std::u16string& text : kept) BobSays(text);
  // Answered once the server took them all.
  const std::size_t mark = bob->Mark();
  ASSERT_TRUE(bob->main().GetUserInfoEx(kAlice, 0));
  ASSERT_NE(bob->WaitFor(IMEVT_USER_INFO_CHANGED, 20000, mark, [](const messratest::Event& e) { return e.p2 == kAlice; }),
            nullptr);

  // Alice's stream tells when the live message reached her.
  m_awaited = "live after the fall";
  MessraSession::Options options = MessraSession::Default().options();
  options.debugSink = [this](const std::string& line) {
    if (line.find(m_awaited) != std::string::npos) m_arrived = true;
  };
  MessraSession::Default().SetOptions(options);
  IMMain::Instance().SetServerDebugByIMMain(true);
  Events events;
  IMMain::Instance().AddListener(&events);
  {
    // A busy store: its answers about the kept messages come late.
    StoreLock busy(m_dir.filePath("message.db"));
    ASSERT_TRUE(busy.IsHeld());
    MessraSession::Default().Login().SetReconnect(true);
    ASSERT_TRUE(AliceLogsIn());
    ASSERT_TRUE(IMMain::Instance().AddFriendChatOffMsg());
    BobSays(u"live after the fall");
    ASSERT_TRUE(WaitFor([&] { return m_arrived.load(); }));
    // A round trip of alice's behind it: what the message brought has been
    // handed to the windows.
    const std::size_t from = events.seen.size();
    ASSERT_TRUE(IMMain::Instance().GetUserExpStr(true));
    ASSERT_TRUE(WaitFor([&] {
      for (std::size_t i = from; i < events.seen.size(); ++i)
        if (events.seen[i].first == IMEVT_SELF_INFO_CHANGED) return true;
      return false;
    }));
  }
  IMMain::Instance().RemoveListener(&events);
  IMMain::Instance().SetServerDebugByIMMain(false);
  ASSERT_TRUE(WaitFor([&] { return Contains(dlg->GetHistory(), u"live after the fall") && Contains(dlg->GetHistory(), kept.back()); }));
  const std::u16string shown = Text(dlg->GetHistory());
  std::size_t from = shown.find(u"before the fall");
  for (const std::u16string& text : {kept[0], kept[1], kept[2], std::u16string(u"live after the fall")}) {
    const std::size_t at = shown.find(text, from);
    ASSERT_NE(at, std::u16string::npos) << CodeConversion::w2utf8(text) << " not below the one before";
    from = at;
  }
  EXPECT_TRUE(Shot(dlg->GetHWND(), "friend-chat-reconnect.png"));
}

// The store and the live stream may both bring a message, at once or much
// later: among many ids, each shows once, where it first came; messages
// without an id cannot be told apart and all show.
TEST_F(ColloqServerTest, EachMessageIdShowsOnceWhereItFirstCame) {
  CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
  ASSERT_NE(dlg, nullptr);
  auto message = [](const std::string& id, const std::u16string& text) {
    im_message m;
    m.ui8Kind = MSG_KIND_FRIEND;
    m.ui32Uid = kBob;
    m.ui32MsgTime = 1700000000;
    m.strMsgId = id;
    m.strContent = text;
    return m;
  };
  auto said = [](int i) { return u"[said " + platform::Utf8ToWide(std::to_string(i)) + u"]"; };
  struct Again {
    int every;  // after every so many messages...
    int back;   // ...the one this many before comes again
  };
  const Again again[] = {{1, 0}, {7, 3}, {50, 40}, {333, 300}};
  constexpr int kMessages = 600;  // well past the first sizes of a set of ids
  std::vector<std::u16string> expected;
  for (int i = 0; i < kMessages; ++i) {
    dlg->ShowMessage(message("id-" + std::to_string(i), said(i)));
    expected.push_back(said(i));
    for (const Again& a : again)
      if ((i + 1) % a.every == 0 && i >= a.back) dlg->ShowMessage(message("id-" + std::to_string(i - a.back), said(i - a.back)));
  }
  for (int i = 0; i < 2; ++i) {
    dlg->ShowMessage(message("", u"[no id]"));
    expected.push_back(u"[no id]");
  }
  ASSERT_TRUE(WaitFor([&] { return Contains(dlg->GetHistory(), u"[no id]"); }, 30000));
  const std::u16string shown = Text(dlg->GetHistory());
  std::size_t from = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::size_t at = shown.find(expected[i], from);
    ASSERT_NE(at, std::u16string::npos) << platform::WideToUtf8(expected[i]) << " missing or out of order";
    from = at + expected[i].size();
    if (expected[i] != u"[no id]") {
      EXPECT_EQ(shown.find(expected[i], from), std::u16string::npos) << platform::WideToUtf8(expected[i]) << " shown twice";
    }
  }
}

// A message that comes while the opening history is still asked for shows
// below that history, not above it.
TEST_F(ColloqServerTest, AMessageDuringTheOpeningHistoryShowsBelowIt) {
  BobSays(u"said before opening");
  ASSERT_TRUE(WaitFor([] { return CNotificationAlert::Instance().GetMsgCount(ALERT_FRIEND_MSG, kBob) == 1; }));
  bool flushed = false;
  CMessageDB::Instance().Flush([&] { flushed = true; });
  ASSERT_TRUE(WaitFor([&] { return flushed; }));

  struct Received : IMEventListener {
    void OnIMEvent(unsigned long event, unsigned int, long, const ProtoValue&) override { got += event == IMEVT_FRIEND_MSG; }
    int got = 0;
  } received;
  IMMain::Instance().AddListener(&received);
  CChatDlg* dlg = nullptr;
  {
    // A busy store: the history the window opens with answers late.
    StoreLock busy(m_dir.filePath("message.db"));
    ASSERT_TRUE(busy.IsHeld());
    dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
    ASSERT_NE(dlg, nullptr);
    BobSays(u"said while opening");
    ASSERT_TRUE(WaitFor([&] { return received.got == 1; }));
  }
  IMMain::Instance().RemoveListener(&received);
  ASSERT_TRUE(WaitFor([&] { return Contains(dlg->GetHistory(), u"said while opening"); }));
  ASSERT_TRUE(WaitFor([&] { return Contains(dlg->GetHistory(), u"said before opening"); }));
  const std::u16string shown = Text(dlg->GetHistory());
  EXPECT_LT(shown.find(u"said before opening"), shown.find(u"said while opening"));
  EXPECT_EQ(shown.find(u"said while opening"), shown.rfind(u"said while opening"));
  EXPECT_EQ(shown.find(u"said before opening"), shown.rfind(u"said before opening"));
}

// Alice's stream as her session logs it, from her network thread. A test
// waits on it while the user-interface queue, and so every answer to the
// windows, stays unserved.
class StreamWatch {
 public:
  // Never destroyed: a session may log a last line while the program ends.
  static StreamWatch& Alice() {
    static auto* watch = new StreamWatch;
    return *watch;
  }
  void Add(const std::string& line) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_lines.push_back(line);
    }
    m_added.notify_all();
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_lines.clear();
  }
  // Whether a line holding each of `parts` came, within the bound.
  bool WaitFor(const std::vector<std::string>& parts) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_added.wait_for(hold, std::chrono::milliseconds(messratest::kServerWaitMs), [&] {
      return std::any_of(m_lines.begin(), m_lines.end(), [&](const std::string& line) {
        return std::all_of(parts.begin(), parts.end(),
                           [&](const std::string& part) { return line.find(part) != std::string::npos; });
      });
    });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_added;
  std::vector<std::string> m_lines;  // under m_lock
};

// Alice signs in with her stream logged into StreamWatch::Alice().
class ColloqStreamTest : public ColloqServerTest {
 protected:
  MessraSession::Options SessionOptions() override {
    MessraSession::Options options = ColloqServerTest::SessionOptions();
    options.debugSink = [](const std::string& line) { StreamWatch::Alice().Add(line); };
    return options;
  }
  void SetUp() override {
    StreamWatch::Alice().Clear();
    IMMain::Instance().SetServerDebugByIMMain(true);
    ColloqServerTest::SetUp();
  }
  void TearDown() override {
    ColloqServerTest::TearDown();
    IMMain::Instance().SetServerDebugByIMMain(false);
  }
};

// With an empty store, the window's history comes from the server's archive.
// What comes live before that answer (sent by the user, said by the friend)
// is in the answer too: it shows once, below the history. A message with the
// same words as another is a message of its own.
TEST_F(ColloqStreamTest, AMessageBeforeTheArchiveAnswerShowsOnceBelowTheHistory) {
  struct Case {
    const char* name;
    const char* shot;
    std::u16string before;             // bob's, in the archive before the window opens
    std::vector<std::u16string> sent;  // alice's, while the history is asked for
    std::vector<std::u16string> said;  // bob's, meanwhile
  };
  const Case cases[] = {
      {"sent", "friend-chat-archive-sent.png", u"[sent] before", {u"[sent] mine"}, {}},
      {"said", "friend-chat-archive-said.png", u"[said] before", {}, {u"[said] his"}},
      {"both", "friend-chat-archive-both.png", u"[both] before", {u"[both] mine"}, {u"[both] his"}},
      {"same words", "friend-chat-archive-same.png", u"[same] words", {u"[same] words"}, {u"[same] words"}},
  };
  int store = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNotificationAlert::Instance().Clear();
    BobSays(c.before);
    ASSERT_TRUE(WaitFor([] { return CNotificationAlert::Instance().GetMsgCount(ALERT_FRIEND_MSG, kBob) == 1; }));
    // A computer whose store is empty: the history comes from the archive.
    CMessageDB::Instance().Close();
    const QString file = m_dir.filePath(QString("empty-%1.db").arg(++store));
    ASSERT_TRUE(CMessageDB::Instance().Load(file.toStdU16String(), kAlice, false));
    CNotificationAlert::Instance().Clear();
    StreamWatch::Alice().Clear();

    // Until the queue is served, the store's answer waits, and the archive is
    // asked only after all that follows.
    CChatDlg* dlg = CChatDlgMap::Instance().OpenUserChatDlg(kBob);
    ASSERT_NE(dlg, nullptr);
    std::vector<std::u16string> order{c.before};
    for (const std::u16string& text : c.sent) {
      ASSERT_TRUE(Type(dlg, text));
      order.push_back(text);
    }
    for (const std::u16string& text : c.said) {
      BobSays(text);
      ASSERT_TRUE(StreamWatch::Alice().WaitFor({"RECV", "<body>" + CodeConversion::w2utf8(text) + "</body>"}));
      order.push_back(text);
    }
    std::map<std::u16string, std::size_t> times;
    for (const std::u16string& text : order) ++times[text];
    auto count = [](const std::u16string& shown, const std::u16string& text) {
      std::size_t n = 0;
      for (std::size_t at = shown.find(text); at != std::u16string::npos; at = shown.find(text, at + text.size())) ++n;
      return n;
    };
    // Once every message has shown, all that the window was waiting for has come.
    ASSERT_TRUE(WaitFor([&] {
      const std::u16string shown = Text(dlg->GetHistory());
      return std::all_of(times.begin(), times.end(), [&](const auto& t) { return count(shown, t.first) >= t.second; });
    }));
    const std::u16string shown = Text(dlg->GetHistory());
    for (const auto& [text, n] : times) EXPECT_EQ(count(shown, text), n) << CodeConversion::w2utf8(text);
    std::size_t from = 0;
    for (const std::u16string& text : order) {
      const std::size_t at = shown.find(text, from);
      ASSERT_NE(at, std::u16string::npos) << CodeConversion::w2utf8(text) << " not below the one before";
      from = at + text.size();
    }
    EXPECT_TRUE(Shot(dlg->GetHWND(), c.shot));
    CChatDlgMap::Instance().CloseAllChatDlg();
    ASSERT_TRUE(WaitFor([] { return !CChatDlgMap::Instance().IsChatDlgOpen(CHAT_FRIEND, kBob); }, 5000));
  }
}

}  // namespace
