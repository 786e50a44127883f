// The main window's commands: what its controls' notifications do. The
// notification type decides first, then the sender (a named control or the
// kind code that list rows and row buttons carry).

#include "UI/MainDlg.h"

#include <cctype>

#include "App/IMAgent.h"
#include "App/ParlixLog.h"
#include "UI/AccountListWnd.h"
#include "UI/FriendElement.h"
#include "UI/FriendRecommendList.h"
#include "UI/GroupElement.h"
#include "UI/ListKinds.h"
#include "UI/RecentContactElement.h"
#include "colloq/ChatDlgMap.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/MivoraLiveDlg.h"
#include "dialogs/NotificationAlert.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "setvara/AppConfig.h"
#include "setvara/ConfigDB.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/EditUI.h"
#include "uikit/ListUI.h"
#include "uikit/OptionUI.h"
#include "uikit/RichEditUI.h"
#include "platform/Shell.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"
#include "utilon/WindowUtils.h"

using namespace DuiLib;

namespace {

// Turns the notifications of the main window's controls into actions. Notify routes each one by
// type: clicks go to OnClickCommand, row events to OnListItem, page and group options to
// OnPageSelected, edit box events to OnEditNotify. These handlers mostly end in calls on the
// messaging, chat and dialog singletons, and several web logins first need CheckOnline. The two
// web views are shared state: selecting their page creates them, the next page switch removes
// them, and CloseLiveChannel scripts the live one while it exists.
constexpr int kKindRecommendRow = 8201;
constexpr int kKindRecommendAdd = 8202;
constexpr UINT_PTR kRefreshTimer = 3;
constexpr std::uint32_t kGameFriendInterval = 1800;  // seconds of server time
constexpr WPARAM kRichEditChange = 0x300;

// Every byte of the UTF-8 form but the unreserved ones as %XX.
std::u16string UrlEncode(const std::u16string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::u16string out;
  // The unsigned type matters: bytes from 0x80 up would be negative as signed chars, giving
  // isalnum an invalid argument and kHex a negative index. For example é is C3 A9 in UTF-8 and
  // becomes %C3%A9; a space becomes %20.
  for (const unsigned char c : platform::WideToUtf8(text)) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char16_t>(c);
    } else {
      out += u'%';
      out += static_cast<char16_t>(kHex[c >> 4]);
      out += static_cast<char16_t>(kHex[c & 15]);
    }
  }
  return out;
}

// The row a row button belongs to: its tag.
CControlUI* RowOf(CControlUI* button) { return reinterpret_cast<CControlUI*>(button->GetTag()); }

// A row with unread alerts trades its badge for the ignore button while the
// pointer is over it; leaving undoes only what hovering did.
template <class Row>
void SetRowHover(Row* row, int type, std::uint32_t id, bool enter) {
  if (!row) return;
  // Entering needs a count above 0, but leaving tests only IsHover, because the count may have
  // dropped to 0 while the pointer was still on the row.
  if (enter && CNotificationAlert::Instance().GetMsgCount(type, id) > 0)
    row->SetHover(true);
  else if (!enter && row->IsHover())
    row->SetHover(false);
}

}  // namespace

// Fills in the account and moves the focus to the password box. The text is set first, because a
// change in the account box makes OnEditNotify empty the password.
void MainDlg::SetLoginAccount(const std::u16string& account) {
  if (m_ui.editAccount) {
    m_ui.editAccount->SetText(account.c_str());
    m_ui.editAccount->SetSel(-1, -1);
  }
  if (m_ui.editPsw) m_ui.editPsw->SetFocus();
}

// Nothing past the first check has to test the sender for null. Types that match no branch end
// here and are not passed to the base class.
void MainDlg::Notify(TNotifyUI& msg) {
  const CDuiString& type = msg.sType;
  if (!msg.pSender) return CIMWindowBase::Notify(msg);
  // The search handling gets the first look; when it returns true, none of the branches below run.
  if (OnSearchNotify(msg)) return;
  if (type == u"menu") {
    // The base class gets a menu request only when ShowContextMenu declines it.
    if (!ShowContextMenu(msg)) CIMWindowBase::Notify(msg);
  } else if (type == u"click") {
    OnClickCommand(msg);
  } else if (type == u"itemclick" || type == u"itemdbclick" || type == u"itemactivate" || type == u"itemhover" ||
             type == u"itemleave") {
    OnListItem(msg);
  } else if (type == u"selectchanged") {
    OnPageSelected(msg.pSender);
  } else if (type == u"richeditnotify" || type == u"killfocus" || type == u"setfocus" || type == u"return") {
    OnEditNotify(msg);
  }
}

// Fixed buttons are told apart by name, buttons inside list rows by kind code, since every row
// repeats them. Returns false only when no branch matches; a matched button whose row can't be
// resolved still counts as handled.
bool MainDlg::OnClickCommand(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  const CDuiString& name = sender->GetName();
  const int kind = sender->GetKindCode();
  IMMain& im = IMMain::Instance();
  CCommonDlgMgr& dialogs = CCommonDlgMgr::Instance();

  if (name == u"btn_close") {
    ShowWindow(false, true);
  } else if (name == u"btn_login_drop_triangle" || name == u"btn_login_status" || name == u"btn_main_config" ||
             name == u"btn_status_config" || name == u"fbtn_logo" || name == u"btn_create_group") {
    // The button's own name selects the menu, so one branch serves all six buttons.
    ShowButtonMenu(name.GetData());
  } else if (name == u"btn_register_acc") {
    OpenRegistrationPage();
  } else if (name == u"btn_seek_password") {
    dialogs.ShowIMBrowser(CAppConfig::Instance().m_strFindPswUrl.c_str(), u"找回密码", 0x80ca0000, 0, 0, 0, 500, 380,
                          true);
  } else if (name == u"btn_min") {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == u"btn_head") {
    dialogs.ShowSelfInfoDlg(nullptr);
  } else if (name == u"btn_acc_dropdown") {
    OpenAccountDropDown();
  } else if (name == u"btn_login") {
    Login(false);
  } else if (name == u"btn_cancel_login") {
    RequestLogout(3);
  } else if (name == u"btn_bbs_tarvello") {
    if (CheckOnline()) im.LoginFeedBack(ProtoValue());
  } else if (name == u"btn_mivoraq_tarvello") {
    if (CheckOnline()) WebLoginFor(2, 0, false);
  } else if (name == u"btn_mail_tarvello") {
    if (CheckOnline()) {
      ProtoValue request = CAppConfig::Instance().m_values[u"objMailLogin"];
      // A missing or wrongly typed setting is replaced by an empty object, so that strAccount can
      // be set by key.
      if (request.type() != ProtoValue::ObjectType) request = ProtoValue(ProtoValue::ObjectType);
      request[u"strAccount"] = m_account;
      im.EmailAutoLogin(request);
    }
  } else if (name == u"btn_add_group") {
    CreateGroupOrNotice();
  } else if (name == u"btn_add_tem_group") {
    CreateTmpGroupOrNotice();
  } else if (name == u"btn_qv" || name == u"btn_zk" || name == u"btn_zk2") {
    // The launcher number follows from the name: btn_qv gives 2, btn_zk gives 1, and btn_zk2, the
    // only one left, gives 5.
    CIMAgent::Instance().ShowTVLauncher(name == u"btn_qv" ? 2 : name == u"btn_zk" ? 1 : 5);
  } else if (name == u"btn_game_center") {
    CIMAgent::Instance().ToggleLauncher();
  } else if (name == u"btn_refresh") {
    ReLogin(false);
    sender->SetEnabled(false);
    sender->SetText(u"连接中...");
    // A Windows timer repeats every 5000 ms until KillTimer is called with this id. Setting it
    // again for the same window and id replaces the running one.
    SetTimer(m_hWnd, kRefreshTimer, 5000, nullptr);
  } else if (kind == kKindFriendIgnore || kind == kKindGroupIgnore || kind == kKindRecentIgnore) {
    // The tag is cast without a check, so whoever creates a row button must store a CControlUI
    // pointer or zero in it. Zero ends the command with nothing marked as read.
    CControlUI* row = RowOf(sender);
    if (!row) return true;
    // Stays as it is for friend rows, which carry only a uid. Group and recent rows report their
    // own type below, as each can stand for several.
    int contactKind = CONTACT_FRIEND;
    std::uint32_t id = 0;
    if (kind == kKindFriendIgnore) {
      id = m_friendList.GetItemUid(row);
    } else if (kind == kKindGroupIgnore) {
      auto* group = dynamic_cast<CGroupElement*>(row);
      if (!group) return true;
      contactKind = group->GetKind();
      id = group->GetId();
    } else {
      auto* recent = dynamic_cast<CRecentContactElement*>(row);
      if (!recent) return true;
      contactKind = recent->GetType();
      id = recent->GetId();
    }
    CNotificationAlert::Instance().GetMsg(contactKind, id, true);
    // Tests the contact's type, not the button's kind: a recent row can also stand for a friend,
    // and then takes the friend call just as a row of the friend list does.
    if (contactKind == CONTACT_FRIEND)
      im.MarkFriendMsgAsRead(id);
    else
      im.MarkMsgAsRead(contactKind, id);
  } else if (kind == kKindRecommendAdd) {
    // dynamic_cast turns both a null row and a row of another class into null, so one test covers
    // both.
    auto* row = dynamic_cast<CFriendRecommendElement*>(RowOf(sender));
    if (row) AddRecommendedFriend(row->GetUid());
  } else if (name == u"btn_back" || name == u"btn_clear") {
    // Both buttons lead back to the recent list; btn_clear also drops the recommendations and
    // their entry there.
    if (name == u"btn_clear") {
      m_friendRecommendList.ClearRecommends(true);
      // The key holds the type in the upper 32 bits and the id, here 0, in the lower. The cast has
      // to come before the shift, since shifting a 32-bit value by 32 is undefined.
      m_recentContactList.DeleteContact(static_cast<std::uint64_t>(CONTACT_RECOMMEND) << 32);
    }
    if (m_ui.vltLstFriendRecommend) m_ui.vltLstFriendRecommend->SetVisible(false);
    if (m_ui.hltLstRecentContact) m_ui.hltLstRecentContact->SetVisible(true);
  } else if (name == u"btn_play_quit") {
    CloseLiveChannel();
  } else {
    return false;
  }
  return true;
}

// The base must not carry a query of its own, because a question mark is appended. The account a&b
// gives ?tvaccount=a%26b; an empty account leaves the base as it is.
std::u16string MainDlg::RegistrationAddress(const std::u16string& base, const std::u16string& account) {
  // The account is the user's text: encoded so that it cannot add parameters.
  return account.empty() ? base : base + u"?tvaccount=" + UrlEncode(account);
}

void MainDlg::OpenRegistrationPage() {
  const CAppConfig& config = CAppConfig::Instance();
  const std::u16string url = RegistrationAddress(config.m_strRegisterUrl, config.m_strTvAccount);
  // Only the value 1 opens the system's browser; any other uses the built-in browser dialog.
  if (config.m_nExternalBrowser == 1) {
    const HINSTANCE result = ShellExecuteW(nullptr, u"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecute returns no real handle: a value above 32 means success, anything up to 32 is an
    // error.
    if (reinterpret_cast<INT_PTR>(result) <= 32)
      PLX_LOG(BaseLogger::kError, u" %s启动ie err:%d", url.c_str(), static_cast<int>(GetLastError()));
    return;
  }
  CCommonDlgMgr::Instance().ShowIMBrowser(url.c_str(), u"注册帐号", 0x80ca0000, 0, 0, 0, 500, 405, true);
}

// Runs on every page switch before a new view is made, so at most one of the two exists. The
// pointers are cleared because other code, such as CloseLiveChannel, takes a non-null one as
// usable.
void MainDlg::RemoveWebViews() {
  if (m_communityWeb && m_ui.hltMivoraquan) m_ui.hltMivoraquan->Remove(m_communityWeb);
  if (m_liveWeb && m_ui.hltLiveWeb) m_ui.hltLiveWeb->Remove(m_liveWeb);
  m_communityWeb = nullptr;
  m_liveWeb = nullptr;
}

// Asks at most once per interval. With a last time of 10000, a call at 11800 returns and one at
// 11801 asks; with nothing stored, last is 0.
void MainDlg::RequestGameFriends() {
  const std::int64_t last = g_UserConfigDB.GetInt64Value(u"Main", u"LastGetGameFriend", 0);
  const std::uint32_t now = CIMDataMgr::Instance().GetServerTime();
  // Unsigned: a clock that went back still asks.
  if (now - static_cast<std::uint32_t>(last) <= kGameFriendInterval) return;
  ProtoValue request(ProtoValue::ObjectType);
  // The request carries the previous time, so it must be filled from last and not from now.
  request[u"ui32UpdateTime"] = static_cast<std::uint32_t>(last);
  IMMain::Instance().GetGameFriend(request);
  // Saved as soon as the request is issued, without waiting for an answer, so the interval counts
  // from the asking.
  g_UserConfigDB.SetValue(u"Main", u"LastGetGameFriend", static_cast<std::int64_t>(now));
}

void MainDlg::OnPageSelected(CControlUI* sender) {
  // The position in this table is the page number. It is stored as LastSelectedPage and tested
  // below as 2, 3 and 5, so reordering the rows would change the meaning of saved settings and
  // open the wrong content.
  const struct {
    COptionUI* option;
    CControlUI* page;
  } kPages[] = {
      {m_ui.optFriend, m_ui.hltFriend},       {m_ui.optGroup, m_ui.hltGroup},     {m_ui.optRecentContact, m_ui.hltRecentContact},
      {m_ui.optMivoraquan, m_ui.hltMivoraquan}, {m_ui.optGame, m_ui.hltGame},     {m_ui.optLive, m_ui.hltLive},
  };
  for (int page = 0; page < 6; ++page) {
    // Options absent from the window are null and skipped, which leaves the numbers of the others
    // unchanged.
    if (!kPages[page].option || sender != kPages[page].option) continue;
    RemoveWebViews();
    for (const auto& p : kPages)
      if (p.page) p.page->SetVisible(p.page == kPages[page].page);
    g_UserConfigDB.SetValue(u"Main", u"LastSelectedPage", page);
    if (page == 2) {
      RequestGameFriends();
    } else if (page == 3) {
      // The view is created and added even when offline; only the web login depends on
      // CheckOnline.
      m_communityWeb = new CWebkitUI;
      if (m_ui.hltMivoraquan) m_ui.hltMivoraquan->Add(m_communityWeb);
      if (CheckOnline()) WebLoginFor(2, 0, true);
    } else if (page == 5) {
      m_liveWeb = new CWebkitUI;
      if (m_ui.hltLiveWeb) m_ui.hltLiveWeb->Add(m_liveWeb);
      if (CheckOnline()) {
        // A configured address is loaded directly; the web login is used only when there is none.
        const std::u16string& live = CAppConfig::Instance().m_strLiveUrl;
        if (!live.empty())
          m_liveWeb->LoadUrl(live.c_str());
        else
          WebLoginFor(3, 0, false);
      }
    }
    return;
  }
  // Reached only when the sender is no page option. These options filter the group list by kind
  // and leave the visible page alone.
  const struct {
    COptionUI* option;
    int kind;
  } kGroupKinds[] = {{m_ui.optTypeGroup, CONTACT_GROUP},
                     {m_ui.optTypeTemGroup, CONTACT_TMP_GROUP},
                     {m_ui.optTypeFactionGroup, CONTACT_FACTION}};
  for (const auto& g : kGroupKinds) {
    if (!g.option || sender != g.option) continue;
    m_groupList.SetShownKind(g.kind);
    RefreshGroupGuide();
  }
}

void MainDlg::OnEditNotify(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  const CDuiString& type = msg.sType;
  CControlUI* focus = m_PaintManager.GetFocus();
  // The background shows which login box is active: picture 0 for neither, 1 for the account, 2
  // for the password.
  auto boxImage = [this](const char16_t* image) {
    if (m_ui.vltAccAndPsw) m_ui.vltAccAndPsw->SetBkImage(image);
  };
  if (type == u"richeditnotify") {
    // A password belongs to one account, so any change to the account text empties it.
    if (msg.wParam == kRichEditChange && sender == m_ui.editAccount && m_ui.editPsw) m_ui.editPsw->SetText(u"");
  } else if (type == u"killfocus") {
    if (sender == m_ui.editAccount) {
      m_ui.editAccount->SetSel(-1, -1);
      if (focus != m_ui.editPsw) boxImage(u"file='logindlg/acc_and_psw0.png'");
    } else if (sender == m_ui.editPsw) {
      m_ui.editPsw->SetSel(-1, -1);
      if (focus != m_ui.editAccount) boxImage(u"file='logindlg/acc_and_psw0.png'");
      if (m_ui.lbLockTip) m_ui.lbLockTip->SetVisible(false);
    } else if (sender == m_ui.editSign) {
      const user_info* self = CIMDataMgr::Instance().GetSelfInfo();
      const std::u16string text = m_ui.editSign->GetText().GetData();
      // Leaving the signature box sends the text only if it differs from the known one, or if the
      // own user data isn't there to compare with.
      if (!self || text != self->strSign) {
        ProtoValue changes(ProtoValue::ObjectType);
        changes[u"strSign"] = text;
        IMMain::Instance().ModifySelfInfo(changes);
      }
    }
  } else if (type == u"setfocus") {
    if (sender == m_ui.editAccount) {
      boxImage(u"file='logindlg/acc_and_psw1.png'");
    } else if (sender == m_ui.editPsw) {
      boxImage(u"file='logindlg/acc_and_psw2.png'");
      if (m_ui.lbLockTip) m_ui.lbLockTip->SetVisible(GetKeyState(VK_CAPITAL) != 0);
    }
  } else if (type == u"return") {
    // Return in a login box logs in. In the signature box it only moves the focus to the window,
    // and the resulting killfocus does the saving, so Return and clicking elsewhere share one
    // path.
    if (sender == m_ui.editAccount || sender == m_ui.editPsw)
      Login(false);
    else if (sender == m_ui.editSign)
      SetFocus(m_hWnd);
  }
}

// Group and recent rows share this, as both know their type only at run time. A type without a
// chat window is ignored.
void MainDlg::OpenContactChat(int type, std::uint32_t id) {
  CChatDlgMap& chats = CChatDlgMap::Instance();
  switch (type) {
    case CONTACT_FRIEND:
      chats.OpenUserChatDlg(id);
      break;
    case CONTACT_GROUP:
      chats.OpenGroupChatDlg(id);
      break;
    case CONTACT_TMP_GROUP:
      chats.OpenTmpGroupChatDlg(id);
      break;
    case CONTACT_FACTION:
      chats.OpenFacGroupChatDlg(id);
      break;
    default:
      break;
  }
}

void MainDlg::OnListItem(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  const CDuiString& type = msg.sType;
  const int kind = sender->GetKindCode();
  // A single click also arrives here but opens nothing.
  const bool open = type == u"itemdbclick" || type == u"itemactivate";
  if (open && kind == kKindFriendRow) {
    CChatDlgMap::Instance().OpenUserChatDlg(m_friendList.GetItemUid(sender));
  } else if (open && (kind == kKindGroupRow || kind == kKindTmpGroupRow || kind == kKindFactionRow)) {
    if (auto* group = dynamic_cast<CGroupElement*>(sender)) OpenContactChat(group->GetKind(), group->GetId());
  } else if (open && kind >= kKindRecentFriend && kind <= kKindRecentFaction) {
    // The range test needs the recent kinds to be numbered without foreign kinds between friend
    // and faction. The recommendation kind must stay outside, or this branch would take it before
    // the next one.
    if (auto* recent = dynamic_cast<CRecentContactElement*>(sender)) OpenContactChat(recent->GetType(), recent->GetId());
  } else if (type == u"itemdbclick" && kind == kKindRecentRecommend) {
    // The recommendations replace the recent list in the same place; btn_back and btn_clear swap
    // them back. Opening them counts as reading, so the unread count of the entry with id 0 is
    // reset as well.
    if (m_ui.hltLstRecentContact) m_ui.hltLstRecentContact->SetVisible(false);
    if (m_ui.vltLstFriendRecommend) m_ui.vltLstFriendRecommend->SetVisible(true);
    m_recentContactList.SetUnreadCount(0, CONTACT_RECOMMEND, 0);
    m_friendRecommendList.ClearNew();
    OnMsgAlertNotify(0, nullptr);
  } else if (type == u"itemhover" || type == u"itemleave") {
    OnRowHover(sender, type == u"itemhover");
  }
}

void MainDlg::OnRowHover(CControlUI* sender, bool enter) {
  const int kind = sender->GetKindCode();
  if (kind == kKindFriendRow) {
    auto* row = dynamic_cast<CFriendElement*>(sender);
    // Arguments are evaluated before SetRowHover can test the row, so a failed cast must pass 0
    // here instead of calling GetUid on null.
    SetRowHover(row, CONTACT_FRIEND, row ? row->GetUid() : 0, enter);
  } else if (kind == kKindGroupRow || kind == kKindTmpGroupRow || kind == kKindFactionRow) {
    auto* row = dynamic_cast<CGroupElement*>(sender);
    SetRowHover(row, row ? row->GetKind() : 0, row ? row->GetId() : 0, enter);
  } else if (kind >= kKindRecentFriend && kind <= kKindRecentFaction) {
    auto* row = dynamic_cast<CRecentContactElement*>(sender);
    SetRowHover(row, row ? row->GetType() : 0, row ? row->GetId() : 0, enter);
  } else if (kind == kKindRecommendRow) {
    // The add button follows the pointer alone, with no unread alerts needed.
    if (auto* row = dynamic_cast<CFriendRecommendElement*>(sender)) row->ShowAddButton(enter);
  }
}

void MainDlg::CloseLiveChannel() {
  if (CMivoraLiveDlg* live = CCommonDlgMgr::Instance().GetMivoraLiveDlg(1)) {
    // Channel 42 gives CloseChannel("42"). The cast makes the argument match %d, since variable
    // arguments are not converted to fit the format.
    const std::u16string script = platform::FormatW(u"CloseChannel(\"%d\")", static_cast<int>(live->GetChannelId()));
    PLX_LOG(BaseLogger::kInfo, u"btn_play_quit %s", script.c_str());
    // The page keeps the channel list: it hears of the closing first.
    if (m_liveWeb) m_liveWeb->runJS(script.c_str());
    live->Close(1);
  }
  // Runs even when no live dialog was open, so a leftover tip disappears too.
  if (m_ui.hltLiveTip) m_ui.hltLiveTip->SetVisible(false);
}
