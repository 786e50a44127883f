#pragma once
// What the right-hand panel and a row's small bar show for a game: which
// controls a state shows, and the widths, value and text of the three-segment
// progress bar. Pure decisions, so the main window only applies them.

#include <cstdint>
#include <string>
#include <vector>

struct GameInfo;

// The controls ShowGameState shows, and the helpers it runs.
struct GameStateView {
  std::vector<std::u16string> shown;     // shown (and enabled)
  std::vector<std::u16string> disabled;  // shown, disabled
  bool versionLabel = false;
  int runButton = -1;  // -1 none, else ShowRunButton(runButton != 0)
  bool updateProgress = false;
};

// The first matching line of the state table; may set the patch done figure
// from the partial install file (HasPatchFile).
GameStateView DecideGameState(GameInfo& game);

// The three-segment bar: install stage D, runnable a, first resource m,
// second resource G (pixels of a bar of width W), the segment g being filled
// and the value t.
struct InstallBar {
  int g = 0;
  std::int64_t D = 0, a = 0, m = 0, G = 0, t = 0;
};
// rowMode: a row's bar keeps segment 0 when the game has no first resource.
InstallBar ComputeInstallBar(const GameInfo& game, int width, bool rowMode = false);

// Text of "pgs_update" for an install or resource stage, and whether the stop
// button stays shown.
struct InstallText {
  std::u16string text;
  bool stopShown = true;
};
InstallText InstallProgressText(const GameInfo& game, int segment);

// Text of "pgs_update" while an update downloads or installs; installing is
// true when the package is being installed.
std::u16string UpdateProgressText(const GameInfo& game, bool* installing);
