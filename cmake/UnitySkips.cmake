# Files compiled on their own in a unity build (see SUITE_UNITY): their names or
# macros clash with the files batched beside them.
# suite_unity_skip(<folder that defines the target> <files relative to it>...)
function(suite_unity_skip folder)
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/${folder}/ OUTPUT_VARIABLE files)
  set_source_files_properties(${files} DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Xlib defines Bool, Status, None and friends as macros, which break Qt headers after them.
suite_unity_skip(uikit src/X11Desktop.cpp src/X11Tray.cpp src/ScreenCapture_x11.cpp
                 tests/X11DesktopTest.cpp tests/X11TrayTest.cpp tests/ScreenCaptureX11Test.cpp)
suite_unity_skip(richedit tests/ClipboardXTest.cpp)
suite_unity_skip(demo driver/Driver.cpp)

# File-local helpers named as a neighbour's.
suite_unity_skip(client src/App/JsFunc.cpp src/UI/GroupElement.cpp src/UI/ListCommon.cpp
                        src/UI/MainDlgCommands.cpp src/UI/MainDlgLogin.cpp src/UI/MainDlgMenus.cpp
                        src/UI/MainDlgSearch.cpp src/UI/MainDlgTabDrag.cpp src/UI/SeekFriendGroupDlg.cpp
                        tests/HotKeyWndTest.cpp tests/JsFuncTest.cpp tests/ListTestEnv.cpp
                        tests/MainDlgInputTest.cpp tests/MainDlgSearchTest.cpp tests/ProgramCentreTest.cpp
                        tests/SeekFriendGroupDlgTest.cpp tests/SystemTrayAreaTest.cpp)
suite_unity_skip(dialogs src/CatchScreenDlg.cpp src/CatchScreenDlgDraw.cpp src/ChooseUserHeadDlg.cpp
                         src/CommonDlgMgrImage.cpp src/CommonDlgMgrMembers.cpp src/CommonDlgMgrProfile.cpp
                         src/CommonDlgMgrSmall.cpp src/CommonDlgMgrWeb.cpp src/FacGroupInfoDlg.cpp
                         src/FreeTalkConfig.cpp src/FriendInfoTipDlg.cpp src/GroupInfoDlg.cpp
                         src/InviteDlg.cpp src/ModifyCommonDlg.cpp src/SelectFactionRoleDlg.cpp
                         src/TestMicrophoneDlg.cpp src/TrayMsgElement.cpp src/TrayTipCommonDlg.cpp
                         src/UserInfoDlg.cpp tests/CatchScreenXvfbTest.cpp tests/ChooseUserHeadServerTest.cpp
                         tests/CommonDlgMgrTest.cpp tests/ContactSearchResultWndTest.cpp
                         tests/GroupInfoDlgTest.cpp tests/GroupInfoExDlgTest.cpp tests/IMMsgBoxDlgTest.cpp
                         tests/IMWindowMsgTest.cpp tests/InviteDlgTest.cpp tests/MsgTrayTipDlgTest.cpp
                         tests/SmallDlgServer.cpp tests/TrayTipsTest.cpp tests/UserInfoExDlgTest.cpp)
suite_unity_skip(gamecentre src/GameInfo.cpp src/GameList.cpp src/MainFrame.cpp src/MainFrameGames.cpp
                            src/PreferenceSettings.cpp src/SecondaryWindows.cpp src/SystemTray.cpp
                            src/ToolTipWnd.cpp tests/IMPresenceCentreTest.cpp tests/MainFrameCentreTest.cpp
                            tests/ToolTipWndTest.cpp tests/TrayCentreTest.cpp)
suite_unity_skip(games src/GameSearchStrategy.cpp src/GameUpdatePipeline.cpp src/PatchApplier.cpp
                       tests/GameUpdateTest.cpp)
suite_unity_skip(launcher src/CrashReportFilter.cpp)
suite_unity_skip(platform src/Profile.cpp src/RegisteredMessage.cpp src/Registry.cpp src/Text.cpp
                          src/Thread.cpp src/WindowHandleTable.cpp tests/MessageLoopTest.cpp
                          tests/ShellTest.cpp tests/ThreadTest.cpp)
suite_unity_skip(richedit src/HtmlDocument.cpp src/HtmlParse.cpp src/PictureOleObject.cpp
                          src/UIRichEditClipboard.cpp src/UIRichEditDisplay.cpp tests/EditShotTest.cpp
                          tests/EditTransferTest.cpp tests/InputTest.cpp tests/ReadFileMgrTest.cpp
                          tests/RichEditExTest.cpp)
suite_unity_skip(runtime/http tests/HttpDownloadFileTest.cpp tests/HttpMgrTest.cpp)
suite_unity_skip(standins/messra server/src/GroupsModule.cpp src/Files.cpp src/IMMain.cpp
                                 src/IMMainServices.cpp src/IMMainTalk.cpp src/Net.cpp src/TalkChat.cpp
                                 src/TalkRooms.cpp src/UserInfo.cpp tests/MessraRecordsTest.cpp)
suite_unity_skip(standins/setvara src/ConfigDB.cpp src/ImageDB.cpp)
suite_unity_skip(standins/sonocore src/Sonocore.cpp)
suite_unity_skip(standins/utilon src/CommonUtilsShell.cpp)
suite_unity_skip(uikit src/ExpandListUI.cpp src/ListUI.cpp src/MessageBox.cpp src/ScreenSource.cpp
                       src/ShellTray.cpp src/WebkitUI.cpp tests/InputTest.cpp tests/MessageBoxTest.cpp
                       tests/NotifyTest.cpp tests/RichEditTest.cpp tests/ToolTipTest.cpp tests/WindowTest.cpp)
suite_unity_skip(updater src/SelfUpdateModule.cpp tests/UpdateInfoTest.cpp tests/UpdateRunTest.cpp)
suite_unity_skip(voice tests/controls/ControlsTest.cpp tests/unit/StreamPacketTest.cpp
                       tests/unit/XBaseTest.cpp)
