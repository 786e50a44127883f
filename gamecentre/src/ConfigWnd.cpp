/*
 * Runs the settings window: it fills the controls from the stored preferences, the installed games
 * and the IM client's published settings, then passes each change on as the user makes it.
 * OpenConfigWnd creates the single window, InitWindow binds and fills the controls, and from then
 * on Notify routes clicks and selections to the handlers. Preferences are written to
 * PreferenceSettings and saved at once, while IM settings and hot keys go out as small messages
 * keyed by setting id. Typed hot keys take another path, through MessageHandler. The tag of a
 * hot-key field holds its current code, which showing, typing, restoring and switching must all
 * keep up to date.
 */
#include "ConfigWnd.h"

#include <optional>
#include <string>

#include "AppSettings.h"
#include "GameFiles.h"
#include "GameInfo.h"
#include "IMAgent.h"
#include "LudorixLog.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "PreferenceSettings.h"
#include "ReadProcessor.h"
#include "TipWindows.h"
#include "fundra/VKMap.h"
#include "platform/Format.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "runtime/CodeConversion.h"
#include "runtime/ProtoValue.h"
#include "uikit/ButtonUI.h"
#include "uikit/ComboUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/OptionUI.h"
#include "uikit/RichEditUI.h"
#include "uikit/WinInput.h"
#include "utilon/CommonUtilsEx.h"
#include "utilon/WindowUtils.h"

using namespace DuiLib;

namespace {

// Set by OpenConfigWnd before the window is created and cleared when the object goes.
// OpenConfigWnd also relies on it to learn whether a failed window has already deleted itself.
ConfigWnd* g_current = nullptr;

constexpr char16_t kTitle[] = u"设置";
constexpr DWORD kStyle = 0x80CA0000;  // popup, caption, system menu, minimise box
constexpr char16_t kChooseFolderTitle[] = u"选择文件夹";

// The folder dialog runs the message loop: an IM sign-out or the exit may
// close this window meanwhile, and its object and controls go once the click
// returns. Nothing then; empty when cancelled.
std::optional<std::u16string> AskFolder(HWND owner, const std::u16string& start) {
  // The watch has to exist before the dialog opens, since the owner may be destroyed while the
  // dialog is up.
  const CWindowWatch window(owner);
  std::u16string chosen = CommonUtils::SelectFolder(owner, start, kChooseFolderTitle);
  if (window.Gone()) return std::nullopt;
  return chosen;
}
constexpr char16_t kWrongGameFolder[] = u"该文件夹未包含该游戏的正确版本，请检查游戏路径再重试。";
constexpr DWORD kHotKeyOnColor = 0x000000;
constexpr DWORD kHotKeyOffColor = 0x888888;

constexpr int kPageCount = 4;
// Runs parallel to kPages: the option at an index opens the page at the same index, and that index
// is also the page number SelectPage takes.
const char16_t* const kPageOptions[kPageCount] = {u"op_base_config", u"op_install_config", u"op_im_msg_config",
                                                  u"op_im_hotkey_config"};
const char16_t* const kPages[kPageCount] = {u"vl_base_config", u"vl_install_config", u"vl_im_msg_config",
                                            u"vl_im_hotkey_config"};

// The preference check boxes and the member each one stands for.
struct PreferenceCheck {
  const char16_t* name;
  // A pointer to member lets one loop show all these boxes and another store them, so a new
  // preference of this kind needs only a table row.
  int PreferenceSettings::*member;
};
const PreferenceCheck kPreferenceChecks[] = {
    {u"cb_startup_withos", &PreferenceSettings::StartupWithOS},
    {u"cb_min_startup", &PreferenceSettings::MinStartup},
    {u"cb_min_after_gamelaunch", &PreferenceSettings::MinAfterGameLauch},
    {u"cb_stop_update_after_game_launch", &PreferenceSettings::StopUpdateAfterGameLaunch},
    {u"cb_autoupdate", &PreferenceSettings::AutoUpdate},
};

// The IM client's on/off settings by their ids.
struct IMSetting {
  const char16_t* name;
  // Used in decimal text as the member name in the settings message, both when reading and when
  // sending.
  int id;
};
const IMSetting kIMSettings[] = {
    {u"cb_allow_recommend", 257},         {u"cb_refuse_all_apply", 258},     {u"cb_show_my_friends", 259},
    {u"cb_show_playing_game", 260},       {u"cb_click_tray_open_im", 261},   {u"cb_open_sound_alert", 513},
    {u"cb_disable_multiport_alert", 514}, {u"cb_auto_login_game", 515},      {u"cb_auto_audio2text", 517},
    {u"cb_mivorazone_msg_alert", 518},    {u"cb_sys_msg_alert", 519},
};

// The IM client's hot keys and what the restore button puts back.
struct HotKeyRow {
  const char16_t* edit;
  const char16_t* check;
  int id;
  // The default combination for the restore button; whether the key is switched on is not part of
  // it and comes from the edit's state.
  bool ctrl, shift, alt;
  unsigned int vk;
};
// The position in this table is the row number used for m_hotKeyEdits, m_hotKeyChecks, ShowHotKey
// and SendHotKey, so the order must match across them.
const HotKeyRow kHotKeys[ConfigWnd::kHotKeyCount] = {
    {u"re_open_main_dlg", u"cb_open_main_dlg", 769, true, true, false, 'A'},
    {u"re_open_friend_list", u"cb_open_friend_list", 770, true, true, false, 'B'},
    {u"re_open_latest_msg", u"cb_open_latest_msg", 771, true, true, false, 'X'},
    {u"re_chat_dlg_change", u"cb_chat_dlg_change", 772, true, true, false, 'Y'},
    {u"re_catch_screen", u"cb_catch_screen", 773, true, false, true, 'A'},
};

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A control that has no Option interface counts as not selected.
bool IsSelected(CControlUI* control) {
  auto* option = static_cast<COptionUI*>(control->GetInterface(u"Option"));
  return option && option->IsSelected();
}

// Controls made in code do not come from the skin's layout, so the named default attributes are
// applied by hand. A list the skin does not define leaves the control as it is.
void ApplyDefaults(CPaintManagerUI& pm, CControlUI* control, const char16_t* listName) {
  if (LPCTSTR attributes = pm.GetDefaultAttributeList(listName)) control->ApplyAttributeList(attributes);
}

// One settings message: the members are the setting ids in decimal text.
void SendSettings(const ProtoValue& settings) {
  std::string bytes;
  if (ProtoValue::Serialize(bytes, settings)) CIMAgent::Instance().ModifySysCfg(bytes);
}

// Sends a message with a single member: id 257 with value 1 becomes an object whose "257" is 1.
// Settings not named in it are not mentioned to the IM client.
void SendSetting(int id, unsigned int value) {
  ProtoValue settings(ProtoValue::ObjectType);
  settings[CodeConversion::i2t(id)] = ProtoValue(value);
  SendSettings(settings);
}

}  // namespace

ConfigWnd::ConfigWnd() = default;

ConfigWnd::~ConfigWnd() {
  // Covers the delete in OpenConfigWnd after a failed creation as well as the normal end through
  // OnFinalMessage.
  if (g_current == this) g_current = nullptr;
}

ConfigWnd* ConfigWnd::Current() { return g_current; }

LPCTSTR ConfigWnd::GetWindowClassName() const { return kLudorixWindowClass; }

CDuiString ConfigWnd::GetSkinFolder() { return LudorixSkinFolder(); }

void ConfigWnd::BindControls() {
  // A control missing from the skin leaves its pointer null, so each use of these members has to
  // check first. The casts are unchecked: the skin must give these names to controls of the
  // matching kind.
  m_pages = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(u"vl_page"));
  m_startTime = static_cast<CComboUI*>(m_PaintManager.FindControl(u"comb_update_start_time"));
  m_endTime = static_cast<CComboUI*>(m_PaintManager.FindControl(u"comb_update_end_time"));
  m_limitTime = static_cast<CComboUI*>(m_PaintManager.FindControl(u"comb_update_limit_time"));
  m_installEdit = m_PaintManager.FindControl(u"et_game_install");
  m_installList = static_cast<CListUI*>(m_PaintManager.FindControl(u"list_game_install_path"));
  m_installListLabel = m_PaintManager.FindControl(u"label_game_install_path");
  for (int i = 0; i < kHotKeyCount; ++i) {
    m_hotKeyEdits[i] = static_cast<CRichEditUI*>(m_PaintManager.FindControl(kHotKeys[i].edit));
    m_hotKeyChecks[i] = static_cast<CCheckBoxUI*>(m_PaintManager.FindControl(kHotKeys[i].check));
    if (m_hotKeyEdits[i]) m_hotKeyEdits[i]->DefaultWordBreak();
  }
}

// BindControls must come first because the later steps use the members it fills. The initialising
// flag drops last, so that selection events raised while the controls get their first states are
// not taken for user changes and saved or sent back.
void ConfigWnd::InitWindow() {
  BindControls();
  if (m_pages) m_pages->SelectItem(m_PaintManager.FindControl(u"vl_base_config"));
  ShowVersion();
  // The two IM pages are offered only while a user is signed in. This is decided once, when the
  // window is set up.
  const bool signedIn = CIMAgent::Instance().User().status != 0;
  for (const char16_t* name : {u"op_im_msg_config", u"op_im_hotkey_config"})
    if (CControlUI* option = m_PaintManager.FindControl(name)) option->SetVisible(signedIn);
  ShowPreferences();
  AddInstalledGames();
  ShowIMSettings();
  m_initialising = false;
}

void ConfigWnd::ShowVersion() {
  CControlUI* label = m_PaintManager.FindControl(u"lb_version");
  if (!label) return;
  std::u16string text = MainApp::Instance().GetVersion();
  const std::u16string sub = MainApp::Instance().GetSubVersion();
  if (!sub.empty()) text += u" " + sub;
  label->SetText(text.c_str());
}

void ConfigWnd::ShowPreferences() {
  PreferenceSettings& pref = PreferenceSettings::Instance();
  const int limit = pref.AutoUpdateLimitTime;
  // Only 24, 48 and 72 pass, the values the combo box can show. Others are replaced and saved at
  // once: 36 leaves a remainder of 12 and becomes 48.
  if (limit > 72 || limit < 1 || limit % 24 != 0) {
    pref.AutoUpdateLimitTime = 48;
    pref.Save();
  }
  for (const PreferenceCheck& check : kPreferenceChecks)
    if (auto* box = static_cast<COptionUI*>(m_PaintManager.FindControl(check.name)))
      box->Selected(pref.*check.member != 0, false);
  // Starting minimised depends on starting with the system, so its box can be used only while the
  // other is on; OnSelectChanged keeps the same rule.
  if (CControlUI* minStartup = m_PaintManager.FindControl(u"cb_min_startup"))
    minStartup->SetEnabled(pref.StartupWithOS != 0);
  // A CloseAction of 0 selects the minimise option; other values select quit.
  if (auto* close = static_cast<COptionUI*>(
          m_PaintManager.FindControl(pref.CloseAction == 0 ? u"op_close_action_min" : u"op_close_action_quit")))
    close->Selected(true, false);
  if (m_startTime) m_startTime->SelectItem(pref.UpdateStartTime, false, false);
  if (m_endTime) m_endTime->SelectItem(pref.UpdateEndTime, false, false);
  // Turns hours into a list index: 48 / 24 - 1 = 1, the second entry. The check above guarantees
  // an index from 0 to 2, and OnItemSelect does the reverse.
  if (m_limitTime) m_limitTime->SelectItem(pref.AutoUpdateLimitTime / 24 - 1, false, false);
  EnableUpdateCombos(pref.AutoUpdate != 0);
  if (m_installEdit) m_installEdit->SetText(pref.GameInstallPath.c_str());
}

void ConfigWnd::EnableUpdateCombos(bool enabled) {
  for (CComboUI* combo : {m_startTime, m_endTime, m_limitTime})
    if (combo) combo->SetEnabled(enabled);
}

void ConfigWnd::AddInstalledGames() {
  MainFrame* frame = MainApp::Instance().mainFrame;
  if (!frame || !m_installList) return;
  int rows = 0;
  for (const auto& game : frame->OnlineGames()) {
    // Mobile games and games that are not installed have no folder to change here.
    if (game->IsMobile() || !game->installed) continue;
    auto* row = new CListContainerElementUI;
    ApplyDefaults(m_PaintManager, row, u"cfg_lst_element");
    auto* icon = new CLabelUI;
    ApplyDefaults(m_PaintManager, icon, u"cfg_lst_icon");
    // The icon lives in the game's skin archive: bring it into this window first.
    const std::u16string iconKey = GameIconImage(game->id);
    ludorix::LoadSkinImage(m_PaintManager, iconKey);
    icon->SetBkImage(platform::FormatW(u"file='%s'", iconKey.c_str()).c_str());
    auto* name = new CLabelUI;
    ApplyDefaults(m_PaintManager, name, u"cfg_lst_label");
    name->SetText(game->name.c_str());
    auto* path = new CLabelUI;
    ApplyDefaults(m_PaintManager, path, u"Label");
    // Applied after the general label defaults, so the row's own attributes win where both set the
    // same one.
    ApplyDefaults(m_PaintManager, path, u"cfg_lst_edit");
    // Only the shown text is in capitals. The stored path keeps its case, which ChangeGameFolder
    // needs for its comparison.
    path->SetText(platform::ToUpperWide(game->installPath).c_str());
    auto* change = new CButtonUI;
    ApplyDefaults(m_PaintManager, change, u"Button");
    ApplyDefaults(m_PaintManager, change, u"cfg_lst_button");
    // The button gets no name, so OnClicked recognises it by this code, and ChangeGameFolder takes
    // the game id from the tag.
    change->SetKindCode(kChangeFolderButton);
    change->SetTag(static_cast<UINT_PTR>(game->id));
    // The order matters: ChangeGameFolder finds the path label as item 2 of the row.
    row->Add(icon);
    row->Add(name);
    row->Add(path);
    row->Add(change);
    m_installList->Add(row);
    ++rows;
  }
  // The heading goes away when no game made it into the list.
  if (m_installListLabel) m_installListLabel->SetVisible(rows > 0);
}

void ConfigWnd::ShowIMSettings() {
  std::string bytes;
  ProtoValue settings;
  // Without readable settings the method stops here, and the IM boxes and hot-key fields keep the
  // states they already have.
  if (!CIMAgent::Instance().GetSYSCfgValue(bytes) || !ProtoValue::Deserialize(settings, bytes)) return;
  if (settings.type() != ProtoValue::ObjectType) return;
  LDX_TRACE(ludorix::kLogInfo, u"SYSCFG_PRIVATE_RECOMMEND_SELF %d", static_cast<int>(settings[u"257"]));
  for (const IMSetting& setting : kIMSettings)
    if (auto* box = static_cast<COptionUI*>(m_PaintManager.FindControl(setting.name)))
      box->Selected(static_cast<unsigned int>(settings[CodeConversion::i2t(setting.id)]) != 0, false);
  for (int i = 0; i < kHotKeyCount; ++i)
    ShowHotKey(i, static_cast<unsigned int>(settings[CodeConversion::i2t(kHotKeys[i].id)]));
}

// Shows one code in both controls of a row. A switched-off hot key still displays its combination,
// but greyed and not editable, and its code stays in the tag so that it can be switched on again.
void ConfigWnd::ShowHotKey(int row, unsigned int code) {
  const bool enabled = CVKMap::IsHotkeyEnable(code);
  if (CRichEditUI* edit = m_hotKeyEdits[row]) {
    edit->SetTag(code);
    edit->SetText(CVKMap::HotKeyString(code).c_str());
    edit->SetEnabled(enabled);
    edit->SetTextColor(enabled ? kHotKeyOnColor : kHotKeyOffColor);
  }
  if (m_hotKeyChecks[row]) m_hotKeyChecks[row]->Selected(enabled, false);
}

// Selects the option rather than the page itself; the page follows when the option's selectchanged
// event reaches OnSelectChanged.
void ConfigWnd::SelectPage(int page) {
  if (page < 0 || page >= kPageCount) return;
  if (auto* option = static_cast<COptionUI*>(m_PaintManager.FindControl(kPageOptions[page]))) option->Selected(true);
}

void ConfigWnd::Notify(TNotifyUI& msg) {
  const CDuiString sender = msg.pSender ? msg.pSender->GetName() : CDuiString();
  LDX_TRACE(ludorix::kLogInfo, u"%s %s", msg.sType.GetData(), sender.GetData());
  // The handlers below use the sender without checking it, so events without one end here.
  if (!msg.pSender) return;
  if (msg.sType == u"click") {
    OnClicked(msg.pSender);
  } else if (msg.sType == u"selectchanged") {
    // Clicks are handled at any time, but selections count only after InitWindow has finished.
    if (!m_initialising) OnSelectChanged(msg.pSender);
  } else if (msg.sType == u"itemselect") {
    if (!m_initialising) OnItemSelect(msg.pSender);
  }
}

void ConfigWnd::OnClicked(CControlUI* sender) {
  PreferenceSettings& pref = PreferenceSettings::Instance();
  const CDuiString& name = sender->GetName();
  if (name == u"btn_close") {
    Close(1);
  } else if (name == u"btn_game_install_change") {
    const std::optional<std::u16string> chosen = AskFolder(m_hWnd, pref.GameInstallPath);
    // No value means this window has gone, so not even a member may be touched; an empty one means
    // the user cancelled. Either way the stored folder stays.
    if (!chosen || chosen->empty()) return;
    pref.GameInstallPath = *chosen;
    if (m_installEdit) m_installEdit->SetText(chosen->c_str());
    pref.Save();
  } else if (name == u"btn_game_install_open") {
    CommonUtils::ShellExploreFile(pref.GameInstallPath);
  } else if (sender->GetKindCode() == kChangeFolderButton) {
    ChangeGameFolder(sender);
  } else if (name == u"btn_restore_hotkey") {
    RestoreHotKeys();
  }
}

// Moves one installed game to a folder the user picks. The game is found by id twice, before and
// after the dialog, because a GameInfo pointer may not be kept across it.
void ConfigWnd::ChangeGameFolder(CControlUI* button) {
  const int gameId = static_cast<int>(button->GetTag());
  MainFrame* frame = MainApp::Instance().mainFrame;
  const GameInfo* shown = frame ? frame->FindGameInfo(gameId) : nullptr;
  if (!shown) return;
  const std::optional<std::u16string> asked = AskFolder(m_hWnd, shown->installPath);
  // Leaves before touching members or controls, as this window may have closed during the dialog.
  if (!asked) return;
  std::u16string chosen = *asked;
  // The dialog runs the message loop: the game list's answer or an IM sign-in
  // may have rebuilt every record meanwhile.
  frame = MainApp::Instance().mainFrame;
  GameInfo* game = frame ? frame->FindGameInfo(gameId) : nullptr;
  if (chosen.empty() || !game) return;
  // Drops one trailing separator so that a choice such as "D:/Games/Abc/" compares equal to a
  // stored "D:/Games/Abc".
  if (IsSeparator(chosen.back())) chosen.pop_back();
  // Folders whose names differ in letter case are different folders here.
  if (chosen == game->installPath) return;
  // A refused folder leaves the row's text unchanged, and the main window is not told.
  if (!game->ChangeGamePath(chosen)) {
    ShowBubbleTip(m_hWnd, kWrongGameFolder, 0, 0, 0);
    return;
  }
  // Posted, not sent: the main window refreshes the game's page later from its queue, and this
  // handler goes on without waiting.
  PostMessageW(frame->GetHWND(), ludorix::Messages().refreshGamePage, static_cast<WPARAM>(game->id), 0);
  // The row: icon, name, path, this button.
  auto* row = button->GetParent() ? static_cast<CContainerUI*>(button->GetParent()->GetInterface(u"Container"))
                                  : nullptr;
  if (CControlUI* path = row ? row->GetItemAt(2) : nullptr) path->SetText(chosen.c_str());
}

// Puts the table's combinations back but keeps each key's on or off state, which is why the
// colours and check boxes need no update. All rows go out in one message.
void ConfigWnd::RestoreHotKeys() {
  ProtoValue settings(ProtoValue::ObjectType);
  for (int i = 0; i < kHotKeyCount; ++i) {
    const HotKeyRow& row = kHotKeys[i];
    CRichEditUI* edit = m_hotKeyEdits[i];
    const unsigned int code =
        CVKMap::CalculateHotkey(row.ctrl, row.shift, row.alt, row.vk, edit && edit->IsEnabled());
    if (edit) {
      edit->SetTag(code);
      edit->SetText(CVKMap::HotKeyString(code).c_str());
    }
    settings[CodeConversion::i2t(row.id)] = ProtoValue(code);
  }
  SendSettings(settings);
}

// Tries the possible senders in turn and stops at the first match: page options, preferences, the
// close action, controls with user data, IM settings, then hot-key checks.
void ConfigWnd::OnSelectChanged(CControlUI* sender) {
  const CDuiString& name = sender->GetName();
  for (int i = 0; i < kPageCount; ++i) {
    if (name != kPageOptions[i]) continue;
    // An option that reports losing its selection must not switch the page; only the one now
    // selected does.
    if (IsSelected(sender) && m_pages) m_pages->SelectItem(m_PaintManager.FindControl(kPages[i]));
    return;
  }
  PreferenceSettings& pref = PreferenceSettings::Instance();
  const bool checked = IsSelected(sender);
  for (const PreferenceCheck& check : kPreferenceChecks) {
    if (name != check.name) continue;
    pref.*check.member = checked ? 1 : 0;
    if (check.member == &PreferenceSettings::StartupWithOS)
      if (CControlUI* minStartup = m_PaintManager.FindControl(u"cb_min_startup")) minStartup->SetEnabled(checked);
    if (check.member == &PreferenceSettings::AutoUpdate) EnableUpdateCombos(checked);
    pref.Save();
    // Runs after the save, and only for this box; the other preferences need no new update check.
    if (check.member == &PreferenceSettings::AutoUpdate) MainApp::Instance().CheckGameUpdate(true);
    return;
  }
  if (name == u"op_close_action_min" || name == u"op_close_action_quit") {
    CControlUI* quit = m_PaintManager.FindControl(u"op_close_action_quit");
    // Read from the quit option whichever of the two sent the event, so both events are judged by
    // the same control.
    pref.CloseAction = quit && IsSelected(quit) ? 1 : 0;
    pref.Save();
    return;
  }
  // The user data is used as a game folder, and the flag goes into that folder's own file instead
  // of the preferences. Such a control never reaches the IM checks below.
  if (!sender->GetUserData().IsEmpty()) {
    SetTmpAutoUpdate(sender->GetUserData().GetData(), checked ? 1 : 0);
    return;
  }
  for (const IMSetting& setting : kIMSettings) {
    if (name != setting.name) continue;
    SendSetting(setting.id, checked ? 1 : 0);
    return;
  }
  for (int i = 0; i < kHotKeyCount; ++i) {
    CRichEditUI* edit = m_hotKeyEdits[i];
    if (sender != m_hotKeyChecks[i] || !edit) continue;
    // The new state comes from the code in the tag, not from the check box, so a stale tag would
    // switch the wrong combination.
    const auto code = CVKMap::RevertHotKey(static_cast<unsigned int>(edit->GetTag()));
    const bool enabled = CVKMap::IsHotkeyEnable(code);
    edit->SetEnabled(enabled);
    edit->SetTextColor(enabled ? kHotKeyOnColor : kHotKeyOffColor);
    edit->SetTag(code);
    SendHotKey(i, code);
    return;
  }
}

// The start and end preferences hold plain list indexes, while the limit is stored in hours: index
// 2 gives (2 + 1) * 24 = 72.
void ConfigWnd::OnItemSelect(CControlUI* sender) {
  PreferenceSettings& pref = PreferenceSettings::Instance();
  if (sender == m_startTime) {
    pref.UpdateStartTime = m_startTime->GetCurSel();
  } else if (sender == m_endTime) {
    pref.UpdateEndTime = m_endTime->GetCurSel();
  } else if (sender == m_limitTime) {
    pref.AutoUpdateLimitTime = (m_limitTime->GetCurSel() + 1) * 24;
  } else {
    return;
  }
  pref.Save();
  MainApp::Instance().CheckGameUpdate(true);
}

void ConfigWnd::SendHotKey(int row, unsigned int code) { SendSetting(kHotKeys[row].id, code); }

LRESULT ConfigWnd::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  // The kit reports key combinations with Alt as system keys; Ctrl+Alt+A is
  // a default hot key, so both kinds are taken.
  if (uMsg == WM_KEYDOWN || uMsg == WM_SYSKEYDOWN) {
    CControlUI* focus = m_PaintManager.GetFocus();
    const auto vk = static_cast<unsigned int>(wParam);
    // The test goes by control class, so an enabled rich edit loses these keys even if it is not a
    // hot-key field. Keys that are neither known, Delete nor Backspace pass on to the base class.
    if (focus && focus->IsEnabled() && _wcsicmp(focus->GetClass(), u"RichEditUI") == 0 &&
        (CVKMap::IsKnownKey(vk) || vk == VK_DELETE || vk == VK_BACK)) {
      // A negative result means the high bit is set, that is, the key was down when this message
      // was queued.
      const bool ctrl = GetKeyState(VK_CONTROL) < 0;
      const bool shift = GetKeyState(VK_SHIFT) < 0;
      const bool alt = GetKeyState(VK_MENU) < 0;
      focus->SetText(CVKMap::HotKeyString(ctrl, shift, alt, vk).c_str());
      // A field takes keys only while enabled, so the new code is always marked as on.
      const unsigned int code = CVKMap::CalculateHotkey(ctrl, shift, alt, vk, true);
      for (int i = 0; i < kHotKeyCount; ++i) {
        if (focus != m_hotKeyEdits[i]) continue;
        SendHotKey(i, code);
        // The tag must follow the sent code, since a later click on the check box starts from it.
        focus->SetTag(code);
      }
      // The key never reaches the edit itself.
      bHandled = true;
      return 0;
    }
  }
  return WindowImplBase::MessageHandler(uMsg, wParam, lParam, bHandled);
}

// The object deletes itself here, so the delete has to stay last and nothing may use a member
// after it.
void ConfigWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  if (g_current == this) g_current = nullptr;
  delete this;
}

ConfigWnd* OpenConfigWnd(int page) {
  if (!g_current) {
    auto* wnd = new ConfigWnd;
    // Set before Create so that Current already finds the window while its controls are being set
    // up.
    g_current = wnd;
    if (!wnd->Create(nullptr, kTitle, kStyle, 0, 0, 0, 0, 0)) {
      LDX_LOG(ludorix::kLogError, u"settings window not created");
      // A window that came and went has deleted itself already.
      if (g_current == wnd) delete wnd;
      g_current = nullptr;
      return nullptr;
    }
    wnd->CenterWindow();
    wnd->ShowWindow(true, true);
    // Comes after creation, when InitWindow has ended the initialising phase; before that Notify
    // would ignore the selection and the page would not change.
    wnd->SelectPage(page);
  }
  WindowUtils::SetForegroundWindowEx(g_current->GetHWND(), false);
  return g_current;
}
