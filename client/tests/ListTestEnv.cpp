/*
 * Prepares the process once for the client tests and gives them shared helpers. Before the first
 * test, a global environment creates the Qt application, points the data path at a temporary
 * directory and loads the skin path, pinyin table and game list. ListPanel builds a small panel
 * holding an expand list, which tests fill, lay out and render to a picture. The seeding functions
 * write directly into the CIMDataMgr singleton, so a test calls ResetData first to drop earlier
 * users. Pump waits for a condition while delivering messages.
 */
#include "ListTestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "KitTestSupport.h"
#include "UI/MainDlg.h"
#include "setvara/ConfigDB.h"
#include "uikit/WinUser.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "runtime/MainThread.h"
#include "setvara/TVPathMgr.h"
#include "uikit/DialogBuilder.h"
#include "utilon/GameInfoMgr.h"
#include "utilon/PinyinMap.h"

using namespace DuiLib;

namespace clienttest {

namespace {

// ListPanel's constructor finds the layout by the name "panel" and adds the list to it, so the
// name must stay.
const char16_t kPanel[] = uR"(<Window size="280,600">
  <Font id="0" name="Noto Sans CJK SC" size="12" default="true"/>
  <Font id="6" name="Noto Sans CJK SC" size="13"/>
  <Font id="8" name="Noto Sans CJK SC" size="14" bold="true"/>
  <VerticalLayout name="panel" bkcolor="#FFFFFFFF"/>
</Window>)";

class ClientEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps references to argc and argv, so they are static and outlive this call.
    static int argc = 1;
    static char name[] = "client_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    initializeMainThread();
    ASSERT_TRUE(m_data.isValid());
    CTVPathMgr::Instance().SetCommonAppDataPathForTesting(m_data.path().toStdU16String());
    CPaintManagerUI::SetResourcePath(platform::Utf8ToWide(PARLIX_SKIN).c_str());
    ASSERT_TRUE(CPinyinMap::Instance().LoadU8(platform::Utf8ToWide(std::string(PARLIX_SKIN) + "/data/pinyin.txt")));
    ASSERT_TRUE(GameInfoMgr::Instance().LoadU8(platform::Utf8ToWide(PARLIX_GAMES)));
  }

 private:
  QTemporaryDir m_data;
};

// Initialised before main, so the environment is registered before the tests run; googletest owns
// and deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ClientEnvironment);

}  // namespace

ListPanel::ListPanel(int width, int height) : m_width(width), m_height(height) {
  CDialogBuilder builder;
  CControlUI* root = builder.CreateFromText(kPanel, nullptr, &m_pm);
  EXPECT_NE(root, nullptr);
  m_pm.AttachDialog(root);
  auto* panel = static_cast<CContainerUI*>(m_pm.FindControl(u"panel")->GetInterface(u"Container"));
  m_list = new CExpandListUI;
  m_list->SetName(u"lst_friend");
  m_list->SetDisabledItemBkColor(0xFFFFFFFF);
  panel->Add(m_list);
  m_pm.SetClientSizeForTesting(SIZE{width, height});
  m_pm.UpdateLayout();
}

ListPanel::~ListPanel() = default;

void ListPanel::Layout() { m_pm.UpdateLayout(); }

QImage ListPanel::Shot(const char* file) {
  QImage img = kittest::Render(m_pm, m_width, m_height);
  QDir().mkpath(PARLIX_SHOTS);
  const std::string path = std::string(PARLIX_SHOTS) + "/" + file;
  img.save(QString::fromStdString(path));
  EXPECT_TRUE(PictureWrittenAndNotBlank(path)) << file;
  return img;
}

// Looks for one pixel that differs from the top-left one; a missing or unreadable file and a
// single-colour picture both give false.
bool PictureWrittenAndNotBlank(const std::string& path) {
  const QImage img(QString::fromStdString(path));
  if (img.isNull()) return false;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != img.pixel(0, 0)) return true;
  return false;
}

void SeedCategory(std::uint32_t id, const char16_t* name) {
  friend_type_info& type = CIMDataMgr::Instance().UpsertFriendType(id);
  type.ui32FgId = id;
  type.strName = name;
}

user_info& SeedFriend(const UserSeed& seed) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  // Creates the category only when it is absent, so a name seeded earlier is kept.
  if (!data.GetFriendTypeInfo(seed.category)) SeedCategory(seed.category, u"Friends");
  user_info& user = data.UpsertUser(seed.uid);
  user.ui32Uid = seed.uid;
  user.strNick = seed.nick;
  user.ui8State = seed.state;
  user.ui16Flag = seed.flag;
  user.ui32FgId = seed.category;
  user.strSign = seed.sign;
  user.SetOnlineGame(seed.gameId, ProtoValue(ProtoValue::ObjectType));  // as the IM library keeps it
  user.ui8Device = seed.device;
  // Spreads icons over 1 to 8: uid 501 leaves 5, giving icon 6.
  user.ui16IconId = static_cast<std::uint16_t>(seed.uid % 8 + 1);
  data.SetFriend(seed.uid, true);
  return user;
}

void ResetData(std::uint32_t selfUid) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  data.ClearAllData();
  data.m_ui32SelfUid = selfUid;
}

ScratchStores::ScratchStores() {
  EXPECT_TRUE(m_dir.isValid());
  EXPECT_TRUE(g_GlobalConfigDB.Load(GlobalPath()));
  EXPECT_TRUE(g_UserConfigDB.Load(m_dir.filePath("user.db").toStdU16String()));
}

ScratchStores::~ScratchStores() {
  g_GlobalConfigDB.Close();
  g_UserConfigDB.Close();
}

void CloseMainWindow(MainDlg& dlg) {
  if (dlg.GetHWND()) {
    dlg.ShutDown();
    DestroyWindow(dlg.GetHWND());
  }
  // Stops once nothing is pending, and after ten rounds at the latest, so messages that keep
  // posting others cannot hang the test.
  for (int i = 0; i < 10 && platform::DispatchPendingMessages(); ++i) {
  }
}

bool Pump(const std::function<bool()>& cond, int timeoutMs) {
  return kittest::WaitFor(
      [&] {
        // Dispatching comes before the check, so the condition sees the effects of messages
        // already queued.
        platform::DispatchPendingMessages();
        return cond();
      },
      timeoutMs);
}

}  // namespace clienttest
