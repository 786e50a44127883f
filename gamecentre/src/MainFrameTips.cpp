// The rich tip over the install progress bar and its two milestone marks.

#include "MainFrame.h"
#include "ToolTipWnd.h"
#include "uikit/ProgressUI.h"

using namespace DuiLib;

namespace {

struct RichTipText {
  const char16_t* title;
  const char16_t* body;
  int width;
  int height;
  COLORREF colour;
};

constexpr RichTipText kCanRunTip{
    u"可运行",
    u"当您安装到这一步时，您已经有了开始游戏必需的所有文件。只是在这个阶段，游戏的性能可能不是最优化。游戏会在后台继续下载文件。",
    315, 94, 967876};
constexpr RichTipText kBestTip{
    u"最佳体验",
    u"当您安装到这一步时，游戏已经可以开始，并且您的安装很快就可以结束了。{n}剩余的文件会在您游戏的同时继续下载并安装。",
    315, 94, 1676569};
constexpr RichTipText kInstallingTip{u"正在安装必须文件", u"当游戏的组件下载并安装完毕后，游戏即可开始。", 250, 70,
                                     16791};

// `at` must already be in screen coordinates; both methods that call this convert it first. Note
// that y comes before x in the ShowRichTip call.
void ShowTip(const RichTipText& tip, int percent, POINT at) {
  TipPair& pair = GetTipPair();
  ShowRichTip(percent, tip.width, at.y, pair, at.x, tip.height, tip.body, tip.title, u"", tip.colour);
  ShowTipPair(pair);
}

}  // namespace

void MainFrame::ShowProgressTip(const GameInfo& game) {
  if (game.installed && game.status == 1) return;
  if (!m_progress) return;
  const RECT bar = m_progress->GetPos();
  const int value = m_progress->GetValue();
  // The bar's value serves as a pixel distance from its left edge. For a bar from 100 to 500 with
  // value 200, x is 292 before conversion and the percentage below is 50.
  POINT at{bar.left + value - 8, bar.top - 35};
  ClientToScreen(m_hWnd, &at);
  const int span = bar.right - bar.left;
  const int percent = span > 0 ? value * 100 / span : 0;
  // Resource counts matter only once the game is installed; 0 of 0 counts as done and gives
  // kBestTip.
  if (!game.installed)
    ShowTip(kInstallingTip, percent, at);
  else if (game.resDone1 >= game.resSize1)
    ShowTip(kBestTip, percent, at);
  else
    ShowTip(kCanRunTip, percent, at);
}

void MainFrame::ShowHoverTip(CControlUI* control) {
  // A null control gives an empty name, which matches no case below, so the tip is hidden.
  const CDuiString name = control ? control->GetName() : CDuiString();
  if (name == u"lb_update_bar_best" || name == u"lb_update_bar_canrun" || name == u"pgs_update") {
    if (const GameInfo* game = FindGameInfo(m_selectedOnlineGame)) ShowProgressTip(*game);
    return;
  }
  const bool canRun = name == u"lb_update_tip_canrun";
  // These two names show a fixed text with percent 0, placed from the matching mark's position and
  // not from the hovered control's.
  if (canRun || name == u"lb_update_tip_best") {
    if (CControlUI* bar = Find(canRun ? u"lb_update_bar_canrun" : u"lb_update_bar_best")) {
      const RECT rc = bar->GetPos();
      POINT at{rc.left - 5, rc.top - 60};
      ClientToScreen(m_hWnd, &at);
      ShowTip(canRun ? kCanRunTip : kBestTip, 0, at);
    }
    return;
  }
  if (TipPair* pair = ExistingTipPair()) HideTipPair(*pair);
}
