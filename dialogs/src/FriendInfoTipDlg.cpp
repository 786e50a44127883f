/*
 * Shows a hover card about one friend: head picture, name, signature, offline time, games, current
 * role and a foldable web panel. ShowDlg records the wanted friend and starts a delayed show,
 * InitData switches the card to that friend, and UpdateData refills the controls from cached data.
 * Server answers come back through OnIMEvent and lead to another UpdateData, which ends by
 * resizing the window. A single shared instance is reused until its window is destroyed, and a
 * pair of timers decides when it appears and goes away.
 */
#include "dialogs/FriendInfoTipDlg.h"

#include <algorithm>
#include <set>

#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Format.h"
#include "platform/Time.h"
#include "setvara/AppConfig.h"
#include "setvara/ConfigDB.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinUser.h"
#include "utilon/CommonUtilsEx.h"
#include "utilon/GameInfoMgr.h"
#include "utilon/WindowUtils.h"

#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/IMWindowMsg.h"

using namespace DuiLib;

// s_ui32Uid is the friend last asked for and m_uid the friend on display; they differ between
// ShowDlg and InitData.
CFriendInfoTipDlg* CFriendInfoTipDlg::s_pDlg = nullptr;
HWND CFriendInfoTipDlg::s_hOwner = nullptr;
std::uint32_t CFriendInfoTipDlg::s_ui32Uid = 0;

namespace {

constexpr int kHeadSize = 60;
constexpr int kNameMaxWidth = 115;
constexpr int kRoleNameMaxWidth = 115;
constexpr int kRoleNameExtra = 20;
constexpr int kSignHeight = 40;
constexpr int kSignHeightOffline = 52;
constexpr int kOfflineExtra = kSignHeightOffline - kSignHeight;
constexpr int kGap = 10;  // between the card and its anchor, and below the circle row
constexpr int kGameSpacer = 4;
constexpr int kGameIcon = 25;
constexpr int kRoleIcon = 40;
constexpr int kFirstImagelessSlot = 5;  // unplayed games from here on show no icon
constexpr DWORD kZoneFreshMs = 3000;
constexpr unsigned int kWebLoginZone = 2;

// Takes the frame number, the path of the head picture, and either the gray attribute or an empty
// string.
constexpr char16_t kHeadImage[] = u"file='big_head_%d.png' file='%s'%s dest='4,4,64,64' roundcorner='8,8'";

int TextWidth(CPaintManagerUI& pm, const std::u16string& text, int font) {
  return CRenderEngine::GetTextSize(pm.GetPaintDC(), &pm, text.c_str(), font, DT_SINGLELINE).cx;
}

// The role a card shows: the first of the game played now with an id and a name.
const ProtoValue* ShownRole(const ProtoValue& record) {
  const unsigned int game = record[u"ui16OnlineGameId"];
  if (!game) return nullptr;
  // Roles are grouped under the game id written in decimal, so game 12 is looked up as "12".
  const ProtoValue& roles = record[u"objOnlineGameRoles"][platform::FormatW(u"%u", game)];
  // The array test sits in the loop condition, so a missing or malformed list ends in the null
  // return.
  for (unsigned int i = 0; roles.isArray() && i < roles.size(); ++i) {
    const ProtoValue& role = roles[i];
    if (static_cast<unsigned int>(role[u"ui32RoleId"]) != 0 && role[u"strRole"].isString() &&
        !role[u"strRole"].string().empty())
      return &role;
  }
  return nullptr;
}

}  // namespace

CFriendInfoTipDlg::CFriendInfoTipDlg() = default;

CFriendInfoTipDlg::~CFriendInfoTipDlg() {
  // The web control holds a bare pointer to the handler, which goes away with this object, so it
  // is detached first.
  if (m_pWebkit) m_pWebkit->SetClientHandler(nullptr);
}

// Asks for the card without showing it at once. The owner window is kept because SetTipPosByOriPt
// places the card against it.
CFriendInfoTipDlg* CFriendInfoTipDlg::ShowDlg(std::uint32_t uid, HWND hOwner) {
  s_hOwner = hOwner;
  s_ui32Uid = uid;
  if (!s_pDlg) {
    auto* dlg = new CFriendInfoTipDlg;
    if (!dlg->Create(nullptr, u"", WS_POPUP, WS_EX_TOOLWINDOW)) return nullptr;
    // The shared pointer is set after the window exists, so a failed creation leaves it null and
    // the next call tries again.
    s_pDlg = dlg;
  }
  if (!IsWindowVisible(s_pDlg->GetHWND()) && !s_pDlg->m_bShowTimer) s_pDlg->SetTimerShow();
  // Needed for a card already on screen: SetTimerShow is skipped then, and a pending hide would
  // close the card under its new friend.
  if (s_pDlg->m_bHideTimer) s_pDlg->KillTimerHide();
  return s_pDlg;
}

void CFriendInfoTipDlg::HideDlg() {
  if (s_pDlg) s_pDlg->SetTimerHide();
}

void CFriendInfoTipDlg::CloseDlg() {
  if (s_pDlg) s_pDlg->Close(1);
}

// Starting one timer cancels the other, so a show and a hide are not left pending together. The
// flag follows the result of SetTimer: if that fails, the flag stays false and a later call can
// try again.
void CFriendInfoTipDlg::SetTimerShow() {
  if (IsWindowVisible(m_hWnd)) return;
  if (!m_bShowTimer) m_bShowTimer = SetTimer(m_hWnd, kShowTimer, kDelayMs, nullptr) != 0;
  KillTimerHide();
}

// Asking again while the timer runs does not restart the delay, so repeated calls cannot keep the
// card open.
void CFriendInfoTipDlg::SetTimerHide() {
  if (!m_bHideTimer) m_bHideTimer = SetTimer(m_hWnd, kHideTimer, kDelayMs, nullptr) != 0;
  KillTimerShow();
}

void CFriendInfoTipDlg::KillTimerShow() {
  if (!m_bShowTimer) return;
  KillTimer(m_hWnd, kShowTimer);
  m_bShowTimer = false;
}

void CFriendInfoTipDlg::KillTimerHide() {
  if (!m_bHideTimer) return;
  KillTimer(m_hWnd, kHideTimer);
  m_bHideTimer = false;
}

CDuiString CFriendInfoTipDlg::GetSkinFile() { return u"xml\\FriendInfoTip.xml"; }

bool CFriendInfoTipDlg::CircleOn() { return !CAppConfig::Instance().m_strCircle.empty(); }

void CFriendInfoTipDlg::InitIMWindow() {
  auto label = [this](const char16_t* name) { return static_cast<CLabelUI*>(m_PaintManager.FindControl(name)); };
  auto box = [this](const char16_t* name) { return static_cast<CContainerUI*>(m_PaintManager.FindControl(name)); };
  m_pBtnUserIcon = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_user_icon"));
  m_pLbUserName = label(u"lb_user_name");
  m_pLbUserId = label(u"lb_user_id");
  m_pLbUserLevel = label(u"lb_user_level");
  m_pLbUserSign = label(u"lb_user_sign");
  m_pLbPlatform = label(u"lb_platform");
  m_pVltSign = box(u"vlt_sign");
  m_pLbOfflineDay = label(u"lb_offline_day");
  m_pHltGame = box(u"hlt_game");
  m_pVltOnlineGamingRole = box(u"vlt_online_gaming_role");
  m_pLbOnlineGamingIcon = label(u"lb_online_gaming_icon");
  m_pLbOnlineGamingName = label(u"lb_online_gaming_name");
  m_pLbRoleName = label(u"lb_role_name");
  m_pLbRoleLevel = label(u"lb_role_level");
  m_pLbRoleOtherInfo = label(u"lb_role_other_info");
  m_pHltMivoraqTarvello = box(u"hlt_mivoraq_tarvello");
  m_pBtnMivoraqTitle = static_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_mivoraq_title"));
  m_pLbMivoraqJint = label(u"lb_mivoraq_jint");
  m_pVltMivoraqBody = box(u"vlt_mivoraq_body");
  m_pHltMivoraqTitle = box(u"hlt_mivoraq_title");
  m_pVltMivoraqBody->EnableScrollBar(false, false);
  // Paired with RemoveListener in OnFinalMessage.
  IMMain::Instance().AddListener(this);
}

// With the own-skin setting on, the given skin id passes through unchanged. Otherwise the friend's
// configured skin is used, then the id stored for that friend in the global config, and 1 if both
// are 0.
bool CFriendInfoTipDlg::GetSkinInfo(unsigned int skinId, DuiSkinInfo& info) {
  if (!CIMSysCfgMgr::Instance().GetBoolValue(SYSCFG_USE_SELF_SKIN, false)) {
    auto id = static_cast<unsigned int>(CIMDataMgr::Instance().GetUserIntConfig(m_uid, SYSCFG_SKIN_ID, 0));
    if (id == 0)
      id = static_cast<unsigned int>(g_GlobalConfigDB.GetIntValue(u"SkinId", platform::FormatW(u"%u", m_uid), 0));
    skinId = id == 0 ? 1 : id;
  }
  return CIMWindowBase::GetSkinInfo(skinId, info);
}

void CFriendInfoTipDlg::InitData() {
  // The same friend again keeps the open panel, its page and the filled controls.
  if (s_ui32Uid == m_uid) return;
  m_uid = s_ui32Uid;
  // A new friend starts with the circle panel folded in and no page.
  if (m_pWebkit) {
    // The order matters: the handler is detached while the control is still there, and released
    // after the control has left the panel. The null pointer makes ToggleFold create a new page
    // for the next friend.
    m_pWebkit->SetClientHandler(nullptr);
    m_pVltMivoraqBody->Remove(m_pWebkit);
    m_pWebkit = nullptr;
  }
  m_pHandler.reset();
  m_strCircleUrl.clear();
  m_nCircleHeight = 0;
  m_bFoldOut = false;
  m_pLbMivoraqJint->SetBkImage(u"main/jint_1.png");
  m_pHltMivoraqTarvello->SetVisible(CircleOn());
  UpdateData();
  ApplySkin();
  IMMain& im = IMMain::Instance();
  // A hidden card leaves this request to the show timer, so a card dismissed before the delay ends
  // does not ask for details.
  if (IsWindowVisible(m_hWnd)) AskForDetails();
  im.GetUserSkin(m_uid);
}

void CFriendInfoTipDlg::AskForDetails() {
  IMMain::Instance().GetUserInfoEx(m_uid, false);
  IMMain::Instance().GetUserOnlineRole(m_uid, false);
}

// Rows run from longest to shortest and the first one reached wins: 45 days falls through to the
// 30-day text. From 3 to 6 days the number itself is shown, and 2 days give an empty string, which
// hides the line.
std::u16string CFriendInfoTipDlg::OfflineText(unsigned int days) {
  struct Step {
    unsigned int days;
    const char16_t* text;
  };
  static constexpr Step kSteps[] = {
      {120, u"已离线很久了"}, {90, u"已离线三个月"}, {60, u"已离线两个月"}, {30, u"已离线一个月"},
      {21, u"已离线三周"},   {14, u"已离线两周"},   {7, u"已离线一周"},
  };
  for (const Step& step : kSteps)
    if (days >= step.days) return step.text;
  return days >= 3 ? platform::FormatW(u"已离线%d天", days) : std::u16string();
}

// Can run at any time after the controls are loaded, and does so after most changes. If the friend
// is not cached, it returns early and leaves both contents and size as they were.
void CFriendInfoTipDlg::UpdateData() {
  const user_info* user = CIMDataMgr::Instance().GetUserInfo(m_uid);
  if (!user) return;
  const std::u16string head = CTVPathMgr::Instance().GetUserHeadPath(user->ui16IconId, user->strIconFile, kHeadSize);
  const char16_t* gray = CIMDataMgr::Instance().IsShownOffline(m_uid) ? u" gray='true'" : u"";
  // Frame 0 is the normal state, while hot and pressed share frame 1.
  m_pBtnUserIcon->SetNormalImage(platform::FormatW(kHeadImage, 0, head.c_str(), gray).c_str());
  m_pBtnUserIcon->SetHotImage(platform::FormatW(kHeadImage, 1, head.c_str(), gray).c_str());
  m_pBtnUserIcon->SetPushedImage(platform::FormatW(kHeadImage, 1, head.c_str(), gray).c_str());

  m_pLbUserName->SetText(user->strNick.c_str());
  const int nameWidth = TextWidth(m_PaintManager, user->strNick, 1);
  // The label shrinks to its text up to 115 pixels. A 90-pixel name gets 90 and no tooltip; a
  // 140-pixel name gets 115 and the full name as tooltip.
  m_pLbUserName->SetToolTip(nameWidth > kNameMaxWidth ? user->strNick.c_str() : u"");
  m_pLbUserName->SetFixedWidth(std::min(nameWidth, kNameMaxWidth));
  const std::u16string id = platform::FormatW(u" #%u ", m_uid);
  m_pLbUserId->SetText(id.c_str());
  m_pLbUserId->SetFixedWidth(TextWidth(m_PaintManager, id, 2));
  m_pLbUserLevel->SetText(platform::FormatW(u"%d", user->ui16Level).c_str());

  // On these two platform values the platform label takes the place of the signature.
  const bool platformLine = user->ui32Platform == 2 || user->ui32Platform == 3;
  m_pLbUserSign->SetVisible(!platformLine);
  m_pLbPlatform->SetVisible(platformLine);
  if (!platformLine) {
    m_pLbUserSign->SetText(user->strSign.c_str());
    m_pLbUserSign->SetToolTip(user->strSign.c_str());
  }

  const std::u16string offline = OfflineText(user->ui16OfflineDays);
  m_pLbOfflineDay->SetVisible(!offline.empty());
  m_pLbOfflineDay->SetText(offline.c_str());
  m_pVltSign->SetFixedHeight(offline.empty() ? kSignHeight : kSignHeightOffline);
  // Must be set before ShowOnlineGamingRole below, whose resize adds it. It is 52 - 40 = 12 when
  // the offline line shows, matching the taller signature box.
  m_nOfflineExtra = offline.empty() ? 0 : kOfflineExtra;

  ShowMivoraQuan();
  ShowGameIcon(user->objExtra);
  ProtoValue record;
  user->GenerateValue(record);
  ShowOnlineGamingRole(record);
}

void CFriendInfoTipDlg::ShowMivoraQuan() {
  const user_info* user = CIMDataMgr::Instance().GetUserInfo(m_uid);
  const std::u16string name = user ? user->GetShowName() : std::u16string();
  m_pBtnMivoraqTitle->SetText(platform::FormatW(u"%s的Mivora圈", name.c_str()).c_str());
  // Visibility follows the fold flag here as well, so a refresh does not open or close the panel.
  m_pVltMivoraqBody->SetVisible(m_bFoldOut);
}

// Lists played games first, then the other games marked as shown. The set drops duplicates and
// sorts by id: played ids 7, 3, 7, 0 with shown games 3 and 5 give 3 and 7 as played, then 5 as
// unplayed.
std::vector<CFriendInfoTipDlg::GameSlot> CFriendInfoTipDlg::GameSlots(const ProtoValue& extra) {
  std::set<unsigned int> played;
  const ProtoValue& games = extra[u"arrPlayedGames"];
  for (unsigned int i = 0; games.isArray() && i < games.size(); ++i) {
    const unsigned int id = games[i];
    if (id) played.insert(id);
  }
  std::vector<GameSlot> slots;
  for (unsigned int id : played) slots.push_back({id, true});
  for (const GameInfoItem& game : GameInfoMgr::Instance().GetGameList())
    if (game.shown && !played.count(game.id)) slots.push_back({game.id, false});
  return slots;
}

void CFriendInfoTipDlg::ShowGameIcon(const ProtoValue& extra) {
  // The row is rebuilt on every refresh, so the old icons must go first or they would pile up.
  m_pHltGame->RemoveAll();
  const std::vector<GameSlot> slots = GameSlots(extra);
  for (size_t i = 0; i < slots.size(); ++i) {
    auto* spacer = new CLabelUI;
    spacer->SetFixedWidth(kGameSpacer);
    m_pHltGame->Add(spacer);
    auto* icon = new CButtonUI;
    icon->SetEnabled(false);
    icon->SetFixedWidth(kGameIcon);
    icon->SetFixedHeight(kGameIcon);
    const std::u16string name = GameInfoMgr::Instance().GetGameName(slots[i].id);
    if (!name.empty()) icon->SetToolTip(name.c_str());
    // The index counts played games too. With 3 played, the unplayed games in slots 3 and 4 get
    // gray images and later ones stay blank; with 5 or more played, no unplayed game has an image.
    if (slots[i].played || i < static_cast<size_t>(kFirstImagelessSlot)) {
      const std::u16string path = CTVPathMgr::Instance().GetGameIconPath(static_cast<int>(slots[i].id), kGameIcon);
      std::u16string image = platform::FormatW(u"file='%s' roundcorner='4,4'", path.c_str());
      if (!slots[i].played) image += u" gray='true'";
      icon->SetNormalImage(image.c_str());
    }
    m_pHltGame->Add(icon);
  }
}

// Both outcomes end in CalcPosOfMivoraQ, with a taller base height when a role is shown, so the
// window is resized even when there is nothing to display.
void CFriendInfoTipDlg::ShowOnlineGamingRole(const ProtoValue& record) {
  const ProtoValue* role = ShownRole(record);
  if (!role) {
    m_pVltOnlineGamingRole->SetVisible(false);
    CalcPosOfMivoraQ(kBaseHeight);
    return;
  }
  const unsigned int game = record[u"ui16OnlineGameId"];
  m_pVltOnlineGamingRole->SetVisible(true);
  const std::u16string icon = CTVPathMgr::Instance().GetGameIconPath(static_cast<int>(game), kRoleIcon);
  m_pLbOnlineGamingIcon->SetBkImage(platform::FormatW(u"file='%s' roundcorner='4,4'", icon.c_str()).c_str());
  m_pLbOnlineGamingName->SetText(
      platform::FormatW(u"《%s》游戏中", GameInfoMgr::Instance().GetGameName(game).c_str()).c_str());
  const std::u16string roleName = (*role)[u"strRole"].string();
  m_pLbRoleName->SetText(roleName.c_str());
  const int width = TextWidth(m_PaintManager, roleName, 0);
  m_pLbRoleName->SetToolTip(width > kRoleNameMaxWidth ? roleName.c_str() : u"");
  // The extra 20 pixels are added after the limit: a 60-pixel name gets 80, a 150-pixel name 135.
  m_pLbRoleName->SetFixedWidth(std::min(width, kRoleNameMaxWidth) + kRoleNameExtra);
  m_pLbRoleLevel->SetText(platform::FormatW(u"Lv %d", static_cast<unsigned int>((*role)[u"ui16Level"])).c_str());
  m_pLbRoleOtherInfo->SetText((*role)[u"strServer"].isString() ? (*role)[u"strServer"].string().c_str() : u"");
  CalcPosOfMivoraQ(kRoleHeight);
}

// Adds up the window height from the parts now visible. An unfolded page of 300 with the offline
// line adds the title height + 10 + 300 + 12 to the base; folded in, the 300 drops out.
void CFriendInfoTipDlg::CalcPosOfMivoraQ(int baseHeight) {
  int height = baseHeight;
  if (CircleOn()) {
    height += m_pHltMivoraqTitle->GetFixedHeight() + kGap;
    if (m_bFoldOut) height += m_nCircleHeight;
  }
  height += m_nOfflineExtra;
  // The page's height comes from the server: never taller than the screen.
  const RECT work = WorkArea();
  // An empty rectangle is ignored, since it would shrink the card to nothing.
  if (work.bottom > work.top) height = std::min<int>(height, work.bottom - work.top);
  SetWindowPos(m_hWnd, nullptr, 0, 0, kWidth, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT CFriendInfoTipDlg::WorkArea() const { return WindowUtils::GetMonitorRect(m_hWnd); }

void CFriendInfoTipDlg::MoveTo(int x, int y) {
  // Repeated requests for the same place are dropped, which spares a window call when the card is
  // positioned over and over.
  if (m_lastPos.x == x && m_lastPos.y == y) return;
  m_lastPos = POINT{x, y};
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// Right and bottom edges lie outside, as usual for a RECT.
bool Inside(const RECT& rc, POINT pt) { return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom; }

// Shifts the card vertically into the area: with an area of 0 to 1080 and a height of 400, y = 900
// becomes 680 and y = -20 becomes 0.
int PlaceY(int y, int h, const RECT& work) {
  if (y < work.top) return work.top;
  if (y + h > work.bottom) return work.bottom - h;
  return y;
}

}  // namespace

// Prefers the left side of the point: x = 500 with a 250-wide card gives 500 - 250 - 10 = 240. If
// that crosses the left edge, the card goes to the right of the anchor window; if the point lies
// beyond the right edge, the card is pulled back inside with the same gap.
void CFriendInfoTipDlg::SetTipPos(POINT pt, HWND hAnchor) {
  const RECT rc = GetWindowRect();
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  const RECT work = WorkArea();
  int x = pt.x - w - kGap;
  if (x < work.left) {
    RECT anchor{};
    ::GetWindowRect(hAnchor, &anchor);
    x = anchor.right + kGap;
  } else if (pt.x - kGap > work.right) {
    x = work.right - w - kGap;
  }
  MoveTo(x, PlaceY(pt.y, h, work));
}

void CFriendInfoTipDlg::SetTipPosByOriPt(POINT, POINT pt2) {
  const RECT rc = GetWindowRect();
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  const RECT work = WorkArea();
  RECT owner{};
  ::GetWindowRect(s_hOwner, &owner);
  int x = owner.right + kGap;
  // Without room to the right of the owner, the card goes left of the point. With the owner ending
  // at 1800, a width of 250 and an area ending at 1920, 1810 + 250 is too far, so x becomes pt2.x
  // - 250.
  if (x + w > work.right) x = pt2.x - w;
  MoveTo(x, PlaceY(pt2.y, h, work));
}

// Remembers where and when the press began so that OnButtonUp can recognise a click. It returns
// false in either case, and the message still reaches the base window.
bool CFriendInfoTipDlg::OnButtonDown(POINT pt) {
  if (!m_pVltMivoraqBody->IsVisible() || !Inside(m_pVltMivoraqBody->GetPos(), pt)) return false;
  m_pPressed = m_pVltMivoraqBody;
  m_dwPressTick = GetTickCount();
  m_PaintManager.SetFocus(m_pVltMivoraqBody);
  m_PaintManager.SetCapture();
  return false;
}

bool CFriendInfoTipDlg::OnButtonUp(POINT pt) {
  if (!m_pVltMivoraqBody->IsVisible() || !Inside(m_pVltMivoraqBody->GetPos(), pt)) return false;
  m_PaintManager.ReleaseCapture();
  const bool pressed = m_pPressed == m_pVltMivoraqBody;
  m_pPressed = nullptr;
  // A short press that began and ended on the panel counts as a click; longer ones do nothing
  // more. Unsigned subtraction keeps the duration right when the tick counter wraps.
  if (pressed && GetTickCount() - m_dwPressTick <= kPressMs) {
    if (CIMDataMgr::Instance().m_bConnected) {
      ProtoValue request(ProtoValue::ObjectType);
      request[u"ui32Seq"] = CommonUtils::GenClientId();
      request[u"ui8Type"] = kWebLoginZone;
      request[u"ui32Uid"] = m_uid;
      IMMain::Instance().WebLogin(request);
    } else {
      CBubbleTip::Instance().ShowTips(m_hWnd, u"服务器连接已断开！");
    }
  }
  // True makes HandleMessage swallow the release, even when the press was too long for a click.
  return true;
}

LRESULT CFriendInfoTipDlg::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (uMsg) {
    case WM_TIMER:
      // Shown without activation, so the window the user is working in keeps the focus. The timer
      // would repeat, hence the kill right after.
      if (wParam == kShowTimer) {
        ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
        KillTimerShow();
        AskForDetails();
      } else if (wParam == kHideTimer) {
        // A pointer resting on the card keeps it open; leaving the card starts a new hide delay.
        if (!m_bMouseIn) Close(1);
        KillTimerHide();
      }
      break;
    case WM_MOUSEMOVE:
      if (!m_bMouseIn) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
        // Windows reports a leave once per request, so tracking is armed again on the first move
        // after each leave. The flag is set on success alone, otherwise no leave message would
        // come to clear it.
        if (TrackMouseEvent(&track)) {
          m_bMouseIn = true;
          KillTimerHide();
        }
      }
      break;
    case WM_MOUSELEAVE:
      m_bMouseIn = false;
      SetTimerHide();
      break;
    case WM_LBUTTONDOWN:
      OnButtonDown(pt);
      break;
    case WM_LBUTTONUP:
      if (OnButtonUp(pt)) return 0;
      break;
    case WM_WEB_LOAD_FINISHED:
      UpdateData();
      m_PaintManager.Invalidate();
      break;
    default:
      break;
  }
  return CIMWindowBase::HandleMessage(uMsg, wParam, lParam);
}

// Opens or closes the web panel. The browser control is created on the first opening for a friend
// and kept through later folds, and the address it loads arrives through OnIMEvent.
void CFriendInfoTipDlg::ToggleFold() {
  if (!m_bFoldOut) {
    if (!m_pWebkit) {
      m_pWebkit = new CWebkitUI;
      m_pVltMivoraqBody->Add(m_pWebkit);
      m_pHandler = std::make_unique<CWebkitHandler>();
      m_pHandler->Init(m_hWnd, WM_WEB_LOAD_FINISHED);
      m_pWebkit->SetClientHandler(m_pHandler.get());
    }
    const user_info* user = CIMDataMgr::Instance().GetUserInfo(m_uid);
    const ProtoValue zone = user ? user->objZone : ProtoValue();
    const unsigned int asked = zone[u"ui32TickCount"];
    // An answer older than a few seconds, or none yet: ask again.
    if (GetTickCount() - asked > kZoneFreshMs || m_strCircleUrl.empty()) {
      ProtoValue request(ProtoValue::ObjectType);
      request[u"ui32FriId"] = m_uid;
      IMMain::Instance().GetLastZoneTips(request);
    }
  }
  // Flipped before UpdateData, because the height calculation there reads the flag.
  m_bFoldOut = !m_bFoldOut;
  m_pVltMivoraqBody->SetVisible(m_bFoldOut);
  m_pLbMivoraqJint->SetBkImage(m_bFoldOut ? u"main/jint_2.png" : u"main/jint_1.png");
  UpdateData();
}

void CFriendInfoTipDlg::Notify(TNotifyUI& msg) {
  if (msg.sType != u"click" || !msg.pSender) return;
  const CDuiString name = msg.pSender->GetName();
  if (name == u"btn_user_icon") CCommonDlgMgr::Instance().ShowUserInfoDlg(m_uid, nullptr);
  else if (name == u"btn_mivoraq_title") ToggleFold();
}

// Reacts to two events: changed data of the friend on display, and the answer to the request sent
// by ToggleFold. The answer is read from the cached user record, not from the event's own value.
void CFriendInfoTipDlg::OnIMEvent(unsigned long event, unsigned int, long param2, const ProtoValue&) {
  if (event == IMEVT_USER_INFO_CHANGED && static_cast<std::uint32_t>(param2) == m_uid) {
    UpdateData();
  } else if (event == IMEVT_ZONE_TIPS_RESULT) {
    const user_info* user = CIMDataMgr::Instance().GetUserInfo(m_uid);
    // A missing code is not taken for success: the field must exist and be 0 before address and
    // height are accepted.
    if (user && user->objZone.type() == ProtoValue::ObjectType && user->objZone.has_member(u"ui8Code") &&
        static_cast<unsigned int>(user->objZone[u"ui8Code"]) == 0) {
      const ProtoValue& url = user->objZone[u"strZoneUrl"];
      m_strCircleUrl = url.isString() ? url.string() : std::u16string();
      // Limited while still unsigned, so a value such as 4000000000 becomes 32767 instead of a
      // negative height.
      m_nCircleHeight = static_cast<int>(std::min<unsigned int>(user->objZone[u"ui32High"], 0x7FFF));
      // Only pages of the web: the address comes from the server.
      const bool web = m_strCircleUrl.rfind(u"http://", 0) == 0 || m_strCircleUrl.rfind(u"https://", 0) == 0;
      if (m_pWebkit && web) {
        m_pWebkit->Stop();
        m_pWebkit->LoadUrl(m_strCircleUrl.c_str());
      }
    }
    UpdateData();
  }
}

void CFriendInfoTipDlg::OnFinalMessage(HWND hWnd) {
  // Without this the message core would keep calling an object that is going away. Clearing the
  // shared pointer lets the next ShowDlg build a new card.
  IMMain::Instance().RemoveListener(this);
  if (s_pDlg == this) s_pDlg = nullptr;
  EndFinalMessage(hWnd, nullptr);
}
