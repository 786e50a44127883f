/*
 * Maps a game's record to what the window shows: the control names, the progress bar's geometry
 * and the progress texts. DecideGameState picks the controls, ComputeInstallBar splits the bar and
 * chooses the segment being filled, and InstallProgressText words that stage from the segment
 * number it is given. UpdateProgressText covers update packages. The functions return plain values
 * and touch no window.
 */
#include "GameState.h"

#include "GameInfo.h"
#include "platform/Format.h"
#include "runtime/CommonUtils.h"

namespace {

bool LatestAboveCurrent(const GameInfo& game) {
  return CommonUtils::verstr2i64(game.latestVersion) > CommonUtils::verstr2i64(game.version);
}

// a * b / c with a zero divisor counting as 0.
double Ratio(double a, double b, double c) { return c == 0 ? 0 : a * b / c; }

std::u16string Speed(std::int64_t bytesPerSecond) {
  // Clamped before the cast, as -1 would otherwise become a huge unsigned number. Size does the
  // same for a remainder below zero.
  return CommonUtils::FormatSize(static_cast<std::uint64_t>(bytesPerSecond < 0 ? 0 : bytesPerSecond)) + u"/秒";
}
std::u16string Size(std::int64_t bytes) { return CommonUtils::FormatSize(static_cast<std::uint64_t>(bytes < 0 ? 0 : bytes)); }

}  // namespace

GameStateView DecideGameState(GameInfo& game) {
  GameStateView v;
  auto show = [&](std::initializer_list<const char16_t*> names) {
    for (const char16_t* n : names) v.shown.emplace_back(n);
  };
  // A game that is not installed is settled here by status alone, without looking at versions or
  // resources. A status other than 0, 1 or 2 shows nothing.
  if (!game.installed) {
    switch (game.status) {
      case 0:
        if (game.HasPatchFile()) {
          show({u"hlt_update", u"btn_update_continue", u"pgs_update"});
          v.disabled.emplace_back(u"btn_installing");
          v.updateProgress = true;
        } else if (game.installRequested) {
          show({u"btn_loading", u"ctl_tv_logo"});
        } else {
          show({u"lb_find_game", u"btn_install", u"ctl_tv_logo"});
        }
        break;
      case 1:
        v.disabled.emplace_back(u"btn_installing");
        show({u"hlt_update", u"pgs_update"});
        v.updateProgress = true;
        break;
      case 2:
        v.disabled.emplace_back(u"btn_installing");
        show({u"hlt_update"});
        v.updateProgress = true;
        break;
      default:
        break;
    }
    return v;
  }
  // The chain below stops at the first match, so its order is part of the rules. With either
  // version unknown no comparison makes sense, and the loading state wins even over a running
  // game.
  if (game.version.empty() || game.latestVersion.empty()) {
    show({u"btn_loading", u"ctl_tv_logo"});
  } else if (game.running) {
    v.versionLabel = true;
    show({u"ctl_tv_logo"});
    v.runButton = game.lastUpdateFailed ? 1 : 0;
  } else if (game.status == 3) {
    show({u"hlt_update", u"btn_run"});
    v.updateProgress = true;
  } else if (game.status == 1 || game.status == 2) {
    show({u"hlt_update"});
    v.disabled.emplace_back(u"btn_updateing");
    v.updateProgress = true;
  } else if (LatestAboveCurrent(game) && game.lastUpdateFailed) {
    v.versionLabel = true;
    v.runButton = 1;
  } else if (LatestAboveCurrent(game)) {
    v.versionLabel = true;
    show({u"btn_update", u"ctl_tv_logo"});
  } else if (game.resDone1 < game.resSize1 || game.resDone2 < game.resSize2) {
    show({u"btn_run", u"btn_update_continue", u"hlt_update"});
    v.updateProgress = true;
  } else {
    v.versionLabel = true;
    v.runButton = game.lastUpdateFailed ? 1 : 0;
    show({u"ctl_tv_logo"});
  }
  return v;
}

InstallBar ComputeInstallBar(const GameInfo& game, int width, bool rowMode) {
  InstallBar bar;
  // Segment 0 is the default for a game not yet installed. An installed one fills segment 1 until
  // the first resource is complete, then segment 2; with resSize1 of 0 that is segment 2 at once,
  // unless rowMode holds it at 0.
  if (game.installed && !(rowMode && game.resSize1 == 0)) bar.g = game.resDone1 < game.resSize1 ? 1 : 2;
  const double S = static_cast<double>(game.patchSize);
  const double R1 = static_cast<double>(game.resSize1);
  const double R2 = static_cast<double>(game.resSize2);
  const double T = S + R1 + R2;
  // With nothing to download or no width the segments stay 0, but g is already set and valid.
  if (T <= 0 || width <= 0) return bar;
  const double W = width;
  // B weighs the install stage against the download, and B / (B + 1) stays below 1, so D cannot
  // fill the bar. For width 200, speed 2097152, S half of T and R1 a quarter, B is 0.5 and D is
  // 66; of the other 134 pixels a gets 67 and m 33.
  const double B = static_cast<double>(game.EstimateSpeed()) * S / (T * 2097152.0);
  bar.D = static_cast<std::int64_t>(B / (B + 1) * W);
  const double c = W - static_cast<double>(bar.D);
  bar.a = static_cast<std::int64_t>(c * S / T);
  bar.m = static_cast<std::int64_t>(c * R1 / T);
  // The last segment takes what is left, so pixels lost to rounding land here and the four widths
  // add up to width: 200 - 33 - 66 - 67 gives 34.
  bar.G = width - bar.m - bar.D - bar.a;
  const double D = static_cast<double>(bar.D), a = static_cast<double>(bar.a), m = static_cast<double>(bar.m),
               G = static_cast<double>(bar.G);
  double t = 0;
  switch (bar.g) {
    case 0:
      // Install and patch download advance together here. With D 66 and a 67, both half done, t is
      // 33 + 33.5, cut to 66.
      t = D * game.patchProgress / 100.0 + Ratio(static_cast<double>(game.patchDone), a, S);
      break;
    case 1:
      t = D + a + Ratio(static_cast<double>(game.resDone1), m, R1);
      break;
    default:
      t = D + m + a + Ratio(static_cast<double>(game.resDone2), G, R2);
      break;
  }
  bar.t = static_cast<std::int64_t>(t);
  return bar;
}

InstallText InstallProgressText(const GameInfo& game, int segment) {
  InstallText out;
  if (game.status == 0) {
    out.text = game.pausedOnFullDisk ? u"暂停：磁盘空间不足，请清理出空间后点击“继续”" : u"暂停,如果您退出，进度将会被保存。";
    out.stopShown = false;
  } else if (game.status == 2) {
    out.text = platform::FormatW(u"正在安装客户端: %s", game.latestVersion.c_str());
    out.stopShown = false;
  } else if (segment == 0) {
    out.text = platform::FormatW(u"正在下载:“可运行”剩余%s @ %s", Size(game.patchSize - game.patchDone).c_str(),
                                 Speed(game.speed).c_str());
  } else if (segment == 1) {
    out.text = platform::FormatW(u"正在下载:“最佳体验”剩余%s @ %s", Size(game.resSize1 - game.resDone1).c_str(),
                                 Speed(game.resSpeed).c_str());
  } else {
    out.text = platform::FormatW(u"正在下载:剩余%s @ %s", Size(game.resSize2 - game.resDone2).c_str(),
                                 Speed(game.resSpeed).c_str());
  }
  // Runnable part done, resource download not begun: nothing to pause.
  if (game.patchSize > 0 && game.patchDone >= game.patchSize && game.resDone1 == 0) out.stopShown = false;
  return out;
}

std::u16string UpdateProgressText(const GameInfo& game, bool* installing) {
  // The package name without its extension serves as its version: "1.2.zip" becomes "1.2". An
  // empty result falls back to the latest version.
  std::u16string name = game.downloadFile;
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  if (name.empty()) name = game.latestVersion;
  *installing = name == game.latestVersion && game.patchDone == game.patchSize;
  // Installing means that the package is the one for the latest version and its bytes are all
  // there. An earlier package in a chain still shows as downloading when complete.
  if (*installing) return u"更新包安装中……";
  return platform::FormatW(u"正在下载更新包：%s；剩余%s @ %s", name.c_str(), Size(game.patchSize - game.patchDone).c_str(),
                           Speed(game.speed).c_str());
}
