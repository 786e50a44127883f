// Main-window calls whose real bodies belong to the login, IM-event, tray,
// head-picture, update and search work. Until a body lands in its own file,
// the placeholder here gives the "nothing happened" outcome: no login sent,
// no check started, no tray icon, events ignored. A body that lands removes
// its placeholder from this file.

#include "UI/MainDlg.h"

bool MainDlg::Login(bool) { return false; }
bool MainDlg::ReLogin(bool) { return false; }
void MainDlg::CreateTrayIcon() {}
void MainDlg::DeleteTrayIcon() {}
void MainDlg::RefreshTrayStatus() {}

void MainDlg::OnIMEvent(unsigned long, unsigned int, long, const ProtoValue&) {}
void MainDlg::OnMsgAlertNotify(int, CNotificationData*) {}
void MainDlg::OnDBResult(int, const ProtoValue&) {}
