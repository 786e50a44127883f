// Main-window calls whose real bodies belong to the update and search work.
// Until a body lands in its own file, the placeholder here gives the "nothing
// happened" outcome: no check started. A body that lands removes its
// placeholder from this file.

#include "UI/MainDlg.h"

bool MainDlg::StartStartupUpdateCheck() { return false; }
