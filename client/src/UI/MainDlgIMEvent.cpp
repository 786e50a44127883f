// The main window as the IM library's listener: every IM event, the alert
// queue's notices and the contact store's answers turned into list rows,
// badges, the tray, the game centre's values and messages, and windows.
#include <algorithm>
#include <set>

#include "App/IMAgent.h"
#include "App/MainApp.h"
#include "App/ParlixLog.h"
#include "UI/FriendElement.h"
#include "UI/GroupElement.h"
#include "UI/HotKeyWnd.h"
#include "UI/RecentContactElement.h"
#include "UI/ListCommon.h"
#include "UI/MainDlg.h"
#include "UI/SystemTray.h"
#include "colloq/ChatDlgMap.h"
#include "colloq/GroupChatDlg.h"
#include "dialogs/AlterSurfaceDlg.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "fundra/VKMap.h"
#include "messra/IMMain.h"
#include "messra/MessageDB.h"
#include "platform/Format.h"
#include "platform/Shell.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "setvara/AppConfig.h"
#include "setvara/CodeDict.h"
#include "setvara/ConfigDB.h"
#include "setvara/SkinConfig.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/OptionUI.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinUser.h"
#include "utilon/CommonUtilsEx.h"
#include "utilon/KeyUidDB.h"
#include "utilon/Md5File.h"
#include "utilon/WindowUtils.h"

using namespace DuiLib;

namespace {

// Keys of the numbered settings read through Settings(). Values are stored under these numbers, so
// changing one would leave the saved value behind.
constexpr unsigned int kSettingBubble = 262;
constexpr unsigned int kSettingSkin = 263;
constexpr unsigned int kSettingViewFlags = 265;
constexpr unsigned int kSettingOwnSkin = 273;
constexpr unsigned int kSettingFontSize = 274;
constexpr unsigned int kSettingTabOrder = 277;
constexpr unsigned int kSettingPushedWeb = 518;
// Row type of the single recommendation summary, used with id 0. It shares the recent list with
// the ALERT_ chat types and comes back from the contact store as ui8Type, so it must differ from
// them and stay the same between runs.
constexpr int kRecommendRow = 20;
constexpr int kTabCount = 6;

std::u16string Text(const ProtoValue& v) { return static_cast<const char16_t*>(v); }
std::uint32_t U32(const ProtoValue& v) { return static_cast<std::uint32_t>(v); }

CIMSysCfgMgr& Settings() { return CIMSysCfgMgr::Instance(); }
CIMDataMgr& Data() { return CIMDataMgr::Instance(); }

// Null is skipped, so callers can pass the m_ui fields unchecked.
void Show(CControlUI* control, bool visible) {
  if (control) control->SetVisible(visible);
}

// "99+" from 100 on.
std::u16string BadgeText(unsigned int count) {
  return count >= 100 ? std::u16string(u"99+") : CodeConversion::i2t(static_cast<int>(count));
}

void Bubble(HWND window, const std::u16string& text) { CBubbleTip::Instance().ShowTips(window, text.c_str()); }

// The one-line form of a message for its recent row.
ProtoValue MessageSummary(const im_message& m) {
  std::u16string summary = m.strJson.empty() ? std::u16string() : GetContentSummary(m.strJson);
  // Plain content serves messages without JSON as well as JSON that gives no summary.
  if (summary.empty()) summary = m.strContent;
  ProtoValue data(ProtoValue::ObjectType);
  data[u"strMsg"] = summary;
  data[u"ui32MsgTime"] = m.ui32MsgTime;
  return data;
}

std::u16string RecommendSummary(const std::u16string& nick, int count) {
  return platform::FormatW(u"%s等%d人你可能认识", nick.c_str(), count);
}

// Outside addresses go to the desktop only as web pages.
void OpenInShell(const std::u16string& url) {
  const std::u16string lower = [&] {
    std::u16string s = url.substr(0, 8);
    for (char16_t& c : s)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
  }();
  const bool web = lower.rfind(u"http://", 0) == 0 || lower.rfind(u"https://", 0) == 0;
  // ShellExecuteW reports success with a value above 32. An address that is not a web page gets 0
  // without starting anything and so takes the same failure path.
  const auto result = web ? reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", url.c_str(), nullptr, nullptr, 1)) : 0;
  if (result <= 32) {
    // The query may carry a login ticket: it stays out of the log.
    const std::u16string shown = url.substr(0, url.find(u'?'));
    PLX_FILE_LOG(BaseLogger::kError, u" %s启动ie err:%d", shown.c_str(), web ? static_cast<int>(GetLastError()) : 0);
  }
}

// The three images of an option tab from its picture stem, with the warning
// mark when asked.
void SetTabImages(COptionUI* tab, const char16_t* stem, bool warn) {
  if (!tab) return;
  // The mark is added to all three images, so the warning does not vanish while the pointer is
  // over the tab or the tab is selected.
  const std::u16string mark = warn ? u" file='main/msg_warn.png' stretch='false' center='true'" : u"";
  const std::u16string normal = platform::FormatW(u"file='main/%s_0.png' stretch='false' center='true'", stem) + mark;
  const std::u16string hot = platform::FormatW(u"file='main/%s_1.png' stretch='false' center='true'", stem) + mark;
  const std::u16string selected =
      platform::FormatW(u"file='main/select_triangle.png' stretch='false' center='true' file='main/%s_2.png' "
                        u"stretch='false' center='true'",
                        stem) +
      mark;
  tab->SetNormalImage(normal.c_str());
  tab->SetHotImage(hot.c_str());
  tab->SetSelectedImage(selected.c_str());
}

}  // namespace

// The main window's entry for library events. Those handled here concern the login, the user's own
// data and friends; the rest are offered to three further handlers in turn.
void MainDlg::OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) {
  // An id for most events. Chat messages carry a record's address in param2 instead, which is why
  // OnMessageEvent is given param2 itself.
  const auto id = static_cast<std::uint32_t>(param2);
  switch (event) {
    case IMEVT_LOGIN_RESULT:
      OnLoginResult(param1, static_cast<int>(param2), data);
      break;
    case IMEVT_SELF_INFO_CHANGED:
      FetchUserHead(Data().m_ui32SelfUid);
      UpdateSelfInfo();
      break;
    case IMEVT_SYS_CONFIG_LOADED:
      OnSysConfig(param1, data);
      break;
    case IMEVT_OPERATION_FAILED:
      if (param1 != 0 && data.has_member(u"strMsg")) Bubble(WindowUtils::GetForegroundWindow(true), Text(data[u"strMsg"]));
      break;
    case IMEVT_USER_DATA_READY:
      OpenMessageDB();
      break;
    case IMEVT_FRIEND_LIST_LOADED:
      CIMAgent::Instance().SetGamePlayedFriendNum();
      RefreshGroupGuide();
      break;
    case IMEVT_CONTACT_DB_READY:
      OpenContactDBs();
      break;
    case IMEVT_CONTACT_DB_RELOAD:
      ReopenContactDB();
      break;
    case IMEVT_FRIEND_TYPE_CHANGED:
      m_friendList.AddCategory(id);
      break;
    case IMEVT_FRIEND_REMOVED:
      m_friendList.RemoveFriend(id);
      m_recentContactList.DeleteContact(CommonUtils::MakeBigInt(1, id));
      UpdateFriendCounts();
      break;
    case IMEVT_USER_INFO_CHANGED:
      OnUserInfoChanged(id);
      break;
    case IMEVT_FRIEND_APPLY_RECEIVED:
      // Keyed by the applicant's uid, so the result and done events below can remove the alert
      // knowing only that uid.
      CNotificationAlert::Instance().AddMsgAlert(ALERT_FRIEND_APPLY, U32(data[u"ui32Uid"]), data);
      break;
    case IMEVT_FRIEND_APPLY_RESULT: {
      const int code = static_cast<int>(data[u"ui8Code"]);
      // Code 5 reads text 104 and code 6 text 103.
      const int text = code == 4 ? 102 : code == 5 ? 104 : code == 6 ? 103 : 0;
      // Codes other than 4, 5 and 6 leave text at 0 and show no box, but the alert is removed for
      // each code. The box is queued, so this event returns without waiting for the user.
      if (text) QueueMsgBox(CodeDict::GetClientString(text), u"Mivora提示", 17);
      CNotificationAlert::Instance().RemoveMsgAlert(ALERT_FRIEND_APPLY, U32(data[u"ui32Uid"]));
      break;
    }
    case IMEVT_FRIEND_APPLY_DONE:
      CNotificationAlert::Instance().RemoveMsgAlert(ALERT_FRIEND_APPLY, U32(data[u"ui32Uid"]));
      break;
    case IMEVT_USER_SKIN_RESULT: {
      const auto skin = static_cast<int>(Data().GetUserIntConfig(id, kSettingSkin, 0));
      const std::u16string key = CodeConversion::i2t(static_cast<int>(id));
      // The skin last applied is remembered per uid in the global store. An unchanged id therefore
      // does not apply the skin again.
      if (skin != g_GlobalConfigDB.GetIntValue(u"SkinId", key, 0)) {
        CSkinConfig::Instance().ApplySkin();
        g_GlobalConfigDB.SetValue(u"SkinId", key, skin);
      }
      break;
    }
    default:
      // The chain stops at the first handler that returns true. A handler must return true for an
      // event it recognises even when there is nothing to do, or the next one would be asked as
      // well.
      OnGroupEvent(event, param1, param2, data) || OnMessageEvent(event, param2) || OnServiceEvent(event, param1, param2, data);
      break;
  }
}

// The user's own changes touch only the self panel. For others, the friend row and the counts
// change only if the uid is in a friend category, while the recent row and the head are refreshed
// for strangers too.
void MainDlg::OnUserInfoChanged(std::uint32_t uid) {
  if (Data().IsSelf(uid)) {
    UpdateSelfInfo();
    return;
  }
  if (const friend_type_info* type = Data().FriendTypeWithIn(uid)) {
    m_friendList.UpdateFriend(type->ui32FgId, uid);
    m_friendList.Sort();
    UpdateFriendCounts();
  }
  m_recentContactList.UpdateContact(uid, ProtoValue(), ALERT_FRIEND_MSG, true, false);
  FetchUserHead(uid);
}

// Where the group id sits depends on the event. Most carry it in param2, but the member events and
// IMEVT_FACTION_GROUP_ADDED carry it in param1; in member events where param2 is used, it names
// the member.
bool MainDlg::OnGroupEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) {
  const auto id = static_cast<std::uint32_t>(param2);
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  switch (event) {
    case IMEVT_TMP_GROUP_CREATED: {
      m_groupList.UpdateGroup(ALERT_TMP_GROUP_MSG, id, ProtoValue());
      m_groupList.SortRows();
      const tmp_group_info* group = Data().GetTmpGroupInfo(id);
      // Only the creator gets the chat window opened at once; other members just see the new row.
      if (group && Data().IsSelf(group->ui32CreatorId)) CChatDlgMap::Instance().OpenTmpGroupChatDlg(id);
      RefreshGroupGuide();
      return true;
    }
    case IMEVT_TMP_GROUP_INFO_CHANGED: {
      m_groupList.UpdateGroup(ALERT_TMP_GROUP_MSG, id, ProtoValue());
      m_groupList.SortRows();
      m_recentContactList.UpdateContact(id, ProtoValue(), ALERT_TMP_GROUP_MSG, true, false);
      const tmp_group_info* group = Data().GetTmpGroupInfo(id);
      // A nonzero receive mode mutes the group's alerts. A group without a record counts as not
      // muted.
      alerts.SetMsgIgnored(ALERT_TMP_GROUP_MSG, id, group && group->ui8RecvMode != 0);
      return true;
    }
    case IMEVT_TMP_GROUP_MEMBER_JOINED:
    case IMEVT_TMP_GROUP_MEMBER_LEFT:
      // UpdateGroup can add a row, so a group the data manager does not count us in must not reach
      // it.
      if (Data().IsTmpGroupMember(param1)) {
        m_groupList.UpdateGroup(ALERT_TMP_GROUP_MSG, param1, ProtoValue());
        m_recentContactList.UpdateContact(param1, ProtoValue(), ALERT_TMP_GROUP_MSG, false, false);
        RefreshGroupGuide();  // the row may be new
      }
      return true;
    case IMEVT_TMP_GROUP_REMOVED:
      CChatDlgMap::Instance().CloseTmpGroupChatDlg(id);
      RemoveGroupEverywhere(ALERT_TMP_GROUP_MSG, id);
      return true;
    case IMEVT_GROUP_INFO_CHANGED:
      m_groupList.UpdateGroup(ALERT_GROUP_MSG, id, ProtoValue());
      m_groupList.SortRows();
      m_recentContactList.UpdateContact(id, ProtoValue(), ALERT_GROUP_MSG, false, false);
      if (U32(data[u"ui32Flag"]) == 2) {
        if (CGroupChatDlg* chat = CChatDlgMap::Instance().CreateGroupChatDlg(id)) {
          // The chat window is created but kept hidden, and its handle is announced through an
          // event whose param2 carries it.
          chat->ShowWindow(false, true);
          IMMain::Instance().IMEventProcess(IMEVT_GROUP_CHAT_DLG_CREATED, 0,
                                            static_cast<long>(reinterpret_cast<std::uintptr_t>(chat->GetHWND())),
                                            ProtoValue());
        }
      }
      FetchGroupHead(id);
      RefreshGroupGuide();
      return true;
    case IMEVT_GROUP_MEMBER_CHANGED:
      // Other people's changes in a group do not alter its row here. When the member is the user,
      // the rows are refreshed and the mute state is taken from the user's own member record.
      if (Data().IsSelf(id)) {
        m_groupList.UpdateGroup(ALERT_GROUP_MSG, param1, ProtoValue());
        m_recentContactList.UpdateContact(param1, ProtoValue(), ALERT_GROUP_MSG, false, false);
        if (const group_member_info* me = Data().GetGroupMemberInfo(param1, id))
          alerts.SetMsgIgnored(ALERT_GROUP_MSG, param1, me->ui8RecvMode != 0);
      }
      return true;
    case IMEVT_GROUP_REMOVED:
      CChatDlgMap::Instance().CloseGroupChatDlg(id);
      RemoveGroupEverywhere(ALERT_GROUP_MSG, id);
      return true;
    case IMEVT_GROUP_APPLY: {
      const std::uint32_t group = U32(data[u"ui32GrpId"]);
      // The key pairs the group with a person: the applicant for a request, the inviting admin for
      // an invitation. Two applicants to one group thus have separate alerts, and handling one
      // leaves the other.
      if (param1 == GROUP_APPLY_REQUEST)
        alerts.AddMsgAlert(ALERT_GROUP_APPLY, CommonUtils::MakeBigInt(group, U32(data[u"ui32Uid"])), data);
      else if (param1 == GROUP_APPLY_INVITE)
        alerts.AddMsgAlert(ALERT_GROUP_APPLY, CommonUtils::MakeBigInt(group, U32(data[u"ui32AdminUid"])), data);
      else if (param1 == GROUP_APPLY_HANDLED)
        alerts.RemoveMsgAlert(ALERT_GROUP_APPLY, CommonUtils::MakeBigInt(group, U32(data[u"ui32ApplyUid"])));
      return true;
    }
    case IMEVT_FACTION_GROUP_REMOVED:
      CChatDlgMap::Instance().CloseFacGroupChatDlg(id);
      RemoveGroupEverywhere(ALERT_FACTION_MSG, id);
      return true;
    case IMEVT_FACTION_GROUP_ADDED:
      m_groupList.UpdateGroup(ALERT_FACTION_MSG, param1, ProtoValue());
      RefreshGroupGuide();
      return true;
    case IMEVT_FACTION_GROUP_INFO_CHANGED: {
      m_groupList.UpdateGroup(ALERT_FACTION_MSG, id, ProtoValue());
      m_groupList.SortRows();
      m_recentContactList.UpdateContact(id, ProtoValue(), ALERT_FACTION_MSG, false, false);
      if (const fac_group_info* faction = Data().GetFacGroupInfo(id))
        alerts.SetMsgIgnored(ALERT_FACTION_MSG, id, faction->ui8RecvMode != 0);
      FetchFactionHead(id);
      RefreshGroupGuide();
      return true;
    }
    case IMEVT_FACTION_MEMBER_CHANGED: {
      const fac_group_info* faction = Data().GetFacGroupInfo(param1);
      // Faction members are known by role id, not uid, so IsSelf cannot be used here.
      if (faction && faction->IsMyRoleId(id)) {
        m_groupList.UpdateGroup(ALERT_FACTION_MSG, param1, ProtoValue());
        m_recentContactList.UpdateContact(param1, ProtoValue(), ALERT_FACTION_MSG, false, false);
      }
      return true;
    }
    default:
      return false;
  }
}

// Clears a group's traces from both lists; callers close its chat window first. The kind is the
// alert type, which forms the recent row's key together with the id, so equal ids of different
// kinds do not collide.
void MainDlg::RemoveGroupEverywhere(int kind, std::uint32_t id) {
  m_groupList.RemoveGroup(id, kind);
  m_recentContactList.DeleteContact(CommonUtils::MakeBigInt(static_cast<unsigned int>(kind), id));
  RefreshGroupGuide();
}

// Turns a chat message of any kind into an update of its recent row. The event decides the alert
// type, and the type decides which field of the record names the conversation.
bool MainDlg::OnMessageEvent(unsigned long event, long param2) {
  int type = 0;
  switch (event) {
    case IMEVT_FRIEND_MSG:
    case IMEVT_FRIEND_OFFLINE_MSG: type = ALERT_FRIEND_MSG; break;
    case IMEVT_GROUP_MSG: type = ALERT_GROUP_MSG; break;
    case IMEVT_TMP_GROUP_MSG: type = ALERT_TMP_GROUP_MSG; break;
    case IMEVT_FACTION_MSG: type = ALERT_FACTION_MSG; break;
    default: return false;
  }
  // The record belongs to the library and lives for this call only.
  const auto* m = reinterpret_cast<const im_message*>(static_cast<std::uintptr_t>(param2));
  // Still true: the event is a message event, and OnServiceEvent must not be offered it.
  if (!m) return true;
  std::uint32_t id = m->ui32GrpId;
  if (type == ALERT_FRIEND_MSG) id = m->ui32Uid;
  if (type == ALERT_FACTION_MSG) {
    // Faction messages name their faction by a string key, while rows use a local id. The key
    // store that maps one to the other is loaded in OpenContactDBs.
    const auto key = CKeyUidDB::Instance().GetDataByKey(m->strFactionKey);
    id = key ? key->ui32LocalId : 0;
  }
  const ProtoValue data = MessageSummary(*m);
  m_recentContactList.UpdateContact(id, data, type, true, true);
  // Sorting follows the update because the new message time may move the row.
  m_recentContactList.SortRows();
  // Temporary groups also get their message data in the group list, as they do when rows are
  // restored in OnRecentContactRows. The guide is refreshed because that update may have added a
  // row.
  if (type == ALERT_TMP_GROUP_MSG) {
    m_groupList.UpdateGroup(ALERT_TMP_GROUP_MSG, id, data);
    RefreshGroupGuide();
  }
  return true;
}

bool MainDlg::OnServiceEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) {
  switch (event) {
    case IMEVT_CHAT_NOTICE:
      // With the faction's chat window open, the bubble is left out.
      if (!CChatDlgMap::Instance().IsChatDlgOpen(CHAT_FACTION, static_cast<std::uint32_t>(param2)))
        Bubble(m_hWnd, Text(data[u"strMsg"]));
      return true;
    case IMEVT_ONLINE_STATE_CHANGED:
      // The rest runs only while the client is offline, so the flag update and the offline
      // handling are not repeated when the connection comes up.
      if (Data().m_bOnline) return true;
      CMessageDB::Instance().UpdateAllConfirmFlag();
      OnOnlineStateChanged(param1, data);
      UpdateFriendCounts();
      return true;
    case IMEVT_SYSTEM_MSG: {
      // The code picks the form: 1 is an alert that waits in the queue, 2 a passing bubble, 3 a
      // queued message box; others show nothing. For code 1 a param2 of 0xFFFFFFFF becomes the key
      // 0xFFFFFFFFFFFFFFFF.
      const int code = static_cast<int>(data[u"ui8Code"]);
      if (code == 1) {
        // Sign-extended, as the library keys system senders.
        CNotificationAlert::Instance().AddMsgAlert(ALERT_SYSTEM_MSG, static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(param2))), data);
      } else if (code == 2) {
        HWND front = WindowUtils::GetForegroundWindow(true);
        // A hidden foreground window is not used as the anchor; the bubble then gets no window.
        Bubble(front && IsWindowVisible(front) ? front : nullptr, Text(data[u"strMsg"]));
      } else if (code == 3) {
        QueueMsgBox(Text(data[u"strMsg"]), u"系统消息", 17);
      }
      return true;
    }
    case IMEVT_WEB_LOGIN_RESULT:
      OnWebLoginResult(data);
      return true;
    case IMEVT_GAME_LOGIN_RESULT:
      CIMAgent::Instance().SendGameLoginResult(data);
      return true;
    case IMEVT_DOWNLOAD_COMPLETE:
    case IMEVT_DOWNLOAD_PROGRESS:
      OnDownloadEvent(event, param1, data);
      return true;
    case IMEVT_SELF_LEVEL_CHANGED: {
      CIMAgent& agent = CIMAgent::Instance();
      // The level and the look settings go to the agent before the surface dialog is shown.
      // Without a self record the level is sent as 0.
      const user_info* self = Data().GetSelfInfo();
      agent.SetLevel(self ? self->ui16Level : 0);
      agent.SetBubbleId(Settings().GetIntValue(kSettingBubble, 0));
      agent.SetSkinId(Settings().GetIntValue(kSettingSkin, 0));
      agent.SetFontSize(Settings().GetIntValue(kSettingFontSize, 13));
      agent.SetUseSelfSkin(Settings().GetBoolValue(kSettingOwnSkin, false) ? 1 : 0);
      CCommonDlgMgr::Instance().ShowAlterSurfaceDlg(nullptr, static_cast<int>(param1));
      return true;
    }
    case IMEVT_MAIL_LOGIN_RESULT:
    case IMEVT_MAIL_LOGIN_RESULT_EX: {
      // Success needs an address and, if ui8Result is present, a zero in it. A reply with an
      // address but no ui8Result counts as success.
      const bool failed = Text(data[u"strUrl"]).empty() || (data.has_member(u"ui8Result") && static_cast<int>(data[u"ui8Result"]) != 0);
      // Used only to choose the failure text; for types other than 86 and 87 a failure is silent.
      const unsigned int type = U32(data[u"ui32Type"]);
      if (!failed)
        OpenInShell(Text(data[u"strUrl"]));
      else if (type == 87)
        Bubble(m_hWnd, u"登陆Mailor邮箱失败！");
      else if (type == 86)
        Bubble(m_hWnd, u"打开评论失败！");
      return true;
    }
    case IMEVT_MAIL_UNREAD_COUNT:
    case IMEVT_ZONE_NEW_FEED:
    case IMEVT_UNREAD_BADGE_COUNT:
      OnBadgeEvent(event, param2, data);
      return true;
    case IMEVT_FEATURE_SWITCHES:
      Show(m_ui.optTypeFactionGroup, Data().m_ui8FactionSwitch == 1);
      // The mail button needs all three: the server's switch, a mail mode in the configuration,
      // and an account that parses as kind 1.
      Show(m_ui.btnMail, Data().m_ui8MailSwitch == 1 && CAppConfig::Instance().MailMode() != 0 &&
                             CodeConversion::ParseAccount(m_account) == 1);
      return true;
    case IMEVT_TRAY_PUSH_MSG:
      CCommonDlgMgr::Instance().ShowTrayPropelMsgDlg(Text(data[u"strContent"]).c_str(), Text(data[u"strUrl"]).c_str());
      return true;
    case IMEVT_TRAY_PUSH_WEB:
      // The default is false, so pushed pages appear only once the setting is on. Pushed text
      // messages above have no such condition.
      if (Settings().GetBoolValue(kSettingPushedWeb, false))
        CCommonDlgMgr::Instance().ShowTrayPropelMsgWebDlg(Text(data[u"strUrl"]).c_str(), static_cast<int>(data[u"ui8Type"]),
                                                          static_cast<int>(data[u"ui16Width"]),
                                                          static_cast<int>(data[u"ui16Height"]));
      return true;
    case IMEVT_GAME_FRIEND_RECOMMEND:
      OnRecommendAdded(data);
      return true;
    case IMEVT_GAME_FRIEND_RECOMMEND_REMOVED:
      OnRecommendRemoved(U32(data[u"ui32Uid"]));
      return true;
    case IMEVT_LIVE_ROOM_OPENED:
      Show(m_ui.hltLiveTip, true);
      if (m_ui.labelPlayTitle) m_ui.labelPlayTitle->SetText(Text(data[u"strTitle"]).c_str());
      return true;
    case IMEVT_LIVE_ROOM_CLOSED:
      Show(m_ui.hltLiveTip, false);
      return true;
    case IMEVT_OPEN_MESSAGE_SETTINGS:
      // The main window comes to the front only if the agent could not open the launcher's hot key
      // page.
      if (!CIMAgent::Instance().OpenLauncherHotKeyConfig()) WindowUtils::SetForegroundWindowEx(m_hWnd, false);
      return true;
    default:
      return false;
  }
}

// A param1 of 0 means the whole configuration has arrived: hot keys are registered from it and the
// view is rebuilt. A param1 of 1 means data holds changes only. In both cases the agent then gets
// the full settings, with a flag telling the two apart.
void MainDlg::OnSysConfig(unsigned int param1, const ProtoValue& data) {
  const HWND hotKeys = MainApp::Instance().hotKeyWnd ? MainApp::Instance().hotKeyWnd->GetHWND() : nullptr;
  bool tip = false;
  if (param1 == 0) {
    tip = RegisterHotKeysFromSettings(Settings().GetAll(), hotKeys);
    ApplyViewSettings();
  } else if (param1 == 1) {
    // Runs before SetValue so that it can still see the stored hot keys beside the new ones;
    // afterwards both would be the same.
    tip = ApplyHotKeyChanges(data, Settings(), hotKeys);
    Settings().SetValue(data, false);
  }
  CIMAgent::Instance().PublishSysConfig(Settings().GetAll(), param1 == 0);
  // The tray tip and the game button's tooltip spell out hot keys, so they are rebuilt only when
  // the hot key step asked for it.
  if (!tip) return;
  CSystemTray::Instance().UpdateTip();
  if (m_ui.btnGameCenter) {
    const auto games = static_cast<unsigned int>(Settings().GetIntValue(SYSCFG_HOTKEY_GAMES, 0));
    m_ui.btnGameCenter->SetToolTip(
        platform::FormatW(u"打开Mivora游戏：快捷键 %s", CVKMap::HotKeyString(games).c_str()).c_str());
  }
}

void MainDlg::ApplyViewSettings() {
  CSkinConfig::Instance().ApplySkin();
  // Older view options kept in the local store are moved once into setting 265, and from then on
  // only that setting counts.
  if (g_UserConfigDB.HasValue(u"Main", u"ViewType")) {
    const int viewType = g_UserConfigDB.GetIntValue(u"Main", u"ViewType", 0);
    const bool noLetters = g_UserConfigDB.GetBoolValue(u"Main", u"CancelLetterViewType", false);
    const bool hideOffline = g_UserConfigDB.GetIntValue(u"Main", u"HideOffFriend", 0) != 0;
    // Only the lowest bit of ViewType is kept. CancelLetterViewType is stored in the negative, so
    // false sets the letters bit: ViewType 1, no cancelling and HideOffFriend 1 give 1 |
    // kViewLetters | kViewHideOffline.
    const int flags = (viewType & 1) | (noLetters ? 0 : maindlg::kViewLetters) | (hideOffline ? maindlg::kViewHideOffline : 0);
    Settings().SetValue(kSettingViewFlags, ProtoValue(flags));
    Settings().UpdateServer();
    // With the old keys gone, HasValue fails next time. Left in place, they would overwrite the
    // setting at each load.
    for (const char16_t* key : {u"ViewType", u"CancelLetterViewType", u"HideOffFriend"}) g_UserConfigDB.DelValue(u"Main", key);
  }
  // Read back from the settings, so moved and existing values take the same path. Both lists get
  // the flags before they rebuild their rows.
  const int flags = Settings().GetIntValue(kSettingViewFlags, 0);
  m_friendList.SetViewFlags(flags);
  m_friendList.RefreshAll();
  m_friendList.Sort();
  m_groupList.SetViewFlags(flags);
  m_groupList.RefreshAllRows();
  ApplyTabOrder();
}

// Setting 277 as a permutation of the six tabs; anything else (a duplicate,
// an index out of range, a word) is reset to the empty text.
void MainDlg::ApplyTabOrder() {
  std::vector<std::u16string> entries;
  std::u16string text = Settings().GetStringValue(kSettingTabOrder, u"");
  // Splits at semicolons and drops empty pieces, so "3;0;;1" gives 3, 0 and 1. The last piece ends
  // at the text's size, which puts start beyond it and ends the loop; an empty text gives no
  // entries.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(u';', start), text.size());
    if (end > start) entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (entries.empty()) return;
  std::array<int, kTabCount> order{};
  std::set<int> seen;
  // Fewer than six entries cannot fill the tabs. Entries after the sixth are not read.
  bool valid = entries.size() >= kTabCount;
  for (int i = 0; valid && i < kTabCount; ++i) {
    const std::u16string& e = entries[static_cast<std::size_t>(i)];
    // Digits only, two at most, which bounds the number t2i has to convert. "05" passes as 5,
    // while "-1" and "100" fail here.
    valid = !e.empty() && e.size() <= 2 && std::all_of(e.begin(), e.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
    if (!valid) break;
    order[static_cast<std::size_t>(i)] = CodeConversion::t2i(e);
    // insert reports false for a value already seen. Six different numbers, each from 0 to 5, must
    // be a permutation, so no tab is lost or shown twice.
    valid = order[static_cast<std::size_t>(i)] < kTabCount && seen.insert(order[static_cast<std::size_t>(i)]).second;
  }
  if (!valid) {
    // The bad value is replaced on the server as well, so it does not come back with the next
    // load.
    Settings().SetValue(kSettingTabOrder, ProtoValue(u""));
    Settings().UpdateServer();
    return;
  }
  if (order == m_tabOrder) return;
  // Each position holds the index of a button in the initial order.
  CContainerUI* row = m_ui.hltOptItems;
  if (row) {
    std::array<CControlUI*, kTabCount> byInitial{};
    // Undoes the present order first. If m_tabOrder starts 2, 0, 1, the button at position 0 is
    // stored in slot 2. If the new order starts 1, 2, 0, position 0 later receives the button from
    // slot 1.
    for (int pos = 0; pos < kTabCount; ++pos)
      byInitial[static_cast<std::size_t>(m_tabOrder[static_cast<std::size_t>(pos)])] = row->GetItemAt(pos);
    const bool autoDestroy = row->IsAutoDestroy();
    // Remove would delete the buttons while auto-destroy is on, and they are needed again two
    // loops later. The former state is restored once they are back.
    row->SetAutoDestroy(false);
    for (CControlUI* tab : byInitial)
      if (tab) row->Remove(tab);
    for (int pos = 0; pos < kTabCount; ++pos)
      if (CControlUI* tab = byInitial[static_cast<std::size_t>(order[static_cast<std::size_t>(pos)])]) row->AddAt(tab, pos);
    row->SetAutoDestroy(autoDestroy);
  }
  // The next call uses this to work out which button stands where, so it must match what the row
  // shows.
  m_tabOrder = order;
}

// Opens the page a web login was requested for. The type decides where it goes: the client's own
// browser window, the embedded community page or the desktop browser. A failed login only shows a
// bubble with a text for its type.
void MainDlg::OnWebLoginResult(const ProtoValue& data) {
  const int type = static_cast<int>(data[u"ui8Type"]);
  const std::u16string url = Text(data[u"strUrl"]);
  if (static_cast<int>(data[u"ui8Result"]) != 0) {
    Bubble(m_hWnd, type == 1     ? u"打开反馈论坛失败"
                   : type == 2   ? u"打开Mivora圈失败"
                   : type == 100 ? u"打开一对一反馈失败"
                                 : u"未知错误！");
    return;
  }
  CCommonDlgMgr& dlgs = CCommonDlgMgr::Instance();
  switch (type) {
    case 1:
      dlgs.ShowIMBrowser(url.c_str(), u"Mivora反馈论坛", 0x80CE0000, 0, 0, 0, 1024, 720, true);
      break;
    case 2: {
      const std::uint32_t seq = U32(data[u"ui32Seq"]);
      // The sequence number leads back to the context stored when the login was requested. Popping
      // removes it, so one request is answered once.
      const ProtoValue context = CommonUtils::PopProtoValue(seq);
      // The embedded page takes the address only if the context names this same sequence number
      // and the page exists; otherwise the desktop browser gets it.
      if (context.has_member(u"ui32ClientId") && U32(context[u"ui32ClientId"]) == seq && m_communityWeb) {
        m_communityWeb->LoadUrl(url.c_str());
        ProtoValue seen(ProtoValue::ObjectType);
        // A result of 0 makes OnBadgeEvent draw the community tab without its warning mark, since
        // the page is now being opened.
        seen[u"ui8Result"] = 0;
        IMMain::Instance().IMEventProcess(IMEVT_ZONE_NEW_FEED, 0, 0, seen);
      } else {
        OpenInShell(url);
      }
      break;
    }
    case 4:
      OpenInShell(url);
      break;
    case 100:
      dlgs.ShowIMBrowser(url.c_str(), u"Mivora客服", 0x80CE0000, 0, 0, 0, 400, 330, true);
      break;
    default:
      break;
  }
}

// Handles two families of downloads. Finished head pictures go on to hashing, where
// OnHeadPictureHashed renames and records them; skins and bubbles report progress and completion
// to the surface dialog if it is open.
void MainDlg::OnDownloadEvent(unsigned long event, unsigned int result, const ProtoValue& data) {
  const unsigned int calltype = U32(data[u"calltype"]);
  const ProtoValue& userdata = data[u"userdata"];
  if (event == IMEVT_DOWNLOAD_COMPLETE) {
    // Failed skins and bubbles pass, because the dialog must be told of the failure. Any other
    // failed download ends here.
    if (result != 0 && calltype != FILE_CALL_SKIN && calltype != FILE_CALL_BUBBLE) return;
    if (calltype == FILE_CALL_USER_HEAD || calltype == FILE_CALL_GROUP_HEAD || calltype == FILE_CALL_FACTION_HEAD) {
      ProtoValue hashData = userdata;
      // The keys below need an object to go into. User data of another type is replaced, while an
      // object keeps the id that FetchHead stored.
      if (hashData.type() != ProtoValue::ObjectType) hashData = ProtoValue(ProtoValue::ObjectType);
      hashData[u"calltype"] = calltype;
      hashData[u"strUrl"] = data[u"strUrl"];
      CMd5File::Instance().StartHash(Text(data[u"strFilePath"]), &OnHeadPictureHashed, hashData);
      return;
    }
  }
  if (calltype != FILE_CALL_SKIN && calltype != FILE_CALL_BUBBLE) return;
  const bool skin = calltype == FILE_CALL_SKIN;
  const auto id = U32(userdata[u"id"]);
  // A finished skin is applied whether or not the dialog is open, so this comes before the dialog
  // check.
  if (event == IMEVT_DOWNLOAD_COMPLETE && skin && result == 0) CSkinConfig::Instance().ApplySkin();
  CAlterSurfaceDlg* dlg = CCommonDlgMgr::Instance().GetAlterSurfaceDlg();
  // The dialog hears only about the skin or bubble now chosen in the settings. A download for an
  // earlier choice may still be running, and its progress would be shown against the wrong item.
  if (!dlg || id != static_cast<std::uint32_t>(Settings().GetIntValue(skin ? kSettingSkin : kSettingBubble, 0))) return;
  if (event == IMEVT_DOWNLOAD_COMPLETE) {
    skin ? dlg->DownloadSkinComplete(id, result) : dlg->DownloadBubbleComplete(id, result);
  } else {
    const auto total = static_cast<std::uint64_t>(data[u"totalSize"]);
    const auto done = static_cast<std::uint64_t>(data[u"completeSize"]);
    skin ? dlg->DownloadSkinProgress(id, total, done) : dlg->DownloadBubbleProgress(id, total, done);
  }
}

void MainDlg::OnBadgeEvent(unsigned long event, long param2, const ProtoValue& data) {
  // Only the low 16 bits hold the count: 0x10005 gives 5.
  const unsigned int count = static_cast<unsigned int>(param2) & 0xFFFFu;
  if (event == IMEVT_MAIL_UNREAD_COUNT && m_ui.btnMail) {
    CButtonUI* mail = m_ui.btnMail;
    if (count == 0) {
      mail->SetNormalImage(u"file='main/mail.png' dest='2,2,20,20'");
      mail->SetHotImage(u"file='main/mailhover.png' file='main/mail.png' dest='2,2,20,20'");
      mail->SetPushedImage(u"file='main/mailclick.png' file='main/mail.png' dest='2,2,20,20'");
    } else {
      mail->SetNormalImage(u"file='main/mail.png' dest='2,2,20,20' file='main/msg_warn.png' stretch='false' center='true'");
      mail->SetHotImage(
          u"file='main/mailhover.png' corner='4,4,4,4' file='main/mail.png' dest='2,2,20,20' file='main/msg_warn.png' "
          u"corner='0,0,0,0' stretch='false' center='true' ");
      mail->SetPushedImage(
          u"file='main/mailclick.png' corner='4,4,4,4' file='main/mail.png' dest='2,2,20,20' file='main/msg_warn.png' "
          u"corner='0,0,0,0' stretch='false' center='true'");
      const std::u16string text = BadgeText(count);
      mail->SetText(text.c_str());
      // The width follows the text, since the label can be as short as "1" or as long as "99+".
      mail->SetFixedWidth(listcommon::TextWidth(mail, mail->GetFont(), text) + 28);
      mail->SetTextColor(0xFFFFFF);
    }
  } else if (event == IMEVT_UNREAD_BADGE_COUNT) {
    // Looked up by name and cast without a check, so the layout must give this name to a button.
    if (auto* circle = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_circle_tarvello"))) {
      const std::u16string text = count == 0 ? std::u16string() : BadgeText(count);
      circle->SetText(text.c_str());
      circle->SetFixedWidth(count == 0 ? 22 : listcommon::TextWidth(circle, circle->GetFont(), text) + 28);
    }
  } else if (event == IMEVT_ZONE_NEW_FEED) {
    SetTabImages(m_ui.optMivoraquan, u"tab_mivoraquan", static_cast<int>(data[u"ui8Result"]) != 0);
  }
}

void MainDlg::OnRecommendAdded(const ProtoValue& data) {
  const std::uint32_t uid = U32(data[u"ui32Uid"]);
  // Someone who is already a friend is not recommended; OnDBResult applies the same rule to stored
  // recommendations.
  if (Data().IsFriend(uid)) {
    PLX_FILE_LOG(BaseLogger::kInfo, u"好友推荐：%s 已经是好友了。", Text(data[u"strNick"]).c_str());
    return;
  }
  m_friendRecommendList.AddRecommend(data, uid, true);
  // Called without an alert for its closing part, which draws the recent tab's mark again from
  // HasNew().
  OnMsgAlertNotify(0, nullptr);
  ProtoValue row = data;
  // Built after the list has taken the newcomer, so the count in the text includes this person and
  // agrees with the badge.
  row[u"strMsg"] = RecommendSummary(Text(data[u"strNick"]), m_friendRecommendList.GetCount());
  m_recentContactList.UpdateContact(0, row, kRecommendRow, true, true);
  m_recentContactList.SetUnreadCount(0, kRecommendRow, m_friendRecommendList.GetCount());
  m_recentContactList.SortRows();
  g_UserConfigDB.SetValue(u"Main", u"LastGetGameFriend", static_cast<std::int64_t>(data[u"ui32UpdateTime"]));
}

void MainDlg::OnRecommendRemoved(std::uint32_t uid) {
  m_friendRecommendList.RemoveRecommend(uid);
  UpdateRecommendRow();
}

// The summary row of the recommendations, or none when none is left.
void MainDlg::UpdateRecommendRow() {
  const int count = m_friendRecommendList.GetCount();
  if (count != 0) {
    ProtoValue row(ProtoValue::ObjectType);
    row[u"strMsg"] = RecommendSummary(m_friendRecommendList.GetFirstNick(), count);
    m_recentContactList.UpdateContact(0, row, kRecommendRow, true, true);
    // The badge counts the recommendations, as when one arrives.
    m_recentContactList.SetUnreadCount(0, kRecommendRow, count);
    return;
  }
  // The new mark is cleared before the notify call, which reads it to decide on the tab's warning.
  m_friendRecommendList.ClearNew();
  OnMsgAlertNotify(0, nullptr);
  m_recentContactList.DeleteContact(CommonUtils::MakeBigInt(kRecommendRow, 0));
}

void MainDlg::OpenMessageDB() {
  const std::uint32_t uid = Data().m_ui32SelfUid;
  const std::u16string path = CTVPathMgr::Instance().GetUserMessageDBPath();
  CMessageDB& db = CMessageDB::Instance();
  // Closes before loading, so it works whether or not a store is already open. A failed load is
  // logged and the calls after it still run.
  auto open = [&] {
    const bool noEncrypt = CAppConfig::Instance().GetValue(u"Debug", u"NoEncrypt", u"") == u"1";
    db.Close();
    db.Start();
    // A closed store drops every message saved to it: never silently.
    if (!db.Load(path, uid, noEncrypt)) PLX_FILE_LOG(BaseLogger::kError, u"message store %s not open", path.c_str());
  };
  open();
  db.ClearMaxMsgId();
  db.UpdateAllConfirmFlag();
  db.QueryMaxMsgId();
  db.QueryMaxMsgTime();
  open();
}

void MainDlg::OpenContactDBs() {
  CTVPathMgr& paths = CTVPathMgr::Instance();
  // The key store is replaced before the contact store is queried, so faction keys can already be
  // resolved when the answers fill the rows.
  CKeyUidDB::Instance().Close();
  CKeyUidDB::Instance().Load(paths.GetKeyUidDBPath());
  CContactDB& db = CContactDB::Instance();
  db.Close();
  db.Start();
  db.Load(paths.GetUserContactDBPath(), this);
  // Both queries answer through OnDBResult, which fills the recent list and the recommendations.
  // The lists may therefore still be empty when this method returns.
  db.QueryAllRecentContact(this);
  db.QueryAllGameFrinedRecommend(this);
  RefreshGroupGuide();
}

// Only the contact store and its recent rows are loaded again; the key store and the
// recommendations stay as OpenContactDBs left them.
void MainDlg::ReopenContactDB() {
  CContactDB& db = CContactDB::Instance();
  db.Close();
  db.Start();
  db.Load(CTVPathMgr::Instance().GetUserContactDBPath(), this);
  db.QueryAllRecentContact(this);
  CIMAgent::Instance().SetGamePlayedFriendNum();
}

void MainDlg::UpdateFriendCounts() {
  // The list counts first, and then the agent reports the number of friends online.
  m_friendList.UpdateCounts();
  CIMAgent::Instance().SendOnlineFriendCount();
}

// With pData, one conversation's shaking and unread number change; without it, the cleared event
// resets all rows. The tray, the agent and the recent tab are refreshed on each call, so callers
// with no alert to report use it for that part alone.
void MainDlg::OnMsgAlertNotify(int event, CNotificationData* pData) {
  CNotificationAlert& alerts = CNotificationAlert::Instance();
  if (pData) {
    const int t = pData->type;
    const auto i = static_cast<std::uint32_t>(pData->id);
    // A muted conversation does not shake, but its unread number is still updated below.
    if (event == ALERT_EVENT_ADDED && !alerts.IsMsgIgnored(t, pData->id)) {
      if (t == ALERT_FRIEND_MSG) m_friendList.StartShake(i);
      // The range test relies on the group, temporary group and faction types having consecutive
      // values in that order.
      if (t >= ALERT_GROUP_MSG && t <= ALERT_FACTION_MSG) m_groupList.StartShake(i, t);
      m_recentContactList.StartShake(i, t);
    } else if (event == ALERT_EVENT_REMOVED) {
      if (t == ALERT_FRIEND_MSG) m_friendList.StopShake(i);
      if (t >= ALERT_GROUP_MSG && t <= ALERT_FACTION_MSG) m_groupList.StopShake(i, t);
      m_recentContactList.StopShake(i, t);
    }
    if (t >= ALERT_FRIEND_MSG && t <= ALERT_FACTION_MSG) {
      // The count is read from the alert queue, not adjusted by one, so adding and removing share
      // this code and a missed notice corrects itself.
      const int n = alerts.GetMsgCount(t, pData->id);
      if (RecentEntry* entry = m_recentContactList.FindEntry(CommonUtils::MakeBigInt(static_cast<unsigned int>(t), i)))
        if (entry->row) entry->row->SetUnreadCount(n);
      if (t == ALERT_FRIEND_MSG) {
        if (CFriendElement* row = m_friendList.FindRow(i)) row->SetUnread(n);
      } else if (CGroupElement* row = m_groupList.FindRow(t, i)) {
        row->SetUnreadCount(n);
      }
    }
  } else if (event == ALERT_EVENT_CLEARED) {
    m_friendList.StopAllShakes();
    m_friendList.ClearAllUnread();
    m_groupList.StopAllShakes();
    m_groupList.ClearAllUnread();
    m_recentContactList.StopAllShakes();
    m_recentContactList.ClearAllUnread();
  }
  CSystemTray::Instance().Refresh();
  CIMAgent::Instance().SendUnreadCount(alerts.CountMsg());
  // Only the four chat types mark the tab. Applications and system messages do not, although
  // CountMsg above is asked without a type.
  const int unread = alerts.GetMsgCount(ALERT_FACTION_MSG) + alerts.GetMsgCount(ALERT_TMP_GROUP_MSG) +
                     alerts.GetMsgCount(ALERT_GROUP_MSG) + alerts.GetMsgCount(ALERT_FRIEND_MSG);
  SetTabImages(m_ui.optRecentContact, u"tab_recent", unread != 0 || m_friendRecommendList.HasNew());
}

// Receives the answers to the queries sent with this window as the listener; callType tells which
// query the rows belong to.
void MainDlg::OnDBResult(int kind, const ProtoValue& result) {
  if (kind != IMDB_QUERY_RESULT) return;
  const unsigned int callType = U32(result[u"callType"]);
  const ProtoValue& rows = result[u"sqlResult"];
  if (callType == IMDB_CALL_RECENT_CONTACTS) {
    OnRecentContactRows(rows);
  } else if (callType == IMDB_CALL_GAME_FRIEND_RECOMMENDS) {
    CContactDB& db = CContactDB::Instance();
    for (const ProtoValue& row : rows) {
      const std::uint32_t uid = U32(row[u"ui32Uid"]);
      if (Data().IsFriend(uid)) {
        // A person who has become a friend since the row was saved is removed from the store as
        // well, so the row is not read again next time.
        db.DeleteGameFrinedRecommend(uid);
        continue;
      }
      ProtoValue record(ProtoValue::ObjectType);
      for (const char16_t* key : {u"ui32Uid", u"ui16IconId", u"strIconFile", u"strNick", u"ui32GameId", u"strRoleName", u"ui8Sex"})
        record[key] = row[key];
      // The last argument is false here and true for one that has just arrived, which keeps stored
      // recommendations apart from new ones.
      m_friendRecommendList.AddRecommend(record, uid, false);
    }
    // Done once after the loop, so the summary counts all rows; with none left it removes the
    // summary row.
    UpdateRecommendRow();
  }
}

// Rebuilds the recent list from the store. Rows whose friend or group is gone are deleted from the
// store, so the friend and group data must be loaded before the answer arrives.
void MainDlg::OnRecentContactRows(const ProtoValue& rows) {
  CIMDataMgr& data = Data();
  for (const ProtoValue& row : rows) {
    const int type = static_cast<int>(row[u"ui8Type"]);
    const std::uint32_t id = U32(row[u"ui32Id"]);
    bool valid = false;
    switch (type) {
      case kRecommendRow: valid = true; break;
      case ALERT_FRIEND_MSG: valid = data.IsFriend(id); break;
      case ALERT_GROUP_MSG: valid = data.IsGroupMember(id); break;
      case ALERT_TMP_GROUP_MSG: valid = data.IsTmpGroupMember(id); break;
      case ALERT_FACTION_MSG: valid = data.IsFactionMember(id); break;
      // This continues the row loop, not the switch: an unknown type is skipped but stays in the
      // store.
      default: continue;
    }
    if (!valid) {
      PLX_LOG(BaseLogger::kInfo, u"最近列表中残余非好友信息，删除之 %d %d", type, static_cast<int>(id));
      CContactDB::Instance().DeleteRecentContact(static_cast<std::uint8_t>(type), id);
      continue;
    }
    ProtoValue entry(ProtoValue::ObjectType);
    entry[u"strMsg"] = row[u"strMsg"];
    entry[u"ui32MsgTime"] = row[u"ui32MsgTime"];
    entry[u"ui32PinTime"] = row[u"ui32PinTime"];
    m_recentContactList.UpdateContact(id, entry, type, false, true);
    if (type == ALERT_TMP_GROUP_MSG) m_groupList.UpdateGroup(ALERT_TMP_GROUP_MSG, id, entry);
  }
  // Sorted once after all rows are in, not for each row.
  m_recentContactList.SortRows();
  RefreshGroupGuide();  // discussion groups kept among the recent contacts have rows now
  // Offline messages are added only now, so they update the restored rows and are not overwritten
  // by older stored text.
  IMMain& im = IMMain::Instance();
  im.AddFriendChatOffMsg();
  im.AddGroupChatOffMsg();
  im.AddTmpGroupChatOffMsg();
  im.AddFactionChatOffMsg();
}

// Posts instead of showing the box, so the event being handled can finish before a modal loop
// starts. One message is posted for each queued box.
void MainDlg::QueueMsgBox(const std::u16string& text, const std::u16string& title, UINT style) {
  m_queuedBoxes.push_back({text, title, style});
  PostMessageW(m_hWnd, kDeferredMsgBoxMessage, 0, 0);
}

void MainDlg::ShowQueuedMsgBox() {
  if (m_queuedBoxes.empty()) return;
  // Copied and removed before the box is shown. Its modal loop handles further messages, which can
  // queue another box or enter this method again; an entry still in the list would then be shown
  // twice.
  const QueuedBox box = m_queuedBoxes.front();
  m_queuedBoxes.erase(m_queuedBoxes.begin());
  CCommonDlgMgr::Instance().ShowIMMsgBoxModal(box.text.c_str(), box.title.c_str(), box.style, nullptr);
}
