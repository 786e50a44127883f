// The IM client's state in the main window's account area: who is signed in,
// status, head picture, nick, friends online, unread messages and friends
// playing each game; the two feature tips offered once per version; the
// own tray icon while no signed-in IM client runs.

#include "ConfigWnd.h"
#include "IMAgent.h"
#include "LudorixLog.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "PreferenceSettings.h"
#include "TipWindows.h"
#include "fundra/VKMap.h"
#include "platform/Format.h"
#include "runtime/CodeConversion.h"
#include "runtime/ProtoValue.h"
#include "uikit/ButtonUI.h"
#include "uikit/LabelUI.h"
#include "uikit/WinUser.h"
#include "utilon/WindowUtils.h"

using namespace DuiLib;

namespace {

constexpr char16_t kSettingHotkeyFriends[] = u"770";
constexpr char16_t kSettingTipVersion[] = u"516";
// The version up to which the feature tips are offered.
constexpr char16_t kTipsVersion[] = u"0.3.4";

constexpr char16_t kHeadNormal[] = u"file='user_head000.png' file='%s' roundcorner='3,3' dest='6,6,44,44'";
constexpr char16_t kHeadHot[] = u"file='user_head001.png' file='%s' roundcorner='3,3' dest='6,6,44,44'";
constexpr char16_t kHeadNormalGray[] =
    u"file='user_head000.png' file='%s' roundcorner='3,3' dest='6,6,44,44' gray='true'";
constexpr char16_t kHeadHotGray[] = u"file='user_head001.png' file='%s' roundcorner='3,3' dest='6,6,44,44' ";
constexpr char16_t kStatusImage[] = u"file='%s' dest='0,0,16,16'";

// The first tip points at the start button, the second at the main menu.
constexpr POINT kRunTipOffset{10, -107};
constexpr SIZE kRunTipSize{460, 114};
constexpr POINT kMenuTipOffset{-150, 20};
constexpr SIZE kMenuTipSize{219, 77};
constexpr int kMenuTipDelayMs = 10000;
constexpr DWORD kTipStyle = 0x80000000;  // WS_POPUP

struct StatusLook {
  const char16_t* image;
  const char16_t* text;
};

StatusLook LookOfStatus(unsigned int status) {
  switch (status) {
    case 1: return {u"loginstatusimage/status_online.png", u"在线"};
    case 2: return {u"loginstatusimage/status_leave.png", u"离开"};
    case 3: return {u"loginstatusimage/status_busy.png", u"忙碌"};
    case 5: return {u"loginstatusimage/status_hide.png", u"隐身"};
    default: return {u"loginstatusimage/status_online.png", u"离线模式"};
  }
}

// The head path goes into an image description: a quote in it would end the
// file name and let the rest be read as attributes.
bool UsableHeadPath(const std::u16string& path) {
  return !path.empty() && path.find(u'\'') == std::u16string::npos;
}

// The IM client's system settings as it last published them; null when
// there are none or they cannot be read. While the section is held
// elsewhere, the settings read last (the user's hot keys, not the defaults).
ProtoValue ReadSysConfig() {
  static ProtoValue last;  // user-interface thread only
  std::string bytes;
  ProtoValue config;
  const CIMAgent::SysCfgRead read = CIMAgent::Instance().ReadSYSCfgValue(bytes);
  if (read == CIMAgent::SysCfgRead::kBusy) return last;
  if (read != CIMAgent::SysCfgRead::kRead || !ProtoValue::Deserialize(config, bytes)) config = ProtoValue();
  last = config;
  return config;
}

unsigned int FriendListHotkey(const ProtoValue& config) {
  const ProtoValue& value =
      config.type() == ProtoValue::ObjectType ? config[kSettingHotkeyFriends] : ProtoValue::null;
  return value.isInt() ? static_cast<unsigned int>(value)
                       : CVKMap::CalculateHotkey(true, true, false, 0x42, true);  // Ctrl+Shift+B
}

// The settings window goes when it shows the IM client's pages, which need
// a signed-in user; without them it stays: the watchdog reports a signed-out
// user every second while no IM client runs, and the window's own pages work
// without one.
void CloseSettingsWithIMPages() {
  ConfigWnd* settings = ConfigWnd::Current();
  if (!settings) return;
  CControlUI* option = settings->PaintManager().FindControl(u"op_im_msg_config");
  if (option && option->IsVisible()) settings->Close(0);
}

}  // namespace

void MainFrame::OnLoginCompleted(int code, int type) {
  LDX_LOG(ludorix::kLogInfo, u"OnLoginCompleted code:%d type:%d", code, type);
  MainApp::Instance().imStarted = false;
  CIMAgent& agent = CIMAgent::Instance();
  IMUserInfo& user = agent.User();
  if (type == 0) {
    user.status = 1;
    if (!user.account.empty()) PreferenceSettings::Instance().SaveLastAccount(user.account);
    agent.watching = true;
  } else if (type == 2) {
    user.status = 0;
    agent.watching = true;
  } else {
    user.status = 0;
    ShowLoggedOutView();
  }
  if (m_hlMoreGame && m_hlMoreGame->IsVisible()) {
    if (CControlUI* more = Find(u"btn_more_game")) m_PaintManager.SendNotify(more, u"click");
  }
  OnIMInfoChanged();
}

void MainFrame::ShowSignedInControls() {
  ShowControl(u"btn_offline", false);
  ShowControl(u"btn_login", false);
  ShowControl(u"btn_status", true);
  ShowControl(u"btn_users", true);
}

void MainFrame::SetNameAndFriends(const IMUserInfo& user, unsigned int onlineFriends, const std::u16string& hotkey) {
  if (CControlUI* name = Find(u"lb_logo_name")) name->SetText((user.nick.empty() ? user.account : user.nick).c_str());
  if (CControlUI* users = Find(u"btn_users")) {
    users->SetToolTip(platform::FormatW(u"%d个好友在线\n好友列表：快捷键 %s", onlineFriends, hotkey.c_str()).c_str());
    users->SetText(platform::FormatW(u"%d", onlineFriends).c_str());
  }
}

void MainFrame::SetHeadImages(const std::u16string& normal, const std::u16string& hot) {
  if (auto* logo = static_cast<CButtonUI*>(Find(u"btn_logo"))) {
    logo->SetNormalImage(normal.c_str());
    logo->SetHotImage(hot.c_str());
  }
}

void MainFrame::OnIMInfoChanged() {
  CIMAgent& agent = CIMAgent::Instance();
  IMUserInfo& user = agent.User();
  LDX_TRACE(ludorix::kLogInfo, u"OnIMInfoChanged uid:%d state:%d icon:%s count:%d nick:%s", static_cast<int>(user.uid),
            static_cast<int>(user.status), user.headPath.c_str(), static_cast<int>(user.onlineFriendCount),
            user.nick.c_str());

  const bool internal = agent.IsInternalAccount();
  if (internal != agent.lastInternalAccount) {
    agent.lastInternalAccount = internal;
    LDX_FILE_LOG(ludorix::kLogInfo, u"m_bOldPrivateOnline %d", internal ? 1 : 0);
    ClearGameLists();
    BuildAllGameInfo();
    SelectRememberedGame();
  }

  const std::u16string hotkey = CVKMap::HotKeyString(FriendListHotkey(ReadSysConfig()));
  if (CControlUI* logo = Find(u"btn_logo"))
    logo->SetToolTip(platform::FormatW(u"打开好友列表：快捷键 %s", hotkey.c_str()).c_str());

  if (user.status != 0) {
    ShowSignedInControls();
    SetNameAndFriends(user, user.onlineFriendCount, hotkey);
    const StatusLook look = LookOfStatus(user.status);
    if (CControlUI* status = Find(u"btn_status")) {
      status->SetBkImage(platform::FormatW(kStatusImage, look.image).c_str());
      status->SetText(look.text);
    }
    const std::u16string head = UsableHeadPath(user.headPath) ? user.headPath : std::u16string();
    SetHeadImages(platform::FormatW(kHeadNormal, head.c_str()), platform::FormatW(kHeadHot, head.c_str()));
    const bool unread = user.unreadCount > 0;
    const std::u16string unreadTip = platform::FormatW(u"%d条未读消息", static_cast<int>(user.unreadCount));
    for (const char16_t* name : {u"ip_unread", u"btn_unread"}) {
      ShowControl(name, unread);
      if (CControlUI* control = Find(name); control && unread) control->SetToolTip(unreadTip.c_str());
    }
  } else {
    CloseSettingsWithIMPages();
    user.onlineFriendCount = 0;
    if (!agent.watching) {
      ShowLoggedOutView();
    } else {
      ShowSignedInControls();
      SetNameAndFriends(user, 0, hotkey);
      if (UsableHeadPath(user.headPath))
        SetHeadImages(platform::FormatW(kHeadNormalGray, user.headPath.c_str()),
                      platform::FormatW(kHeadHotGray, user.headPath.c_str()));
      else
        SetHeadImages(u"file='user_head000.png' roundcorner='3,3'", u"file='user_head001.png' roundcorner='3,3'");
      if (CControlUI* status = Find(u"btn_status")) {
        status->SetBkImage(platform::FormatW(kStatusImage, u"loginstatusimage/status_offline.png").c_str());
        status->SetText(u"断线");
      }
      CloseSettingsWithIMPages();
    }
  }
  ShowFriendsPlaying(user);
}

void MainFrame::ShowFriendsPlaying(const IMUserInfo& user) {
  ProtoValue played;
  if (ProtoValue::Deserialize(played, user.playedFriendNum) && played.type() == ProtoValue::ObjectType) {
    for (auto it = played.begin(); it != played.end(); ++it)
      SetFriendsPlayingLabel(CodeConversion::t2i(it.key()), static_cast<int>(*it));
  }
  if (user.status != 0) return;
  std::vector<int> ids;
  for (const auto& game : m_onlineGames)
    if (game->id > 0 && game->id < 1000) ids.push_back(game->id);
  for (int id : ids) SetFriendsPlayingLabel(id, 0);
}

void MainFrame::ShowLoggedOutView() {
  CIMAgent& agent = CIMAgent::Instance();
  agent.watching = false;
  agent.User().headPath.clear();
  ShowControl(u"btn_login", true);
  ShowControl(u"btn_status", false);
  ShowControl(u"btn_users", false);
  if (CControlUI* name = Find(u"lb_logo_name")) name->SetText(u"Mivora");
  ShowControl(u"btn_offline", true);
  SetHeadImages(u"user_head000.png", u"user_head001.png");
  ShowControl(u"ip_unread", false);
  ShowControl(u"btn_unread", false);
  for (const DuiLib::CWindowPtr<CCfgTipWnd>& tip : m_featureTips)
    if (tip) tip->Close(0);
  CloseSettingsWithIMPages();
}

void MainFrame::OnImGetMsgtCfg(bool changed) {
  LDX_FILE_LOG(ludorix::kLogInfo, u"OnImGetMsgtCfg");
  std::string bytes;
  if (CIMAgent::Instance().ReadSYSCfgValue(bytes) == CIMAgent::SysCfgRead::kBusy) {
    // The notice is acted on once the settings can be read; a second notice meanwhile keeps a "changed".
    m_settingsNewsAwaiting = changed || m_settingsNewsAwaiting.value_or(false);
    RetryWhenSettingsReadable();
    return;
  }
  ProtoValue config;
  if (!ProtoValue::Deserialize(config, bytes) || config.type() != ProtoValue::ObjectType) return;
  OnIMInfoChanged();
  if (!changed) return;

  const ProtoValue& offered = config[kSettingTipVersion];
  const std::u16string last = offered.isString() ? offered.string() : std::u16string();
  const std::u16string version = MainApp::Instance().GetVersion();
  ProtoValue update;
  update[kSettingTipVersion] = version;
  std::string changes;
  if (ProtoValue::Serialize(changes, update)) CIMAgent::Instance().ModifySysCfg(changes);
  LDX_LOG(ludorix::kLogInfo, u"OnImGetMsgtCfg lastversion:%s curversion:%s AutoLoginVersion:%s", last.c_str(),
          version.c_str(), kTipsVersion);

  if (CodeConversion::version2ui64(kTipsVersion) > CodeConversion::version2ui64(last)) OfferFeatureTips();
  PositionTipWindows();
}

CCfgTipWnd* MainFrame::CreateFeatureTip(const char16_t* background, int closeX, int closeY, int kind) {
  auto* tip = new CCfgTipWnd(background, closeX, closeY, kind);
  if (tip->Create(m_hWnd, u"", kTipStyle, 0)) return tip;
  delete tip;  // no handle was made, so no final message deleted it
  return nullptr;
}

void MainFrame::OfferFeatureTips() {
  if (!m_featureTips[0]) m_featureTips[0] = CreateFeatureTip(u"cfgtip/bk_1.png", 431, 4, 1);
  m_featureTipsShown = true;
  PreferenceSettings& prefs = PreferenceSettings::Instance();
  if (prefs.LastAccount.empty() && !m_menuTipCreated && !m_menuTipTimed) {
    prefs.LastAccount = CIMAgent::Instance().User().account;
    m_featureTips[1] = CreateFeatureTip(u"cfgtip/bk_2.png", 194, 19, 2);
    m_menuTipCreated = true;
  }
}

void MainFrame::PositionTipWindows() {
  if (!m_btnRun || !m_featureTipsShown) return;
  const bool frameShown = IsWindowVisible(m_hWnd) != FALSE;
  const bool overlay = m_vlFront && m_vlFront->IsVisible();
  auto place = [this](CCfgTipWnd* tip, CControlUI* anchor, POINT offset, SIZE size) {
    const RECT rc = anchor->GetPos();
    POINT at{rc.left, rc.top};
    ClientToScreen(m_hWnd, &at);
    // The start button sits at the frame's right edge: the tip is pulled back
    // inside the frame (its picture's arrow allows for that).
    at = FeatureTipPosition(WindowUtils::GetWindowRect(m_hWnd), WindowUtils::GetMonitorRect(m_hWnd), size,
                            POINT{at.x + offset.x, at.y + offset.y});
    SetWindowPos(tip->GetHWND(), nullptr, at.x, at.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    tip->ShowWindow(true, false);
  };
  if (CCfgTipWnd* tip = m_featureTips[0].Get()) {
    if (m_btnRun->IsVisible() && frameShown && !overlay)
      place(tip, m_btnRun, kRunTipOffset, kRunTipSize);
    else
      tip->ShowWindow(false, false);
  }
  CControlUI* dropdown = Find(u"btn_main_dropdown");
  if (CCfgTipWnd* tip = m_featureTips[1].Get()) {
    if (dropdown && dropdown->IsVisible() && frameShown && !overlay) {
      if (!m_menuTipTimed) {
        m_menuTipTimed = true;
        tip->countdown = kMenuTipDelayMs;
        tip->fading = true;
      }
      place(tip, dropdown, kMenuTipOffset, kMenuTipSize);
    } else {
      tip->ShowWindow(false, false);
    }
  }
}

// The watchdog: shown while no IM client runs.
void MainFrame::ShowTrayIcon(bool offline) {
  m_ownTray = offline;
  if (offline) {
    if (m_tray.IsSupported() && FindWindowA("Progman", "Program Manager") && !m_tray.IsAdded()) m_tray.AddIcon(false);
  } else if (m_tray.IsAdded()) {
    m_tray.RemoveIcon();
  }
}

// A completed login hands the tray to the IM client.
void MainFrame::GiveUpOwnTray() {
  m_ownTray = false;
  if (m_tray.IsAdded()) m_tray.RemoveIcon();
}
