// The head chooser applying through the real IM library on the private
// server: own head, group and faction group by mode, the recent heads kept
// on the server, and a crop uploaded once and then applied by its address.

#include "dialogs/ChooseUserHeadDlg.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "MessraTestEnv.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CommonDlgMgr.h"
#include "messra/IMMain.h"
#include "messra/IMSysCfgMgr.h"
#include "setvara/ImageDB.h"
#include "setvara/TVPathMgr.h"
#include "uikit/WinUser.h"
#include "utilon/KeyUidDB.h"

using namespace DuiLib;

namespace {

constexpr std::uint32_t kHana = 11001;
// Has to match the group id in the world description below.
constexpr std::uint32_t kGroup = 21001;

// Keeps events in order of arrival so that a test can count them, find the newest of a kind, or
// look at those after a remembered position.
class Recorder : public IMEventListener {
 public:
  void OnIMEvent(unsigned long event, unsigned int p1, long, const ProtoValue& data) override {
    events.push_back({event, p1, data});
  }
  int Count(unsigned long id) const {
    int n = 0;
    for (const auto& e : events) n += e.id == id ? 1 : 0;
    return n;
  }
  // Searches from the newest event backwards. The pointer leads into the vector, and a further
  // event may move its storage, so the caller has to take what it needs before more events come
  // in.
  const ProtoValue* Last(unsigned long id) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->id == id) return &it->data;
    return nullptr;
  }
  struct Event {
    unsigned long id;
    unsigned int p1;
    ProtoValue data;
  };
  std::vector<Event> events;
};

class ChooserServerTest : public ::testing::Test {
 public:
  // One server serves the whole suite, so changes a test makes to the account's head or settings
  // are still there for the next test. The starting values matter: icon 257 and the setting
  // "258;;259" are what the first test expects to see.
  static void SetUpTestSuite() {
    initializeMainThread();
    s_server = new messra_server::MessraServer(messra_server::ServerOptions{});
    messratest::StartWorld(*s_server, R"({
      "accounts": [
        {"account": "hana", "password": "hana-pw", "uid": 11001, "nick": "Hana", "icon": 257,
         "settings": {"264": "258;;259"}},
        {"account": "ivo", "password": "ivo-pw", "uid": 11002, "nick": "Ivo"}
      ],
      "groups": [{"id": 21001, "owner": "hana", "name": "Painters", "icon": 256,
                  "members": [{"account": "ivo", "role": 1}]}],
      "factions": [{"id": 41001, "game": 1, "server": 2, "faction": 3, "server_name": "S2", "name": "Herons",
                    "icon": 0, "roles": [{"role_id": 910001, "role_name": "Hana", "title": "Chief",
                                          "account": "hana", "owner": true}]}]
    })");
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    CCommonDlgMgr::Instance().TablesForTesting() = CCommonDlgMgr::Tables{};
    MessraSession::Options options;
    options.caFile = s_server->caFile();
    // The session needs the server's CA file before a test logs in.
    MessraSession::Default().SetOptions(options);
    // Both local databases live in the test's own temporary directory, so neither remembers an
    // address or a key from an earlier test.
    ASSERT_TRUE(CKeyUidDB::Instance().Load(m_dir.filePath("keyuid.db").toStdU16String()));
    ASSERT_TRUE(CImageDB::Instance().Load(m_dir.filePath("image.db").toStdU16String()));
    // The library holds a plain pointer to a member of the fixture, so TearDown has to take it
    // back before the fixture goes away.
    IMMain::Instance().AddListener(&events);
  }
  void TearDown() override {
    // Fetched from the table while the table still holds it; the reset at the end would lose the
    // window.
    if (CChooseUserHeadDlg* d = CCommonDlgMgr::Instance().TablesForTesting().pChooseUserHeadDlg)
      DestroyWindow(d->GetHWND());
    dialogstest::WaitFor([] { return true; }, 50);
    IMMain::Instance().RemoveListener(&events);
    // A test that failed before its login has no connection to close. The databases are closed
    // after the wait, once the client has disconnected.
    if (CIMDataMgr::Instance().m_bConnected) {
      IMMain::Instance().Logout(3);
      messratest::WaitUntil([] { return !CIMDataMgr::Instance().m_bConnected; }, 5000);
    }
    CKeyUidDB::Instance().Close();
    CImageDB::Instance().Close();
    CCommonDlgMgr::Instance().TablesForTesting() = CCommonDlgMgr::Tables{};
  }
  std::u16string Save(const QImage& image, const char* name) {
    const QString path = m_dir.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path.toStdU16String();
  }
  // Clicks the grid's icon with this id, as the user would.
  static void PickIcon(CChooseUserHeadDlg* d, int id) {
    auto* grid = static_cast<CContainerUI*>(d->GetPaintManager().FindControl(u"vlt_system_head"));
    for (int r = 0; r < grid->GetCount(); ++r) {
      auto* row = static_cast<CContainerUI*>(grid->GetItemAt(r));
      for (int c = 0; c < row->GetCount(); ++c) {
        CControlUI* option = static_cast<CContainerUI*>(row->GetItemAt(c))->GetItemAt(0);
        // The tag on a cell's first child is the icon id, so the search goes by id and does not
        // depend on the row length of the current kind.
        if (static_cast<int>(option->GetTag()) != id) continue;
        TNotifyUI click;
        click.sType = u"click";
        click.pSender = option;
        d->Notify(click);
        return;
      }
    }
    // Not fatal, so the calling test goes on and its next expectation shows the effect as well.
    ADD_FAILURE() << "no icon " << id;
  }

  static inline messra_server::MessraServer* s_server = nullptr;
  Recorder events;

 private:
  QTemporaryDir m_dir;
};

TEST_F(ChooserServerTest, ApplyByKindAndModeReachesTheServer) {
  // The login takes the password's digest, made by the same function the server's world offers,
  // not the password itself.
  ASSERT_TRUE(IMMain::Instance().LoginMd5(messratest::W(s_server->url()), 1, u"hana",
                                          messratest::W(messra_server::World::Digest("hana-pw")), 0, u""));
  CIMDataMgr& data = CIMDataMgr::Instance();
  // Self, group and faction data may arrive at different times. All of them are awaited, since
  // reading the first faction group below needs a list that is not empty.
  ASSERT_TRUE(messratest::WaitUntil([&] {
    return data.m_bOnline && data.GetSelfInfo() && data.GetGroupInfo(kGroup) && !data.FacGroups().empty();
  }));
  // The client knows a faction group by a local id, not by the 41001 of the world description. The
  // key database must be able to resolve that id, which the next line makes sure of.
  const std::uint32_t faction = data.FacGroups().begin()->first;
  ASSERT_NE(CKeyUidDB::Instance().GetDataByLocalId(faction), nullptr);

  // Own head: the recent heads come from the server's setting.
  CChooseUserHeadDlg* d = CCommonDlgMgr::Instance().ShowChooseUserHeadDlg(CChooseUserHeadDlg::kSelf, 0, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetIconId(), 257);
  // From "258;;259" the last entry is the most recent, the middle one is empty and 258 is the
  // oldest.
  EXPECT_EQ(d->GetRecent(1), u"259");
  EXPECT_EQ(d->GetRecent(2), u"");
  EXPECT_EQ(d->GetRecent(3), u"258");

  // The same icon again sends nothing and keeps the recent heads.
  PickIcon(d, 257);
  // The picked icon equals the current 257. If it counted as a change, 257 would enter the recent
  // heads while still being in use.
  EXPECT_EQ(d->Apply(), 0);
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetStringValue(264), u"258;;259");

  // Another icon: sent, and the old head becomes the most recent.
  PickIcon(d, 260);
  EXPECT_EQ(d->Apply(), 1);
  EXPECT_TRUE(messratest::WaitUntil([&] { return data.GetSelfInfo()->ui16IconId == 260; }));
  // The oldest entry drops out, the others move up and the replaced head is appended: "258;;259"
  // loses 258, keeps the empty entry and 259, and gains 257.
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetStringValue(264), u";259;257");
  EXPECT_EQ(d->GetRecent(1), u"257");
  EXPECT_EQ(d->GetRecent(2), u"259");
  EXPECT_EQ(d->GetRecent(3), u"");
  EXPECT_FALSE(d->GetPaintManager().FindControl(u"btn_apply")->IsEnabled());

  // A group: the icon is sent; the shown head (mode 2) sends nothing.
  ASSERT_EQ(CCommonDlgMgr::Instance().ShowChooseUserHeadDlg(CChooseUserHeadDlg::kGroup, kGroup, nullptr), d);
  EXPECT_EQ(d->GetIconId(), 256);
  EXPECT_EQ(d->GetMode(), CChooseUserHeadDlg::kModeShown);
  // No icon has been picked since the switch to the group, so the mode is still the shown one and
  // nothing is sent.
  EXPECT_EQ(d->Apply(), 0);
  PickIcon(d, 263);
  EXPECT_EQ(d->Apply(), 1);
  // A return of 1 means that the request went out; the new icon shows in the client's data after
  // the server has answered.
  EXPECT_TRUE(messratest::WaitUntil([&] { return data.GetGroupInfo(kGroup)->ui16IconId == 263; }));
  EXPECT_EQ(CIMSysCfgMgr::Instance().GetStringValue(264), u";259;257") << "only the own head is remembered";

  // A faction group: the request names the faction's game, server and faction.
  ASSERT_EQ(CCommonDlgMgr::Instance().ShowChooseUserHeadDlg(CChooseUserHeadDlg::kFaction, faction, nullptr), d);
  EXPECT_EQ(d->GetOwnerId(), faction);
  // Remembers how many events there are, so the loop below looks at later ones and an earlier
  // failure cannot pass for the answer.
  const std::size_t before = events.events.size();
  PickIcon(d, 258);
  EXPECT_EQ(d->Apply(), 1);
  // The server answers either way: changed, or refused for a leader that
  // is not the room's owner.
  EXPECT_TRUE(messratest::WaitUntil([&] {
    for (std::size_t i = before; i < events.events.size(); ++i)
      if (events.events[i].id == IMEVT_FACTION_GROUP_INFO_CHANGED || events.events[i].id == IMEVT_OPERATION_FAILED)
        return true;
    return false;
  }));
}

TEST_F(ChooserServerTest, ACropIsUploadedOnceThenAppliedByItsAddress) {
  ASSERT_TRUE(IMMain::Instance().LoginMd5(messratest::W(s_server->url()), 1, u"hana",
                                          messratest::W(messra_server::World::Digest("hana-pw")), 0, u""));
  CIMDataMgr& data = CIMDataMgr::Instance();
  // Group data is not awaited here, since this test touches the own head alone.
  ASSERT_TRUE(messratest::WaitUntil([&] { return data.m_bOnline && data.GetSelfInfo(); }));
  QImage photo(300, 200, QImage::Format_RGB32);
  photo.fill(QColor(0x3C, 0x8D, 0x40));
  {
    // The block ends the painter before the photo is saved.
    QPainter p(&photo);
    p.fillRect(100, 50, 100, 100, QColor(0xFF, 0xC8, 0x3C));
  }
  const std::u16string path = Save(photo, "garden.png");
  CChooseUserHeadDlg* d = CCommonDlgMgr::Instance().ShowChooseUserHeadDlg(CChooseUserHeadDlg::kSelf, 0, nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(dialogstest::PostClick(d->GetHWND(), u"opt_user_define_head"));
  ASSERT_TRUE(dialogstest::WaitFor([&] { return d->GetPaintManager().FindControl(u"vlt_user_define_head")->IsVisible(); }));
  dialogstest::ScriptedFileDialogs dialogs;
  // Queued first, because ShowUserEditScene asks for the file at once.
  dialogs.Queue(path);
  ASSERT_TRUE(d->ShowUserEditScene());

  // Unknown: uploaded, nothing applied yet.
  EXPECT_EQ(d->Apply(), 0);
  ASSERT_TRUE(messratest::WaitUntil([&] { return events.Count(IMEVT_UPLOAD_IMG_RESULT) == 1; }));
  const ProtoValue* uploaded = events.Last(IMEVT_UPLOAD_IMG_RESULT);
  ASSERT_NE(uploaded, nullptr);
  // Copied into a string of its own, as the event it comes from may move when more events are
  // recorded.
  const std::u16string url = (*uploaded)[u"strUrl"].string();
  ASSERT_FALSE(url.empty());
  EXPECT_EQ((*uploaded)[u"calltype"].integer(), 2);
  // The client records the upload under the file's name, as for any picture.
  const std::u16string folder = CTVPathMgr::Instance().GetUserHeadPath();
  const QStringList files = QDir(QString::fromStdU16String(folder)).entryList(QStringList{"*.png"}, QDir::Files);
  // The single file name is the key for the next step, so an earlier crop in this folder would
  // make the choice unclear.
  ASSERT_EQ(files.size(), 1);
  // The test links file name and address itself. Without this entry the second Apply would not
  // find the address and would upload the crop again.
  ASSERT_TRUE(CImageDB::Instance().SetUrl(files[0].toStdU16String(), url, 0, 0));

  // The same crop again: the same file, applied by its address, no upload.
  EXPECT_EQ(d->Apply(), 1);
  EXPECT_TRUE(messratest::WaitUntil([&] { return data.GetSelfInfo()->strIconFile == url; }));
  // Still one upload result, counted after the server has taken over the address.
  EXPECT_EQ(events.Count(IMEVT_UPLOAD_IMG_RESULT), 1);
  EXPECT_EQ(QDir(QString::fromStdU16String(folder)).entryList(QStringList{"*.png"}, QDir::Files), files);
  // This folder is outside the temporary directory and would otherwise keep the crop for later
  // tests that count its files.
  QDir(QString::fromStdU16String(folder)).removeRecursively();
}

}  // namespace
