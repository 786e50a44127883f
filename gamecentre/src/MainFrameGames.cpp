// The main window's game list, selection, game state panel and background
// read results.
#include <algorithm>
#include <set>

#include "AppSettings.h"
#include "GameFiles.h"
#include "GameList.h"
#include "GameState.h"
#include "IMAgent.h"
#include "IMTransfer.h"
#include "LudorixLog.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "PreferenceSettings.h"
#include "ReadProcessor.h"
#include "games/GameCenter.h"
#include "games/GameSearchStrategy.h"
#include "games/Statistician.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Time.h"
#include "runtime/CommonUtils.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/LabelUI.h"
#include "uikit/ListUI.h"
#include "uikit/OptionUI.h"
#include "uikit/ProgressUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/WebkitUI.h"
#include "uikit/WinUserCodes.h"
#include "utilon/FileBase.h"
#include "utilon/NetLog.h"

using namespace DuiLib;

namespace {

// A row's option gets this base plus its row number as kind code, so row 0 is 0x10001 and row 3 is
// 0x10004; the more-games codes start at 0x50000, well above any likely row.
constexpr int kRowCodeBase = 0x10001;
// Shared by the parts of a more-games entry other than its button, which has a code of its own.
// The code is the same for every game, so the game id travels in the control's tag.
constexpr int kMoreEntryCode = 0x50001;
constexpr int kMoreButtonCode = 0x50000;
constexpr DWORD kNewsFreshMs = 1800000;  // a loaded news page is kept half an hour
constexpr int kFirstSession = 1;
constexpr int kSkinCheckReplace = 9;
// Counted in UTF-16 units over the finished label text, so the markup around the version numbers
// uses up part of it too.
constexpr int kVersionLabelChars = 259;

// The skin archives read before the list is built.
constexpr int kPreloadedSkins[] = {1, 2, 3, 4, 5, 7, 900, 1002, 1004};

constexpr char16_t kMobileBackground1002[] =
    u"file='%s' centerrect='380,0,1180,716' aligntop='true' file='main_border.png' centerrect='0,0,0,0' "
    u"aligntop='false' corner='1,1,1,1' hole='true' file='sizegrip.png' corner='0,0,0,0' rdest='-11,-11,-3,-3' "
    u"hole='false'";
constexpr char16_t kMobileBackgroundOther[] =
    u"file='%s' centerrect='10,0,1270,716' aligntop='true' file='main_border.png' centerrect='0,0,0,0' "
    u"aligntop='false' corner='1,1,1,1' hole='true' file='sizegrip.png' corner='0,0,0,0' rdest='-11,-11,-3,-3' "
    u"hole='false'";
// The three numbers are the bar's full width, the left corner of the fill and the width of the
// fill. Callers cap the corner at 110 and pass the fill itself for anything shorter, so the corner
// is not wider than the fill it belongs to.
constexpr char16_t kProgressBackground[] =
    u"file='progress_bk.png' dest='0,15,%d,35' file='progress_fore.png' corner='0,15,%d,15' dest='0,0,%d,50'";
constexpr char16_t kInstallBackground[] =
    u"file='progress_bk.png' dest='0,15,%d,34' file='progress_fore.png' corner='0,15,%d,15' dest='0,0,%d,50'";

// HideGameStateControls hides each of these before ShowGameState shows what the new state needs. A
// control that some state can show has to be listed here, or it stays on screen after the state
// has changed.
const char16_t* const kStateControls[] = {
    u"btn_install",          u"btn_run",          u"btn_update",           u"btn_updateing",
    u"btn_installing",       u"btn_downloading",  u"btn_loading",          u"btn_update_stop",
    u"btn_update_continue",  u"btn_check_update", u"lb_cur_version",       u"lb_find_game",
    u"lb_update_tip_canrun", u"lb_update_bar_canrun", u"lb_update_tip_best", u"lb_update_bar_best",
    u"ctl_tv_logo",          u"hlt_update",       u"pic_installing"};

std::u16string ImageFile(const std::u16string& name) { return u"file='" + name + u"'"; }

bool Contains(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Gives the first position, or -1 when the id is absent. The row id vectors also hold -1 as a
// placeholder, so look up real game ids, not -1.
int IndexOf(const std::vector<int>& ids, int id) {
  const auto it = std::find(ids.begin(), ids.end(), id);
  return it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
}

// Compares the numbers verstr2i64 makes of the two versions, not their texts. Equal versions give
// false, so a game that is up to date does not count as having an update.
bool LatestAboveCurrent(const GameInfo& game) {
  return CommonUtils::verstr2i64(game.latestVersion) > CommonUtils::verstr2i64(game.version);
}

// The user's playedFriendNum is a serialized object keyed by the decimal game id, such as "7".
// Mobile ids, text that does not parse, a value that is not an object and a count that is not an
// integer all give 0, which callers show as no friends playing.
int PlayedFriends(int gameId) {
  if (gameId >= 1000) return 0;
  ProtoValue counts;
  if (!ProtoValue::Deserialize(counts, CIMAgent::Instance().User().playedFriendNum)) return 0;
  if (counts.type() != ProtoValue::ObjectType) return 0;
  const ProtoValue& value = static_cast<const ProtoValue&>(counts)[platform::FormatW(u"%d", gameId)];
  return value.isInt() ? static_cast<int>(value.integer()) : 0;
}

}  // namespace

// ---- records ----------------------------------------------------------------

GameInfo* MainFrame::FindGameInfo(int gameId) {
  // The records are held by unique_ptr, so a returned pointer survives growth of the vector; it
  // dies when ClearGameInfos empties the list.
  for (auto& game : m_onlineGames)
    if (game->id == gameId) return game.get();
  return nullptr;
}

GameInfo* MainFrame::FindMobileGameInfo(int gameId) {
  for (auto& game : m_mobileGames)
    if (game->id == gameId) return game.get();
  return nullptr;
}

// Takes the record only on success. A null record or an id already listed gives false and leaves
// the caller's pointer as it was, still owning the record.
bool MainFrame::AddGameInfo(std::unique_ptr<GameInfo>& game) {
  if (!game || FindGameInfo(game->id)) return false;
  m_onlineGames.push_back(std::move(game));
  return true;
}

bool MainFrame::AddMobileGameInfo(std::unique_ptr<GameInfo>& game) {
  if (!game || FindMobileGameInfo(game->id)) return false;
  m_mobileGames.push_back(std::move(game));
  return true;
}

void MainFrame::ClearGameInfos() {
  m_onlineGames.clear();
  // Reset with the records, because SelectGameById returns early for the id held here; a stale id
  // would stop the same game from being selected in a rebuilt list.
  m_selectedOnlineGame = -1;
}

void MainFrame::ClearMobileGameInfos() {
  m_mobileGames.clear();
  m_selectedMobileGame = -1;
}

int MainFrame::GetRunningGameCount() const {
  return static_cast<int>(std::count_if(m_onlineGames.begin(), m_onlineGames.end(),
                                        [](const auto& game) { return game->running; }));
}

// The result points into one of the two vectors, so it must not be kept across AddGameListElement,
// which may reallocate them, or ClearGameRows, which empties them.
NewsView* MainFrame::FindNewsView(int gameId) {
  if (gameId == 0) return nullptr;
  for (auto* views : {&m_onlineNews, &m_mobileNews})
    for (NewsView& news : *views)
      if (news.gameId == gameId) return &news;
  return nullptr;
}

// ---- building the lists -------------------------------------------------------

bool MainFrame::CheckOnlineGameInfo() {
  // Asked before the fetched list is copied over gamelist.ini, so a download without a usable game
  // section leaves the current list in force.
  return HasUsableGameSection(ludorix::ProgramFile(u"gamelist_online.ini"));
}

namespace {
// Whether a listed game shows in the main list, given its skin: an installed
// (or installing) or recommended PC game, a recommended mobile one.
bool InMainList(const GameInfo& game) {
  return game.IsMobile() ? game.recommend : !game.installPath.empty() || game.recommend;
}

// The index is the game's place before sorting, which SortedOrder takes from the size of the order
// built so far.
GameOrderEntry OrderEntryOf(const GameInfo& game, int index) {
  GameOrderEntry entry;
  entry.id = game.id;
  entry.index = index;
  entry.recommended = game.recommend;
  const int lastRun = GetGameLastRunTime(game.id);
  if (game.IsMobile()) {
    entry.recency = lastRun;
  } else {
    // Goes by the install path, while the recency below goes by the installed flag: a game that
    // has a path but is not yet installed sorts as installed, with recency 0.
    entry.installed = !game.installPath.empty();
    // A last run time of exactly 1 counts as no recency, as does any time kept for a PC game that
    // is not installed now. Mobile games keep their stored time unchanged.
    entry.recency = (lastRun == 1 || !game.installed) ? 0 : lastRun;
  }
  return entry;
}

// Where a listed game shows, from what detection found.
void PlaceGame(GameInfo& game) {
  // Both flags start over because a build places each game twice, and the second pass must be able
  // to take back what the first one set.
  game.inMainList = game.inMoreGames = false;
  // A game without its skin archive is shown in neither list, since its logo, icon and background
  // come from there; BuildAllGameInfo requests the download instead.
  if (!game.skinPresent) return;
  // The main list implies the more-games list. A PC game that is neither installed nor recommended
  // appears only under more games, and not even there if isPrivate2 is set; that flag does not
  // hold back a mobile game.
  if (InMainList(game))
    game.inMainList = game.inMoreGames = true;
  else if (game.IsMobile() || !game.isPrivate2)
    game.inMoreGames = true;
}

std::vector<GameOrderEntry> SortedOrder(const std::vector<GameInfo*>& games) {
  std::vector<GameOrderEntry> order;
  for (const GameInfo* game : games) order.push_back(OrderEntryOf(*game, static_cast<int>(order.size())));
  SortGameOrder(order);
  return order;
}
}  // namespace

// What the rows of an order show of each game.
std::vector<MainFrame::ShownGame> MainFrame::ShownAs(const std::vector<GameOrderEntry>& order) {
  std::vector<ShownGame> shown;
  for (const GameOrderEntry& entry : order) {
    // Ids below 1000 are PC games and ids from 1000 up are mobile ones, a split the whole window
    // relies on to choose the record list.
    const GameInfo* game = entry.id < 1000 ? FindGameInfo(entry.id) : FindMobileGameInfo(entry.id);
    if (game) shown.push_back(ShownGame{entry.id, game->inMainList, game->inMoreGames, game->installPath});
  }
  return shown;
}

// Rows are appended in the order given, so the order must be sorted beforehand. Called on lists
// that still hold rows, it would add to them rather than replace them.
void MainFrame::AddGameRows(const std::vector<GameOrderEntry>& order) {
  for (const GameOrderEntry& entry : order) {
    const GameInfo* game = entry.id < 1000 ? FindGameInfo(entry.id) : FindMobileGameInfo(entry.id);
    if (!game) continue;
    if (game->inMoreGames) AddMoreGameEntry(entry.id);
    if (game->inMainList) AddGameListElement(entry.id);
  }
}

// The lists must be empty for a rebuild, as ClearGameLists leaves them: an id that already has a
// record is skipped as a duplicate. Detection runs in two halves, files first and processes after,
// with the rows made in between from what the files show.
bool MainFrame::BuildAllGameInfo(ludorix::CReadProcessor::ArchiveReads* startupSkins) {
  const std::u16string path = ludorix::ProgramFile(u"gamelist.ini");
  // Has to come before the snapshot below, so that what is parsed is the file as this call leaves
  // it.
  SetAsideOversizedList(path);
  // One parse for the whole build: each profile call would read the file again.
  const platform::ProfileSnapshot file(path.c_str());
  char16_t url[256] = {};
  file.GetString(u"MoreGame", u"TopUrl", u"", url, 256);
  m_topUrl = url;
  file.GetString(u"MoreGame", u"RightUrl", u"", url, 256);
  m_rightUrl = url;

  const bool internal = CIMAgent::Instance().IsInternalAccount();
  // Every game not found elsewhere asks the process list for its programs,
  // twice: one list for the whole build instead of two walks a game. It is
  // read meanwhile: first every game's section and files, then the rest of
  // detection, which asks the list, for all.
  GameSearchStrategy::ProcessListScope processes;
  GameSettingsScope settings;
  // Once the record has moved into the window's lists the pointer here is empty, but the name and
  // the flag are still needed for the second half of detection. Entry i stays the partner of
  // games[i], so neither vector may be reordered.
  struct Listed {
    std::unique_ptr<GameInfo> game;
    std::u16string name;
    bool processesLeft = false;
  };
  std::vector<Listed> listed;
  // The games read so far are still in the local vector, where FindGameInfo and FindMobileGameInfo
  // cannot see them, so repeats within this one file need a set of their own.
  std::set<int> listedIds;
  for (const std::u16string& section : IniSectionNames(file)) {
    const int id = static_cast<int>(file.GetInt(section.c_str(), u"Id", 0));
    char16_t name[256] = {};
    file.GetString(section.c_str(), u"Name", u"", name, 256);
    // This is also what passes over sections that describe no game, such as MoreGame when it has
    // neither an Id nor a Name.
    if (id <= 0 || !name[0]) continue;
    // A second section of a listed id would give the game a second entry.
    if (listedIds.count(id) || (id < 1000 ? FindGameInfo(id) != nullptr : FindMobileGameInfo(id) != nullptr)) {
      LDX_FILE_LOG(ludorix::kLogWarning, u"BuildAllGameInfo duplicate gameid:%d skipped", id);
      continue;
    }
    auto game = std::make_unique<GameInfo>();
    ReadGameSection(*game, section, file);
    game->skinPresent = HasGameSkinArchive(id);
    if (id < 1000 && id == 7 && !AppSettings::Instance().intranet) game->isPrivate = true;
    // Skipped before the id is noted as listed, so a private section that is dropped does not
    // block a later section with the same id.
    if (game->isPrivate && !internal) continue;
    // Mobile games have nothing to detect on this computer. For a PC game the result says whether
    // DetectProcesses still has to run, which happens once the rows have been made.
    const bool processesLeft = id < 1000 && game->DetectFiles(false, kFirstSession);
    listedIds.insert(id);
    listed.push_back(Listed{std::move(game), name, processesLeft});
  }
  // Every game's place as its files have it; what the process list adds (a
  // game found running, a running game's recency) rarely changes it, so the
  // rows are made meanwhile and made again only if it does.
  std::vector<GameInfo*> games;
  for (Listed& item : listed) {
    // Taken before the move below empties the holder. The record itself stays where it is in
    // memory, so these pointers hold for the rest of the build.
    games.push_back(item.game.get());
    PlaceGame(*item.game);
    if (item.game->IsMobile())
      AddMobileGameInfo(item.game);
    else
      AddGameInfo(item.game);
  }
  std::vector<GameOrderEntry> order = SortedOrder(games);
  // Kept to compare with the final order. The copy is by value, so the second placement of the
  // games cannot change it.
  const std::vector<ShownGame> early = ShownAs(order);
  if (startupSkins) {
    // Read by now, or read here while the process list is: handed over, so
    // the first page's background decodes while the rest is done.
    startupSkins->Finish();
    // The remembered game's page shows first, else the first row's.
    const int remembered = PreferenceSettings::Instance().LastViewGame;
    // Starts with the first main-list row and gives way to the remembered game if that is listed
    // too. With rows 3, 5, 7 and game 5 remembered, it becomes 3, then 5, and the loop stops; with
    // game 9 remembered it stays 3.
    int shown = 0;
    for (const ShownGame& game : early) {
      if (!game.inMainList) continue;
      if (!shown || game.id == remembered) shown = game.id;
      if (game.id == remembered) break;
    }
    // A mobile game's page is drawn otherwise.
    if (shown > 0 && shown < 1000) DecodeBackgroundAhead(shown);
  }
  AddGameRows(order);
  for (std::size_t i = 0; i < games.size(); ++i) {
    GameInfo& game = *games[i];
    // The process list is asked only for games whose files left the question open, which keeps the
    // second half short.
    if (listed[i].processesLeft) game.DetectProcesses(false, kFirstSession);
    if (!game.IsMobile()) {
      LDX_FILE_LOG(ludorix::kLogInfo, u"BuildAllGameInfo gameid:%d gamename:%s gameprocess:%s", game.id,
                   listed[i].name.c_str(), game.process.c_str());
    }
    // Placed again because a game found running may have gained an install path, which can bring
    // it into the main list.
    PlaceGame(game);
  }
  order = SortedOrder(games);
  // The comparison covers the ids in their order, both places and the install path, which decides
  // the text of the more-games button. Only a difference is worth the cost of clearing and making
  // every row again.
  if (ShownAs(order) != early) {
    ClearGameRows();
    AddGameRows(order);
  }

  for (const GameOrderEntry& entry : order) {
    GameInfo* game = entry.id < 1000 ? FindGameInfo(entry.id) : FindMobileGameInfo(entry.id);
    if (!game) continue;
    if (game->inMainList && !game->IsMobile()) {
      if (!m_painted && MainApp::Instance().mainFrame && !m_listLoading) {
        // Decided now, as FetchDetected would; sent once the window shows.
        if (m_unfetchedGames.empty()) PostMessageW(m_hWnd, WM_LDX_FETCH_DETECTED, 0, 0);
        m_unfetchedGames.push_back(entry.id);
      } else {
        game->FetchDetected(kFirstSession);
      }
    }
    // Both the address and the hash are needed: without the hash a downloaded skin could not be
    // accepted, and without the address there is nothing to fetch.
    const bool skinSource = !game->skinUrl.empty() && !game->skinHash.empty();
    if (!game->skinPresent) {
      if (skinSource) {
        ProtoValue caller;
        caller[u"gameid"] = entry.id;
        // The archive is missing, so the download may write straight to its final path; there is
        // no older file to protect. The game stays out of the lists until a later build finds the
        // archive.
        IMTransfer::Instance().DownloadFile(caller, game->skinUrl, GameSkinArchive(entry.id));
      }
    } else if ((game->inMainList || game->inMoreGames) && skinSource) {
      // An archive that is present is checked, not fetched. Its digest comes back to OnReadResult,
      // which starts a download only if it differs from the hash in the list.
      ludorix::CheckSkinFile(ludorix::CReadProcessor::Instance(), this, GameSkinArchive(entry.id), 0, entry.id);
    }
  }

  // A list made again after the first paint may name games not read yet.
  if (m_painted) ReadListedSkins();

  // Static, so the version is saved by the first build of the process and not by later rebuilds,
  // such as the one after the list has been fetched.
  static bool firstCall = true;
  if (firstCall) {
    firstCall = false;
    PreferenceSettings::Instance().SaveLastVersion(MainApp::Instance().GetVersion());
  }
  return true;
}

void MainFrame::FetchDetectedGames() {
  // The ids are taken out first, and the member is cleared explicitly because a moved-from vector
  // has no guaranteed content. An empty member is what lets the next build post its message again.
  // Games that have left the list meanwhile are passed over.
  const std::vector<int> ids = std::move(m_unfetchedGames);
  m_unfetchedGames.clear();
  for (int id : ids)
    if (GameInfo* game = FindGameInfo(id)) game->SendDetectedRequests(kFirstSession);
}

// Both id vectors grow by one for each row, the other kind getting -1, so a row number means the
// same in both. A PC game 3 followed by mobile game 1002 gives online {3, -1} and mobile {-1,
// 1002}.
void MainFrame::AddGameListElement(int gameId) {
  const bool mobile = gameId >= 1000;
  CListUI* list = mobile ? m_mobileList : m_gameList;
  std::vector<int>& ownIds = mobile ? m_mobileIds : m_onlineIds;
  std::vector<int>& otherIds = mobile ? m_onlineIds : m_mobileIds;
  // A list whose row count has parted from the id vector would map clicks and progress to the
  // wrong game, so the row is refused and the counts are logged before anything has been changed.
  if (!list || list->GetCount() != static_cast<int>(ownIds.size())) {
    LDX_FILE_LOG(ludorix::kLogError, u"AddGameListElement params error gameid:%d game count(ui:%d data:%d)", gameId,
                 list ? list->GetCount() : 0, static_cast<int>(ownIds.size()));
    return;
  }
  if (!mobile && Contains(ownIds, gameId)) return;
  const GameInfo* game = mobile ? FindMobileGameInfo(gameId) : FindGameInfo(gameId);
  ownIds.push_back(gameId);
  otherIds.push_back(-1);

  // Only the entry is made here, without a browser control; NewsViewOf creates that the first time
  // the game's page is shown.
  NewsView news;
  news.mobile = mobile;
  news.gameId = gameId;
  (mobile ? m_mobileNews : m_onlineNews).push_back(std::move(news));

  // Read before the element is added, so it is the number the new row will have and matches the
  // index of the id just pushed.
  const int row = list->GetCount();
  auto* option = new COptionUI;
  if (LPCTSTR attributes = m_PaintManager.GetDefaultAttributeList(u"frame_lst_option")) option->ApplyAttributeList(attributes);
  option->SetKindCode(kRowCodeBase + row);
  // Quoted: the names hold "=", which a bare image text would read as attributes.
  option->SetNormalImage(ImageFile(GameLogoImage(gameId, 0)).c_str());
  option->SetHotImage(ImageFile(GameLogoImage(gameId, 1)).c_str());
  option->SetSelectedImage(ImageFile(GameLogoImage(gameId, 2)).c_str());
  // A mark outside 1 to 3, or a game without a record, leaves the row without a badge.
  const int mark = game ? game->mark : 0;
  if (mark == 1) option->SetForeImage(u"file='new.png' dest='0,0,32,32'");
  if (mark == 2) option->SetForeImage(u"file='hot.png' dest='0,0,32,32'");
  if (mark == 3) option->SetForeImage(u"file='test.png' dest='0,0,32,32'");
  option->SetGroup(u"gamelist");

  auto* element = new CListContainerElementUI;
  if (LPCTSTR attributes = m_PaintManager.GetDefaultAttributeList(u"frame_lst_element")) element->ApplyAttributeList(attributes);
  auto* column = new CVerticalLayoutUI;
  // The option has to be the first child and the progress bar the second: RowOption and
  // RowProgress find them by position, not by name.
  column->Add(option);
  // Mobile rows get no bar, so their column has a single child and RowProgress gives null for
  // them.
  if (!mobile) {
    auto* progress = new CProgressUI;
    if (LPCTSTR attributes = m_PaintManager.GetDefaultAttributeList(u"frame_lst_progress"))
      progress->ApplyAttributeList(attributes);
    column->Add(progress);
  }
  element->Add(column);
  list->Add(element);
  // The first row starts out selected so the list has a chosen row from the beginning;
  // SelectRememberedGame moves the choice afterwards.
  if (list->GetCount() <= 1) option->Selected(true, false);
}

// Entries are recognised by the tag Mark gave them, so an entry can be found only after it has
// been marked and added to the list.
CListContainerElementUI* MainFrame::FindMoreGameEntry(int gameId) {
  auto* list = static_cast<CListUI*>(Find(u"lst_all_game"));
  if (!list) return nullptr;
  for (int i = 0; i < list->GetCount(); ++i) {
    auto* entry = static_cast<CListContainerElementUI*>(list->GetItemAt(i));
    if (entry && static_cast<int>(entry->GetTag()) == gameId) return entry;
  }
  return nullptr;
}

namespace {
// The parts of a more-games entry: row, [icon, middle [name, intro row [intro, friends]], buttons [button]].
struct MoreEntryParts {
  CLabelUI* name = nullptr;
  CLabelUI* intro = nullptr;
  CLabelUI* friends = nullptr;
  CButtonUI* button = nullptr;
};

MoreEntryParts PartsOf(CListContainerElementUI* entry) {
  MoreEntryParts parts;
  auto* row = entry ? static_cast<CContainerUI*>(entry->GetItemAt(0)) : nullptr;
  // An entry of another shape gives parts that are all null, so callers have to test the parts
  // they use. The child positions read below must change together with AddMoreGameEntry.
  if (!row || row->GetCount() < 3) return parts;
  auto* middle = static_cast<CContainerUI*>(row->GetItemAt(1));
  auto* buttons = static_cast<CContainerUI*>(row->GetItemAt(2));
  parts.name = static_cast<CLabelUI*>(middle->GetItemAt(0));
  auto* introRow = static_cast<CContainerUI*>(middle->GetItemAt(1));
  parts.intro = static_cast<CLabelUI*>(introRow->GetItemAt(0));
  parts.friends = static_cast<CLabelUI*>(introRow->GetItemAt(1));
  parts.button = static_cast<CButtonUI*>(buttons->GetItemAt(0));
  return parts;
}

void Mark(CControlUI* control, int code, int gameId) {
  control->SetKindCode(code);
  control->SetTag(static_cast<UINT_PTR>(gameId));
}
}  // namespace

// Builds the control tree in the exact shape PartsOf walks, then fills the button and the friends
// label through the same functions that update them later.
void MainFrame::AddMoreGameEntry(int gameId) {
  auto* list = static_cast<CListUI*>(Find(u"lst_all_game"));
  const GameInfo* game = gameId < 1000 ? FindGameInfo(gameId) : FindMobileGameInfo(gameId);
  if (!list || !game) return;
  HDC dc = m_PaintManager.GetPaintDC();
  auto* entry = new CListContainerElementUI;
  entry->SetFixedHeight(65);
  auto* row = new CHorizontalLayoutUI;
  auto* icon = new CHorizontalLayoutUI;
  icon->SetFixedWidth(70);
  icon->SetFixedHeight(60);
  icon->SetBkImage(platform::FormatW(u"file='%s' dest='15,13,55,53'", GameMoreIconImage(gameId).c_str()).c_str());
  auto* middle = new CVerticalLayoutUI;
  middle->SetFixedWidth(320);
  middle->SetFixedHeight(60);
  auto* name = new CLabelUI;
  name->SetFixedHeight(33);
  name->SetText(game->name.c_str());
  name->SetTextColor(0xffd7e2ff);
  name->SetFont(4);
  name->SetTextPadding(RECT{0, 13, 0, 0});
  static const char16_t* const kMarkIcons[] = {u"moregame/icon_new.png", u"moregame/icon_hot.png",
                                               u"moregame/icon_test.png"};
  if (game->mark >= 1 && game->mark <= 3) {
    // Measured in font 4, the label's own font, so that the badge lands just behind the name: a
    // name 60 wide puts it from 64 to 80.
    const int width = CRenderEngine::GetTextSize(dc, &m_PaintManager, game->name.c_str(), 4, DT_SINGLELINE).cx;
    name->SetBkImage(
        platform::FormatW(u"file='%s' dest='%d,8,%d,24'", kMarkIcons[game->mark - 1], width + 4, width + 20).c_str());
  }
  auto* introRow = new CHorizontalLayoutUI;
  introRow->SetFixedHeight(20);
  auto* intro = new CLabelUI;
  intro->SetFont(2);
  intro->SetTextColor(0xff486d8d);
  auto* friends = new CLabelUI;
  friends->SetTextColor(0xffafb3bd);
  friends->SetFont(2);
  friends->SetPadding(RECT{2, 0, 0, 0});
  friends->SetFixedWidth(80);
  introRow->Add(intro);
  introRow->Add(friends);
  middle->Add(name);
  middle->Add(introRow);
  auto* buttons = new CHorizontalLayoutUI;
  buttons->SetFixedWidth(80);
  buttons->SetFixedHeight(60);
  auto* button = new CButtonUI;
  button->SetText(u"详情");
  button->SetTextStyle(DT_LEFT | DT_SINGLELINE | DT_VCENTER);
  // Floating, so the row's layout does not place it. The offset and fixed size below repeat the
  // rectangle: 10 plus 65 is 75, and 5 plus 55 is 60.
  button->SetFloat(true);
  button->SetPos(RECT{10, 5, 75, 60});
  button->SetFixedXY(SIZE{10, 5});
  button->SetFixedWidth(65);
  button->SetFixedHeight(55);
  button->SetTextColor(0xffcfdce6);
  button->SetHotTextColor(0xff7db8e6);
  button->SetPushedTextColor(0xff1d72b4);
  buttons->Add(button);
  row->Add(icon);
  row->Add(middle);
  row->Add(buttons);
  entry->Add(row);
  for (CControlUI* part : std::initializer_list<CControlUI*>{entry, row, icon, middle, name, introRow, intro, friends,
                                                              buttons})
    Mark(part, kMoreEntryCode, gameId);
  Mark(button, kMoreButtonCode, gameId);
  list->Add(entry);
  // These two calls look the entry up in the list by its tag, so they have to follow both the
  // marking and the Add. For a mobile game they return at once, and its button keeps the text set
  // above.
  UpdateMoreGameButton(gameId);
  SetFriendsPlayingLabel(gameId, PlayedFriends(gameId));
  if (game->IsMobile()) {
    // Mobile entries get the plain introduction: the friends label is the PC games'.
    intro->SetText(game->intro.c_str());
    intro->SetFixedWidth(CRenderEngine::GetTextSize(dc, &m_PaintManager, game->intro.c_str(), 2, DT_SINGLELINE).cx + 5);
    friends->SetVisible(false);
  }
}

void MainFrame::UpdateMoreGameButton(int gameId) {
  if (gameId >= 1000) return;
  const GameInfo* game = FindGameInfo(gameId);
  CButtonUI* button = PartsOf(FindMoreGameEntry(gameId)).button;
  if (!game || !button) return;
  // An empty install path means the game can be installed, so the button offers that and is
  // enabled; otherwise it states that the game is installed and is disabled.
  const bool install = game->installPath.empty();
  button->SetText(install ? u"安装" : u"已安装");
  button->SetEnabled(install);
}

void MainFrame::SetFriendsPlayingLabel(int gameId, int count) {
  if (gameId >= 1000) return;
  const GameInfo* game = FindGameInfo(gameId);
  const MoreEntryParts parts = PartsOf(FindMoreGameEntry(gameId));
  if (!game || !parts.intro || !parts.friends) return;
  // The separator is part of the introduction's text and appears only when a count follows it. The
  // width is measured again from that text, so the friends label starts right behind it.
  const std::u16string text = game->intro + (count > 0 ? u" |" : u"");
  parts.intro->SetText(text.c_str());
  parts.intro->SetFixedWidth(
      CRenderEngine::GetTextSize(m_PaintManager.GetPaintDC(), &m_PaintManager, text.c_str(), 2, DT_SINGLELINE).cx + 5);
  parts.friends->SetVisible(count >= 1);
  if (count >= 1) parts.friends->SetText(platform::FormatW(u"%d名好友也在玩", count).c_str());
}

void MainFrame::ClearGameLists() {
  // Drops the ids held back for fetching along with the records, so a FetchDetectedGames call
  // still to come does not send requests for the old list. Pointers to records from before this
  // call are invalid afterwards.
  m_unfetchedGames.clear();
  ClearGameInfos();
  ClearMobileGameInfos();
  CGameCenter::Instance().ForceToStopAllUpdate();
  CGameCenter::Instance().ForceToStopAllResource();
  ClearGameRows();
}

void MainFrame::ClearGameRows() {
  // The page views outlive their handlers (the layout deletes them later):
  // a load ending meanwhile, such as a page answered right behind the
  // fetched list, would report to a freed handler.
  for (auto* views : {&m_onlineNews, &m_mobileNews})
    for (NewsView& news : *views) {
      if (!news.view) continue;
      // Detached before Stop, so that an end of loading caused by the stop itself does not reach
      // the handler either.
      news.view->SetClientHandler(nullptr);
      news.view->Stop();
    }
  m_onlineIds.clear();
  m_mobileIds.clear();
  // Clearing these frees the page handlers, which the entries own; the views belong to their
  // containers and go with RemoveAll below.
  m_onlineNews.clear();
  m_mobileNews.clear();
  for (const char16_t* name : {u"hlt_webkit_1", u"hlt_webkit_2", u"lst_all_game"})
    if (auto* container = static_cast<CContainerUI*>(Find(name))) container->RemoveAll();
  if (m_gameList) m_gameList->RemoveAll();
  // Both members may point to the same list, which is then emptied just once.
  if (m_mobileList && m_mobileList != m_gameList) m_mobileList->RemoveAll();
}

// ---- selection --------------------------------------------------------------

void MainFrame::SelectRememberedGame() {
  // Brings the row bars up to date for all PC games, because selecting a row below refreshes only
  // the game selected.
  for (auto& game : m_onlineGames) RefreshGameRow(*game);
  PreferenceSettings& prefs = PreferenceSettings::Instance();
  // Row 0 is the fallback when no game is remembered or the remembered one is not listed any more.
  // In the latter case the stored id is reset first, and selecting the fallback row then stores
  // that row's game.
  int row = 0;
  if (prefs.LastViewGame >= 0) {
    const int pc = IndexOf(m_onlineIds, prefs.LastViewGame);
    const int mobile = IndexOf(m_mobileIds, prefs.LastViewGame);
    row = mobile >= 0 ? mobile : pc;
    if (row < 0) {
      row = 0;
      prefs.LastViewGame = -1;
      prefs.Save();
    }
  }
  if (COptionUI* option = RowOption(row)) option->Selected(true, false);
  SelectGameByRow(row);
  // The rows' logos are drawn with the page: decoded meanwhile, as its
  // background is, those of the archives read at start-up.
  std::vector<std::u16string> logos;
  for (int id : kPreloadedSkins) {
    // An id can be in only one of the two vectors, so the other gives -1 and the larger value is
    // its row. With game 5 at PC row 2 the pair is 2 and -1, giving 2; an unlisted game gives -1
    // and is left out.
    const int at = std::max(IndexOf(m_onlineIds, id), IndexOf(m_mobileIds, id));
    // Image 2 is the selected look and 0 the normal one, as set in AddGameListElement, so just the
    // logo a row will really draw is decoded.
    if (at >= 0) logos.push_back(GameLogoImage(id, at == row ? 2 : 0));
  }
  m_PaintManager.DecodeAhead(logos);
}

// A row of either kind shares the one list: the tab above it follows the page
// shown, whoever chose the row.
void MainFrame::SelectTabOption(const char16_t* name) {
  auto* tab = static_cast<COptionUI*>(Find(name));
  if (tab && !tab->IsSelected()) tab->Selected(true, false);
}

// Without a list it uses the PC game list. A missing list, a row out of range or an empty column
// gives null, so callers test the result.
COptionUI* MainFrame::RowOption(int row, CListUI* list) {
  if (!list) list = m_gameList;
  if (!list || row < 0 || row >= list->GetCount()) return nullptr;
  auto* element = static_cast<CContainerUI*>(list->GetItemAt(row));
  auto* column = element ? static_cast<CContainerUI*>(element->GetItemAt(0)) : nullptr;
  return column && column->GetCount() > 0 ? static_cast<COptionUI*>(column->GetItemAt(0)) : nullptr;
}

// Creates the page view on first use and returns the same one afterwards. The holder owns the view
// while the entry owns the handler, so the handler can be freed first; ClearGameRows detaches it
// for that reason. Gives null if the holder is not in the layout.
CWebkitUI* MainFrame::NewsViewOf(NewsView& news) {
  if (news.view) return news.view;
  auto* holder = static_cast<CContainerUI*>(Find(news.mobile ? u"hlt_webkit_2" : u"hlt_webkit_1"));
  if (!holder) return nullptr;
  news.handler = std::make_unique<CWebkitHandler>();
  news.handler->Init(m_hWnd, ludorix::Messages().webkitLoadUrlFinished);
  news.view = new CWebkitUI;
  // Starts hidden, so creating a view cannot cover the page on show; ShowNews makes it visible.
  news.view->SetVisible(false);
  news.view->SetClientHandler(news.handler.get());
  holder->Add(news.view);
  return news.view;
}

// Goes through all entries rather than just the wanted one, because the other games' views share
// the same holder and have to be hidden.
void MainFrame::ShowNews(std::vector<NewsView>& views, int gameId, const char16_t* webkit, const char16_t* gif,
                         const char16_t* offline) {
  for (NewsView& news : views) {
    if (news.gameId != gameId) {
      if (news.view) news.view->SetVisible(false);
      continue;
    }
    CWebkitUI* view = NewsViewOf(news);
    if (!view) continue;
    view->SetVisible(true);
    // The unsigned subtraction stays right when the tick count wraps: loaded at 0xFFFFFF00 and
    // shown at 0x100 gives 512 ms, not a huge age.
    if (news.loaded && GetTickCount() - news.loadedAt < kNewsFreshMs) {
      ShowControl(webkit, true);
      ShowControl(offline, false);
      ShowControl(gif, false);
    } else {
      // An expired or failed page counts as not loaded from here until OnListPageLoaded reports
      // success. The waiting animation stands in for it meanwhile.
      news.loaded = false;
      const GameInfo* game = news.mobile ? FindMobileGameInfo(gameId) : FindGameInfo(gameId);
      ShowControl(webkit, false);
      ShowControl(offline, false);
      ShowControl(gif, true);
      if (game) view->LoadUrl(game->newsUrl.c_str());
    }
  }
}

// Returns true only when the row holds a PC game. A mobile row, where the online id is -1, and a
// row out of range both go to SelectMobileGameByRow and give false.
bool MainFrame::SelectGameByRow(int row) {
  const bool valid = row >= 0 && row < static_cast<int>(m_onlineIds.size());
  if (!valid || m_onlineIds[row] == -1) {
    SelectMobileGameByRow(row);
    return false;
  }
  const int id = m_onlineIds[row];
  if (!m_listLoading) MainApp::Instance().CheckGameUpdate(true);
  CControlUI* online = Find(u"hl_game_online");
  if (online && !online->IsVisible()) {
    online->SetVisible(true);
    ShowControl(u"hl_game_mobile", false);
  }
  SelectTabOption(u"op_game_online");
  if (m_gameList) m_gameList->SetVisible(true);
  PreferenceSettings& prefs = PreferenceSettings::Instance();
  prefs.LastViewGame = id;
  prefs.Save();
  if (FindGameInfo(id)) {
    // Both members get the same id because the two kinds share one selection. SelectGameById
    // compares only the online one, so a mobile choice has to be stored there as well, and the
    // reverse keeps OnListPageLoaded from taking an old mobile page for the current one.
    m_selectedOnlineGame = m_selectedMobileGame = id;
    m_selectedOnlineIndex = m_selectedMobileIndex = row;
    SetGameBackground(id);
    if (m_gameList) m_gameList->SelectItem(row, false, false);
    if (COptionUI* option = RowOption(row)) option->Selected(true, false);
    // Has to follow the assignment above: RefreshGame redraws the state panel only for the game
    // that is selected at that moment.
    RefreshGame(id, false);
  }
  ShowNews(m_onlineNews, id, u"hlt_webkit_1", u"hlt_gif_1", u"hlt_offline1");
  Statistician::Instance().GamePreviewed(id);
  return true;
}

// Keeps the selected row if it holds a game of this kind, else takes the first that does. For ids
// {-1, -1, 1002} and selected row 0 the answer is 2; with no such game at all it is 0, so callers
// cannot take the result as proof of a game.
int MainFrame::TabRow(const std::vector<int>& ids, int selected) {
  if (selected >= 0 && selected < static_cast<int>(ids.size()) && ids[selected] != -1) return selected;
  const auto it = std::find_if(ids.begin(), ids.end(), [](int id) { return id != -1; });
  return it == ids.end() ? 0 : static_cast<int>(it - ids.begin());
}

void MainFrame::SelectMobileGameByRow(int row) {
  ShowControl(u"hl_game_mobile", true);
  ShowControl(u"hl_game_online", false);
  SelectTabOption(u"op_game_mobile");
  if (m_mobileList) m_mobileList->SetVisible(true);
  // The mobile page and tab are already showing at this point, so a list without mobile games
  // still lets the tab change. The selection and the remembered game stay as they were.
  if (row < 0 || row >= static_cast<int>(m_mobileIds.size()) || m_mobileIds[row] == -1) return;
  const int id = m_mobileIds[row];
  // Opening any mobile game puts away the notice that new ones have arrived.
  ShowControl(u"lb_new_mgame", false);
  PreferenceSettings& prefs = PreferenceSettings::Instance();
  prefs.LastViewGame = id;
  prefs.Save();
  if (FindMobileGameInfo(id)) {
    m_selectedMobileGame = m_selectedOnlineGame = id;
    m_selectedMobileIndex = m_selectedOnlineIndex = row;
    // The row shown as chosen is the game shown, as for a PC game.
    if (m_mobileList) m_mobileList->SelectItem(row, false, false);
    if (COptionUI* option = RowOption(row, m_mobileList)) option->Selected(true, false);
    if (m_hlBg) m_hlBg->SetBkImage(ReviewBackground(id).c_str());
    ShowNews(m_mobileNews, id, u"hlt_webkit_2", u"hlt_gif_2", u"hlt_offline2");
    Statistician::Instance().GamePreviewed(id);
  }
  PositionTipWindows();
}

std::u16string MainFrame::ReviewBackground(int gameId) {
  return platform::FormatW(gameId == 1002 ? kMobileBackground1002 : kMobileBackgroundOther,
                           GameBgImage(gameId).c_str());
}

void MainFrame::SelectGameById(int gameId) {
  // Selecting the current game again would reset the panel and count another preview, so it is
  // left alone.
  if (gameId == m_selectedOnlineGame) return;
  const int pc = IndexOf(m_onlineIds, gameId);
  if (pc >= 0) {
    SelectGameByRow(pc);
    return;
  }
  const int mobile = IndexOf(m_mobileIds, gameId);
  if (mobile >= 0) SelectMobileGameByRow(mobile);
}

// ---- the fetched list ------------------------------------------------------------

void MainFrame::onGameListRetrieveDone(int errorType, int errorCode) {
  LDX_FILE_LOG(ludorix::kLogInfo, u"onGameListRetrieveDone %d %d", errorType, errorCode);
  EndLoadingOverlay();
  // The fetched file is not used after an error: the lists are rebuilt from the gamelist.ini
  // already in place.
  if (errorType != 0) {
    ClearGameLists();
    BuildAllGameInfo();
    SelectRememberedGame();
    LDX_FILE_LOG(ludorix::kLogInfo, u"onGameListRetrieveDone et%d ec%d", errorType, errorCode);
  } else {
    // Only mobile ids count: the -1 of PC rows is no game.
    std::vector<int> before;
    // Collected before ClearGameLists empties the vector, as this is the only record of which
    // mobile games were known.
    for (int id : m_mobileIds)
      if (id != -1) before.push_back(id);
    const std::u16string online = ludorix::ProgramFile(u"gamelist_online.ini");
    const std::u16string current = ludorix::ProgramFile(u"gamelist.ini");
    if (CheckOnlineGameInfo()) {
      // A failed copy is logged but does not stop the rebuild, which then reads the gamelist.ini
      // that is there.
      if (!CFileBase::CopyLocalFile(online, current, true)) {
        LDX_TRACE(ludorix::kLogWarning, u"CopyFile old%s new%s", online.c_str(), current.c_str());
        LDX_FILE_LOG(ludorix::kLogWarning, u"oCopyFile old%s new%s", online.c_str(), current.c_str());
      }
    } else {
      LDX_FILE_LOG(ludorix::kLogWarning, u"CheckOnlineGameInfo err");
    }
    ClearGameLists();
    BuildAllGameInfo();
    SelectRememberedGame();
    // Has to come after SelectRememberedGame, since selecting a mobile game hides this notice. One
    // new id is enough: with 1002 before and 1002 and 1004 now, 1004 shows it and the loop ends.
    // If there were no mobile games before, the first one counts as new.
    for (int id : m_mobileIds) {
      if (id == -1) continue;
      if (before.empty() || !Contains(before, id)) {
        ShowControl(u"lb_new_mgame", true);
        break;
      }
    }
  }
  PositionTipWindows();
}

// ---- background reads and skin downloads -------------------------------------

std::unique_ptr<ludorix::CReadProcessor::ArchiveReads> MainFrame::ReadSkinArchives() {
  // Undecoded: the window decodes a picture when it first draws it, and
  // most (other games' backgrounds, rows out of view) are not drawn soon.
  std::vector<CRefPtr<ProtoValueCount>> requests;
  for (int id : kPreloadedSkins) {
    requests.push_back(ludorix::SkinArchiveRequest(this, GameSkinArchive(id), 0));
    // Noted as read when requested, not when finished, so ReadListedSkins does not queue the same
    // archive a second time.
    m_skinsRead.insert(id);
  }
  // Read while the list is built; the caller finishes them before the first
  // paint, so it has every picture. Handed over then, not through the
  // main-thread queue, whose turn may come after that paint.
  auto reads = std::make_unique<ludorix::CReadProcessor::ArchiveReads>(std::move(requests));
  ludorix::CReadProcessor& reader = ludorix::CReadProcessor::Instance();
  if (!reader.IsRunning()) reader.StartThread();
  return reads;
}

void MainFrame::ReadListedSkins() {
  ludorix::CReadProcessor& reader = ludorix::CReadProcessor::Instance();
  const auto read = [&](int id) {
    const GameInfo* game = id < 1000 ? FindGameInfo(id) : FindMobileGameInfo(id);
    // An archive is read once, which also lets a game appear both as a row and as a more-games
    // entry without being read twice.
    if (!game || !game->skinPresent || m_skinsRead.count(id)) return;
    // If the thread cannot be started the id is not noted, so a later call tries it again.
    if (!reader.IsRunning() && !reader.StartThread()) return;
    // Undecoded, as at start: a picture is decoded when first drawn.
    if (ludorix::ReadSkinArchive(reader, this, GameSkinArchive(id), 0)) m_skinsRead.insert(id);
  };
  // The rows first, in their order, then the more-games entries.
  for (std::size_t row = 0; row < m_onlineIds.size() && row < m_mobileIds.size(); ++row)
    read(m_onlineIds[row] >= 0 ? m_onlineIds[row] : m_mobileIds[row]);
  for (const auto& game : m_onlineGames)
    if (game->inMoreGames) read(game->id);
  for (const auto& game : m_mobileGames)
    if (game->inMoreGames) read(game->id);
}

// Handles results whose pictures are still undecoded. Names, sizes and buffers are parallel
// arrays, and the loop ends with the shortest, so an incomplete result is not read past its end.
void MainFrame::StoreSkinPictures(ProtoValue& value) {
  const ProtoValue& files = value[u"files"];
  const ProtoValue& sizes = value[u"sizes"];
  ProtoValue& buffers = value[u"buffers"];
  const std::u16string archive = static_cast<const char16_t*>(value[u"file"]);
  for (unsigned i = 0; i < files.size() && i < sizes.size() && i < buffers.size(); ++i) {
    const std::u16string name = static_cast<const char16_t*>(files[i]);
    // The result carries each buffer's address as an integer, and a zero means there is nothing to
    // take.
    auto* bytes = reinterpret_cast<BYTE*>(static_cast<std::uintptr_t>(buffers[i].integer()));
    const auto size = static_cast<size_t>(static_cast<std::uint64_t>(sizes[i]));
    if (!bytes || (name.find(u".png") == std::u16string::npos && name.find(u".jpg") == std::u16string::npos))
      continue;
    // Handed over, not copied: the result no longer frees it.
    buffers[i] = 0;
    // The paint manager knows a picture by its archive path followed by its name, so this must be
    // the same text the controls use for the image.
    m_PaintManager.ReplaceImageData((archive + name).c_str(), std::unique_ptr<BYTE[]>(bytes), size);
  }
}

void MainFrame::OnReadResult(const CRefPtr<ProtoValueCount>& request) {
  ProtoValue& value = request->value;
  const int type = static_cast<int>(value[u"type"].integer());
  if (type == ludorix::CReadProcessor::kArchive) {
    ProtoValue& infos = value[u"imageinfos"];
    const ProtoValue& files = value[u"files"];
    const std::u16string archive = static_cast<const char16_t*>(value[u"file"]);
    // Without image infos the pictures came undecoded and are handed over as bytes; otherwise the
    // loop below hands over the decoded images.
    if (infos.size() == 0) StoreSkinPictures(value);
    if (infos.size() != 0) {
      for (unsigned i = 0; i < files.size() && i < infos.size(); ++i) {
        auto* image = reinterpret_cast<TImageInfo*>(static_cast<std::uintptr_t>(infos[i].integer()));
        if (!image) continue;
        const std::u16string name = archive + static_cast<const char16_t*>(files[i]);
        m_PaintManager.ReplaceImage(name.c_str(), image);
        // Cleared after the hand-over, since FreeResult below would otherwise free an image the
        // paint manager is now using.
        infos[i] = 0;
      }
    }
    // Frees what was not handed over, such as files that are not pictures, so it has to come after
    // both hand-overs.
    ludorix::CReadProcessor::FreeResult(value);
    m_PaintManager.Invalidate();
    return;
  }
  if (type != ludorix::CReadProcessor::kDigest) return;
  const int id = static_cast<int>(value[u"gameid"].integer());
  const GameInfo* game = id > 999 ? FindMobileGameInfo(id) : FindGameInfo(id);
  // The list may have been rebuilt while the digest was being worked out, so the game can be gone.
  if (!game) return;
  const std::u16string md5 = value[u"md5"].isString() ? value[u"md5"].string() : std::u16string();
  const std::u16string file = static_cast<const char16_t*>(value[u"file"]);
  const std::u16string archive = GameSkinArchive(id);
  // A downloaded file whose digest does not match is left where it is and not requested again from
  // here, so a wrong hash in the list cannot cause an endless round of downloads.
  if (value[u"tocopy"].isInt() && value[u"tocopy"].integer() != 0) {
    // A first download already is the archive: nothing to move.
    if (!md5.empty() && md5 == game->skinHash && file != archive) {
      // The old archive goes only after the new file's digest has matched, and before the move, so
      // the archive's name is free for it.
      CFileBase::DeleteLocalFile(archive, 0);
      CFileBase::MoveLocalFile(file, archive, 0);
      // Pictures read from the archive it replaced are read again.
      if (m_skinsRead.erase(id) && m_painted) ReadListedSkins();
    }
  } else if (!game->skinHash.empty() && md5 != game->skinHash) {
    ProtoValue caller;
    caller[u"gameid"] = id;
    // Written beside the archive under another name, so the present skin stays in use until the
    // new file has passed its own digest check. An empty digest also counts as different and leads
    // here.
    IMTransfer::Instance().DownloadFile(caller, game->skinUrl, file + u".new");
  }
}

void MainFrame::OnSkinDownloaded(const ProtoValue& record, int errorType, int errorCode) {
  // A failed download leaves the present archive untouched; the next build of the list checks or
  // requests it again.
  if (errorType != 0 || errorCode != 0) return;
  const int id = static_cast<int>(record[u"gameid"].integer());
  // The file this download wrote is the one whose digest decides.
  const std::u16string file = static_cast<const char16_t*>(record[u"strFilePath"]);
  ludorix::CheckSkinFile(ludorix::CReadProcessor::Instance(), this, file, kSkinCheckReplace, id);
}

// ---- the page of a list row --------------------------------------------------------

void MainFrame::OnListPageLoaded(NewsView& news, LPARAM code) {
  const GameInfo* online = FindGameInfo(news.gameId);
  if (code != 0 && online) {
    NetLog::Instance().Log(6, static_cast<int>(code), u"网页加载失败 %s", online->newsUrl.c_str());
    LDX_FILE_LOG(ludorix::kLogError, u"网页加载失败 %s", online->newsUrl.c_str());
  }
  const bool onlineShown = Find(u"hl_game_online") && Find(u"hl_game_online")->IsVisible();
  const bool mobileShown = Find(u"hl_game_mobile") && Find(u"hl_game_mobile")->IsVisible();
  // The page controls are shared by all games of a kind, so they change only if this page's game
  // is selected and its side is showing. A page that ends loading in the background must not
  // replace the one on screen.
  if (!news.mobile && onlineShown && news.gameId == m_selectedOnlineGame) {
    ShowControl(u"hlt_webkit_1", code == 0);
    ShowControl(u"hlt_gif_1", false);
    ShowControl(u"hlt_offline1", code != 0);
  } else if (news.mobile && mobileShown && news.gameId == m_selectedMobileGame) {
    ShowControl(u"hlt_webkit_2", code == 0);
    ShowControl(u"hlt_gif_2", false);
    ShowControl(u"hlt_offline2", code != 0);
  }
  // Recorded even for a page that is not showing, so choosing its game within the fresh time
  // displays it without another load. A failed load is not recorded, so the next selection tries
  // again.
  if (code == 0) {
    news.loaded = true;
    news.loadedAt = GetTickCount();
  }
}

// ---- game state display ---------------------------------------------------------

void MainFrame::ShowControl(const char16_t* name, bool visible) {
  if (CControlUI* control = Find(name)) control->SetVisible(visible);
}

void MainFrame::HideGameStateControls() {
  for (const char16_t* name : kStateControls) ShowControl(name, false);
}

void MainFrame::ShowGameState(int gameId) {
  if (GameInfo* game = FindGameInfo(gameId)) ShowGameState(*game);
}

void MainFrame::ShowGameState(GameInfo& game) {
  const GameStateView view = DecideGameState(game);
  for (const std::u16string& name : view.shown)
    if (CControlUI* control = Find(name.c_str())) {
      // Enabled again explicitly, because an earlier state may have left the same control
      // disabled.
      control->SetEnabled(true);
      control->SetVisible(true);
    }
  // Disabled controls are visible too. They are handled after the shown ones, so a name in both
  // lists ends up disabled.
  for (const std::u16string& name : view.disabled)
    if (CControlUI* control = Find(name.c_str())) {
      control->SetEnabled(false);
      control->SetVisible(true);
    }
  if (view.versionLabel) ShowVersionLabel(game);
  // Negative means the run button is left alone, 0 gives it the normal look and a positive value
  // the look for a failed update.
  if (view.runButton >= 0) ShowRunButton(view.runButton != 0);
  if (view.updateProgress) ShowUpdateProgress(game);
  PositionTipWindows();
}

// The state panel belongs to the selected game, so for any other game only its row is redrawn.
// Hiding comes before showing, or controls of the previous state would remain.
void MainFrame::RefreshGame(int gameId, bool withProgressText) {
  GameInfo* game = FindGameInfo(gameId);
  if (!game) return;
  if (gameId == m_selectedOnlineGame) {
    HideGameStateControls();
    ShowGameState(*game);
    if (withProgressText) ShowUpdateProgress(*game);
  }
  RefreshGameRow(*game);
}

void MainFrame::ShowRunButton(bool updateFailed) {
  auto* run = static_cast<CButtonUI*>(Find(u"btn_run"));
  if (!run) return;
  // The prefix and a three-digit suffix make the file name: the normal image is btn_enter000.png,
  // or btn_enter2_000.png after a failed update.
  const char16_t* prefix = updateFailed ? u"btn_enter2_" : u"btn_enter";
  run->SetNormalImage(platform::FormatW(u"%s000.png", prefix).c_str());
  run->SetHotImage(platform::FormatW(u"%s001.png", prefix).c_str());
  run->SetPushedImage(platform::FormatW(u"%s002.png", prefix).c_str());
  run->SetDisabledImage(platform::FormatW(u"%s003.png", prefix).c_str());
  run->SetToolTip(updateFailed ? u"游戏更新失败，但你可以正常进入游戏" : u"");
  run->SetVisible(true);
}

// The text to measure is the label's words without the markup, whose tags would otherwise add to
// the width. With the label at 100 and words 120 wide, the button runs from 225 to 280.
void MainFrame::PlaceCheckUpdateButton(const std::u16string& measured) {
  CControlUI* label = Find(u"lb_cur_version");
  if (!label) return;
  const RECT pos = label->GetPos();
  const int width =
      CRenderEngine::GetTextSize(m_PaintManager.GetPaintDC(), &m_PaintManager, measured.c_str(), 2, DT_SINGLELINE).cx;
  const int left = pos.left + width + 5;
  PlaceMarker(u"btn_check_update", RECT{left, pos.top, left + 55, pos.bottom});
}

void MainFrame::ShowVersionLabel(GameInfo& game) {
  auto* label = static_cast<CLabelUI*>(Find(u"lb_cur_version"));
  if (!label || game.version.empty()) return;
  label->SetVisible(true);
  label->SetShowHtml(true);
  std::u16string text;
  bool placeCheck = false;
  std::u16string measured;
  if (game.running) {
    // When the second resource part is complete there is nothing left to download during play, so
    // the shorter message is enough.
    text = game.resDone2 == game.resSize2
               ? u"{f 2}{c #FFFFFFFF}游戏正在运行中。{/c}{/f}"
               : u"{f 2}{c #FFFFFFFF}游戏正在运行中。游戏数据会在您游戏的同时继续下载。{/c}{/f}";
  } else if (game.installed && !game.latestVersion.empty() && LatestAboveCurrent(game)) {
    text = platform::FormatW(u"{f 2}{c #ffffff}当前版本：%s{/c}{/f}{f 2}{c #ff0000} → 最新版本：%s{/c}{/f}",
                             game.version.c_str(), game.latestVersion.c_str());
    // With a newer version known, the check button appears only after a failed update.
    placeCheck = game.lastUpdateFailed;
    measured = platform::FormatW(u"当前版本：%s → 最新版本：%s", game.version.c_str(), game.latestVersion.c_str());
  } else {
    text = platform::FormatW(u"{f 2}{c #ffffff}当前版本：%s{/c}{/f}", game.version.c_str());
    // For a game without a newer version, the button is offered only if the latest version is
    // known and neither a patch file nor resources are waiting.
    placeCheck = game.installed && !game.latestVersion.empty() && !game.HasPatchFile() && !game.IsResourcePending();
    measured = platform::FormatW(u"当前版本：%s", game.version.c_str());
  }
  if (text.size() > kVersionLabelChars) text.resize(kVersionLabelChars);
  label->SetText(text.c_str());
  if (placeCheck) {
    PlaceCheckUpdateButton(measured);
    // Has to follow the placing, which makes the button visible; a game without a history address
    // gets it hidden again here.
    ShowControl(u"btn_check_update", !game.historyUrl.empty());
  }
}

void MainFrame::ShowUpdateProgress(GameInfo& game) {
  // Only an installed game with status 1 uses the update bar; everything else is drawn as an
  // installation, whose bar also counts the resources.
  if (!(game.installed && game.status == 1)) {
    ShowInstallProgress(game);
    return;
  }
  if (!m_progress) return;
  const RECT pos = m_progress->GetPos();
  const int W = pos.right - pos.left;
  // Multiplied before dividing, or the integer division would give 0 until the end: 30 of 120 on a
  // bar 400 wide is 12000 / 120, so 100. A patch of size 0 gives an empty bar instead of a
  // division by zero.
  const std::int64_t e = game.patchSize == 0 ? 0 : game.patchDone * W / game.patchSize;
  m_progress->SetBkImage(
      platform::FormatW(kProgressBackground, W, static_cast<int>(std::min<std::int64_t>(e, 110)), static_cast<int>(e))
          .c_str());
  // Kept at 1 or more, as the bar has no width before its first layout.
  m_progress->SetMaxValue(W > 0 ? W : 1);
  m_progress->SetValue(static_cast<int>(e));
  bool installing = false;
  m_progress->SetText(UpdateProgressText(game, &installing).c_str());
  if (installing) ShowControl(u"pic_installing", true);
}

void MainFrame::ShowInstallProgress(GameInfo& game) {
  if (!m_progress) return;
  const RECT pos = m_progress->GetPos();
  const int W = pos.right - pos.left;
  if (W <= 0) return;
  const InstallBar bar = ComputeInstallBar(game, W);
  m_progress->SetBkImage(platform::FormatW(kInstallBackground, W, static_cast<int>(std::min<std::int64_t>(bar.t, 110)),
                                           static_cast<int>(bar.t))
                             .c_str());
  m_progress->SetMaxValue(W);
  m_progress->SetValue(static_cast<int>(bar.t));
  // Shown first and hidden again below if the text calls for no stop button, so the text decides
  // the final state.
  ShowControl(u"btn_update_stop", true);
  const InstallText text = InstallProgressText(game, bar.g);
  m_progress->SetText(text.text.c_str());
  if (!text.stopShown) ShowControl(u"btn_update_stop", false);

  const std::int64_t T = game.patchSize + game.resSize1 + game.resSize2;
  // The markers make sense only when there is a first resource part, and they need a bar that
  // already has a height to be placed against.
  if (T > 0 && game.resSize1 > 0 && pos.bottom > pos.top) {
    // Half the marker's width of 10 is taken off, so the marker is centred on its point of the
    // bar. The second marker and its tip are shifted by the same distance m.
    const int x = static_cast<int>(pos.left + bar.a + bar.D - 5);
    const int m = static_cast<int>(bar.m);
    PlaceMarker(u"lb_update_bar_canrun", RECT{x, pos.top + 26, x + 10, pos.top + 36});
    PlaceMarker(u"lb_update_bar_best", RECT{x + m, pos.top + 26, x + m + 10, pos.top + 36});
    const int tipX = static_cast<int>(pos.left + bar.D + bar.a - 18);
    // Left and right are equal on purpose: PlaceMarker then uses the tip's own width.
    PlaceMarker(u"lb_update_tip_canrun", RECT{tipX, pos.top + 35, tipX, pos.top + 50});
    PlaceMarker(u"lb_update_tip_best", RECT{tipX + m - 5, pos.top + 35, tipX + m - 5, pos.top + 50});
  }
}

void MainFrame::PlaceMarker(const char16_t* name, RECT rc) {
  CControlUI* marker = Find(name);
  if (!marker) return;
  // A right edge equal to the left keeps the marker's own width.
  if (rc.right == rc.left) rc.right = rc.left + marker->GetFixedWidth();
  // Floating markers are laid out from their offset in the bar's container,
  // so the offset carries the position through later layouts.
  if (CControlUI* parent = marker->GetParent()) {
    const RECT base = parent->GetPos();
    // The given rectangle is in window coordinates and the offset is relative to the parent: a
    // left edge of 300 in a container starting at 80 is stored as 220.
    marker->SetFixedXY(SIZE{rc.left - base.left, rc.top - base.top});
  }
  marker->SetFixedWidth(rc.right - rc.left);
  marker->SetFixedHeight(rc.bottom - rc.top);
  marker->SetPos(rc);
  marker->SetVisible(true);
}

// Gives null for a mobile game, whose id is not among the online ids, and for a row not built yet,
// so callers simply skip the drawing.
CProgressUI* MainFrame::RowProgress(int gameId) {
  const int row = IndexOf(m_onlineIds, gameId);
  if (row < 0 || !m_gameList || row >= m_gameList->GetCount()) return nullptr;
  auto* element = static_cast<CContainerUI*>(m_gameList->GetItemAt(row));
  auto* column = element ? static_cast<CContainerUI*>(element->GetItemAt(0)) : nullptr;
  return column && column->GetCount() > 1 ? static_cast<CProgressUI*>(column->GetItemAt(1)) : nullptr;
}

void MainFrame::RefreshGameRow(GameInfo& game) {
  CProgressUI* bar = RowProgress(game.id);
  if (!bar) return;
  // Hidden first, so each early return below means no bar; UpdateRowProgress shows it again where
  // one is due.
  bar->SetVisible(false);
  if (game.installed) {
    if (game.version.empty() || game.latestVersion.empty() || game.running) return;
    // An idle installed game shows no bar if an update is waiting or if both resource parts are
    // complete. What remains is a current version with resources missing, say 40 of 100, and that
    // does get a bar.
    if (game.status == 0 &&
        (LatestAboveCurrent(game) || (game.resDone1 >= game.resSize1 && game.resDone2 >= game.resSize2)))
      return;
    UpdateRowProgress(game);
    return;
  }
  if (game.status == 0) {
    // A game that is idle and not installed has progress to show only if part of its patch is
    // already on disk.
    if (game.HasPatchFile()) UpdateRowProgress(game);
  } else if (game.status == 1 || game.status == 2) {
    UpdateRowProgress(game);
  }
}

void MainFrame::UpdateRowProgress(GameInfo& game) {
  CProgressUI* bar = RowProgress(game.id);
  if (!bar) return;
  // Uses the fixed width rather than the position, which a row not yet laid out does not have.
  const int A = bar->GetFixedWidth();
  std::int64_t value = 0;
  const std::int64_t T = game.patchSize + game.resSize1 + game.resSize2;
  // With nothing to download the total is 0, and the bar stays empty without any ratio being
  // computed.
  if (T == 0)
    value = 0;
  else if (game.installed && game.status == 1)
    value = game.patchSize == 0 ? 0 : A * game.patchDone / game.patchSize;
  else
    value = ComputeInstallBar(game, A, true).t;
  bar->SetMaxValue(A > 0 ? A : 1);
  bar->SetValue(static_cast<int>(value));
  bar->SetVisible(true);
}
