// The report window against the real IM library: the note, the reasons, the
// picture and its upload to the server's loopback HTTP store, and what the
// report carries to the server's abuse address.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <fstream>

#include "SmallDlgServer.h"
#include "TestSupport.h"
#include "WindowTestHelpers.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/ReportDlg.h"
#include "messra/IMDataMgr.h"
#include "platform/Text.h"
#include "uikit/FileDialog.h"
#include "uikit/OptionUI.h"
#include "uikit/WinUser.h"

using namespace DuiLib;

namespace dialogstest {
namespace {

// Answers the open dialog with the next path, or cancels with an empty one.
class PictureChooser : public IFileDialogBackend {
 public:
  // Takes the place of the current file dialog for as long as it lives, and the destructor puts
  // the former one back.
  PictureChooser() : m_previous(SetFileDialogBackend(this)) {}
  ~PictureChooser() override { SetFileDialogBackend(m_previous); }
  FileDialogReply Run(const FileDialogRequest& request) override {
    requests.push_back(request);
    FileDialogReply reply;
    // `next` is not used up: the same path answers each later dialog until a test changes it.
    reply.accepted = !next.empty();
    if (reply.accepted) reply.paths.push_back(next);
    return reply;
  }
  std::u16string next;
  std::vector<FileDialogRequest> requests;

 private:
  IFileDialogBackend* m_previous;
};

// The note as the label reads it: colour spans dropped, doubled "{" and "<" single.
std::u16string Unmarked(const std::u16string& note) {
  std::u16string plain;
  for (size_t i = 0; i < note.size();) {
    // Doubled marks are tested first, so that an escaped brace is not taken for a span: "{{c
    // #ff0000}" gives "{" and then the plain text "c #ff0000}".
    if (note.compare(i, 2, u"{{") == 0 || note.compare(i, 2, u"<<") == 0) {
      plain += note[i];
      i += 2;
    } else if (note.compare(i, 3, u"{c ") == 0) {
      i = note.find(u'}', i) + 1;
    } else if (note.compare(i, 4, u"{/c}") == 0) {
      i += 4;
    } else {
      plain += note[i++];
    }
  }
  return plain;
}

class ReportDlgTest : public SignedInTest {
 protected:
  // The base class signs in first; the temporary folder is checked for the pictures the tests
  // write.
  void SetUp() override {
    SignedInTest::SetUp();
    ASSERT_TRUE(dir.isValid());
  }
  // May return a window that is already open for the same target, or null, which callers check.
  CReportDlg* Open(std::uint32_t id, std::uint32_t type) {
    CReportDlg* dlg = mgr.ShowReportDlg(id, type, nullptr);
    if (dlg) windows.Add(dlg->GetHWND());
    return dlg;
  }
  // The picture is a plain colour, as its size and file name are what the tests look at.
  std::u16string Picture(const char* name, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(0xFF3C8DDE);
    const QString path = dir.filePath(name);
    image.save(path);
    return path.toStdU16String();
  }
  // Sends a click notification at once, in the loop's current pass.
  static void Click(CReportDlg* dlg, const char16_t* name) {
    CControlUI* control = dlg->GetPaintManager().FindControl(name);
    // An option is selected before the notification goes out, as with a real click; other controls
    // give null here and are just notified.
    if (auto* option = static_cast<COptionUI*>(control->GetInterface(u"Option"))) option->Selected(true, false);
    dlg->GetPaintManager().SendNotify(control, u"click");
  }
  // True when a report to the abuse address holds all the pieces. An empty list asks whether there
  // was a report at all.
  static bool ReportSent(const std::vector<std::string>& pieces) {
    std::vector<std::string> all = {"abuse@", "<report"};
    all.insert(all.end(), pieces.begin(), pieces.end());
    return SmallServer::Flush() && SmallServer::SentWith(all);
  }

  CCommonDlgMgr& mgr = CCommonDlgMgr::Instance();
  CIMDataMgr& data = CIMDataMgr::Instance();
  // Members are destroyed from the last to the first: the open windows, then the chooser, then the
  // folder, so windows never outlast the dialog or the pictures they use.
  QTemporaryDir dir;
  PictureChooser chooser;
  OpenWindows windows;
};

TEST_F(ReportDlgTest, TheNoteNamesTheTargetAndItsNamesCannotMarkItUp) {
  // Carol's record is not there from the start, and without it the note would be just her number,
  // as the row for an unknown user shows.
  IMMain::Instance().GetUserInfoEx(kCarol, true);
  ASSERT_TRUE(WaitFor([&] { return data.GetUserInfo(kCarol) != nullptr; }, kServerWaitMs));
  struct Row {
    const char* name;
    std::uint32_t id, type;
    std::u16string shown;  // the note as read, markup taken away
    bool deleteFriend;
  };
  // Carol's nick and the group's name contain markup on purpose and must be read as plain text.
  // Names of discussion groups are cut by bytes, two for each of these characters: 15 characters
  // take 30 bytes, so 14 of them, 28 bytes, are kept and dots added. In the next row the cut falls
  // behind a comma, which is dropped and leaves 13 characters. An id that cannot be resolved gives
  // the bare number.
  const Row rows[] = {
      {"a user", kCarol, CReportDlg::kUser, u"你正要举报Carol{c #ff0000}<b> #10003，请选择一个理由：", true},
      {"a group", kOwnGroup, CReportDlg::kGroup, u"你正要举报群Raiders{/c} #20001，请选择一个理由：", false},
      {"a discussion group", kTmpGroup + 2, CReportDlg::kTmpGroup, u"你正要举报讨论组短名，请选择一个理由：", false},
      {"a name of 30 bytes is cut to 28 with dots", kTmpGroup, CReportDlg::kTmpGroup,
       u"你正要举报讨论组甲乙丙丁戊己庚辛壬癸子丑寅卯...，请选择一个理由：", false},
      {"a cut that ends in a list comma loses it", kTmpGroup + 1, CReportDlg::kTmpGroup,
       u"你正要举报讨论组甲乙丙丁戊己庚辛壬癸子丑寅...，请选择一个理由：", false},
      {"an unknown user: the number", 99999, CReportDlg::kUser, u"99999", true},
      {"an unknown kind: the number", 77, 9, u"77", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The text is checked twice: without its markup against the row, and as it stands against the
    // label in the window.
    const std::u16string note = CReportDlg::NoteText(row.id, row.type);
    EXPECT_EQ(Unmarked(note), row.shown);
    CReportDlg* dlg = Open(row.id, row.type);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(ControlText(dlg->GetHWND(), u"lb_note"), note);
    // The box to delete the friend goes by the kind of target alone, so it shows even for a user
    // nobody knows.
    EXPECT_EQ(ControlVisible(dlg->GetHWND(), u"chk_delete_friend"), row.deleteFriend);
    if (row.id == kCarol) {
      EXPECT_TRUE(Shot(dlg->GetHWND(), "report-user.png"));
    }
  }
}

// Each row fills in the window, presses OK and compares what reached the server. The picture can
// be absent, uploaded, refused or still on its way, and just the uploaded one may put an address
// into the report.
TEST_F(ReportDlgTest, WhatTheReportCarries) {
  IMMain::Instance().GetUserInfoEx(kCarol, true);
  ASSERT_TRUE(WaitFor([&] { return data.GetUserInfo(kCarol) != nullptr; }, kServerWaitMs));
  const std::u16string picture = Picture("shot.png", 120, 80);
  struct Row {
    const char* name;
    std::uint32_t id, type;
    const char16_t* reason;   // option clicked, or null for the default
    const char16_t* detail;
    // How far the picture has come when OK is pressed.
    enum { kNoPicture, kUploaded, kFailed, kPending } picture;
    std::vector<std::string> pieces;
  };
  // The reason numbers belong to the options: harass is 2, abuse 4, plug-in 5 + 1, swindle 5 and
  // other 7, with 1 as the default. Target types are 1 for a user, 2 for a group and 3 for a
  // discussion group.
  const Row rows[] = {
      {"the default reason without text", kCarol, CReportDlg::kUser, nullptr, u"", Row::kNoPicture,
       {"target=\"10003\"", "target-type=\"1\"", "reason=\"1\"", "url=\"\""}},
      {"another reason with details", kOwnGroup, CReportDlg::kGroup, u"opt_swindle_action", u"骗装备",
       Row::kNoPicture, {"target=\"20001\"", "target-type=\"2\"", "reason=\"5\"", "骗装备"}},
      {"other reason with its text", kTmpGroup, CReportDlg::kTmpGroup, u"opt_other_reason", u"刷屏",
       Row::kNoPicture, {"target-type=\"3\"", "reason=\"7\"", "刷屏"}},
      {"an uploaded picture's address", kCarol, CReportDlg::kUser, u"opt_harass", u"", Row::kUploaded,
       {"reason=\"2\"", "url=\"http"}},
      {"after a failed upload no address", kCarol, CReportDlg::kUser, u"opt_abuse_action", u"", Row::kFailed,
       {"reason=\"4\"", "url=\"\""}},
      {"while the upload runs no address", kCarol, CReportDlg::kUser, u"opt_plugn_in", u"", Row::kPending,
       {"reason=\"6\"", "url=\"\""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Sets the starting point for the searches below. Without it the address sent by the uploaded
    // row would also be found for the rows after it, which must have none.
    SmallServer::Mark();
    CReportDlg* dlg = Open(row.id, row.type);
    ASSERT_NE(dlg, nullptr);
    // Taken now because OK closes the window: from then on the handle is used and `dlg` is not.
    const HWND h = dlg->GetHWND();
    if (row.reason) Click(dlg, row.reason);
    dlg->GetPaintManager().FindControl(u"redit_detail_intro")->SetText(row.detail);
    if (row.picture != Row::kNoPicture) {
      chooser.next = picture;
      Click(dlg, u"btn_add_pic");
      // The state changes within the click, before the loop runs again. The pending row relies on
      // this to press OK while the upload is still under way.
      ASSERT_EQ(dlg->GetPictureState(), CReportDlg::PictureState::kUploading);
      if (row.picture == Row::kUploaded) {
        ASSERT_TRUE(WaitFor([&] { return dlg->GetPictureState() == CReportDlg::PictureState::kDone; }, kServerWaitMs));
        EXPECT_EQ(ControlText(h, u"lb_pic_state_tip"), u"图片加载完成");
        EXPECT_TRUE(Shot(h, "report-picture-done.png"));
      } else if (row.picture == Row::kFailed) {
        // The library's answer for an upload the store refused.
        ProtoValue result(ProtoValue::ObjectType);
        result[u"calltype"] = CReportDlg::kUploadCallType;
        result[u"strUrl"] = u"";
        // The answer must name the upload it belongs to, otherwise the window would not take it as
        // its own.
        result[u"userdata"] = dlg->UploadForTesting();
        IMMain::Instance().IMEventProcess(IMEVT_UPLOAD_IMG_RESULT, 1, 0, result);
        // The answer is served by the window loop, so the new state is waited for.
        ASSERT_TRUE(WaitFor([&] { return dlg->GetPictureState() == CReportDlg::PictureState::kFailed; }));
        EXPECT_EQ(ControlText(h, u"lb_pic_state_tip"), u"图片加载失败");
        EXPECT_TRUE(Shot(h, "report-picture-failed.png"));
      } else {
        EXPECT_EQ(ControlText(h, u"lb_pic_state_tip"), u"图片正在加载");
        EXPECT_TRUE(ControlVisible(h, u"img_waiting"));
        EXPECT_TRUE(Shot(h, "report-picture-uploading.png"));
      }
    }
    Click(dlg, u"btn_ok");
    EXPECT_TRUE(Gone(h));
    EXPECT_TRUE(ReportSent(row.pieces));
    if (row.picture == Row::kFailed || row.picture == Row::kPending || row.picture == Row::kNoPicture) {
      // Looks for a filled address as well, so that an extra report carrying one would not go
      // unnoticed.
      EXPECT_FALSE(SmallServer::SentWith({"<report", "url=\"http"}));
    }
  }
}

// Overlapping uploads, both within one window and across two, must each end up with the address of
// their own picture.
TEST_F(ReportDlgTest, EachUploadAnswerReachesOnlyItsOwnRequest) {
  IMMain::Instance().GetUserInfoEx(kCarol, true);
  ASSERT_TRUE(WaitFor([&] { return data.GetUserInfo(kCarol) != nullptr; }, kServerWaitMs));
  const std::u16string first = Picture("first.png", 120, 80), second = Picture("second.png", 90, 90),
                       other = Picture("other.png", 100, 100);
  // The address in the store contains the file name, which shows whose upload was taken.
  auto stored = [](CReportDlg* dlg, const char* file) {
    return platform::WideToUtf8(dlg->GetPicUrl()).find(file) != std::string::npos;
  };
  // A second picture chosen before the first one's answer.
  CReportDlg* dlg = Open(kCarol, CReportDlg::kUser);
  ASSERT_NE(dlg, nullptr);
  chooser.next = first;
  Click(dlg, u"btn_add_pic");
  chooser.next = second;
  // No wait lies between the two clicks, so the answer for first.png has not been served when
  // second.png replaces it.
  Click(dlg, u"btn_change_pic");
  // Two windows uploading at once.
  CReportDlg* group = Open(kOwnGroup, CReportDlg::kGroup);
  ASSERT_NE(group, nullptr);
  chooser.next = other;
  Click(group, u"btn_add_pic");
  // The loop runs here for the first time since the clicks, and the answers come in whatever order
  // the server gives them.
  ASSERT_TRUE(WaitFor([&] {
    return dlg->GetPictureState() == CReportDlg::PictureState::kDone &&
           group->GetPictureState() == CReportDlg::PictureState::kDone;
  }, kServerWaitMs));
  // Had the late answer for first.png been accepted, its name would stand here.
  EXPECT_TRUE(stored(dlg, "second.png")) << platform::WideToUtf8(dlg->GetPicUrl());
  EXPECT_TRUE(stored(group, "other.png")) << platform::WideToUtf8(group->GetPicUrl());
}

TEST_F(ReportDlgTest, OtherReasonNeedsTextAndOfflineKeepsTheWindow) {
  CReportDlg* dlg = Open(kOwnGroup, CReportDlg::kGroup);
  const HWND h = dlg->GetHWND();
  Click(dlg, u"opt_other_reason");
  EXPECT_EQ(dlg->GetReason(), CReportDlg::kOtherReason);
  // Choosing this reason moves the focus to the text box, whose focus border is coloured to point
  // the user there.
  EXPECT_EQ(dlg->GetPaintManager().GetFocus(), dlg->GetPaintManager().FindControl(u"redit_detail_intro"));
  EXPECT_EQ(dlg->GetPaintManager().FindControl(u"redit_detail_intro")->GetFocusBorderColor(), 0xFF87C8FBu);
  // Pressed without any text: the hint appears and the window stays open.
  Click(dlg, u"btn_ok");
  EXPECT_TRUE(ControlVisible(h, u"lb_tips"));
  EXPECT_TRUE(IsWindow(h));
  // Any reason hides the hint again.
  Click(dlg, u"opt_harass");
  EXPECT_FALSE(ControlVisible(h, u"lb_tips"));
  EXPECT_EQ(dlg->GetReason(), 2);

  // Only the flag is switched off, and just for this click; the real connection stays up. It is
  // set back at once, because the waits and the clean-up that follow work with a live session.
  data.m_bConnected = false;
  Click(dlg, u"btn_ok");
  data.m_bConnected = true;
  EXPECT_TRUE(WaitFor([] { return BubbleText() == u"服务器连接已断开！"; }));
  // A window that was about to close gets time to do so, which makes the next check meaningful.
  Settle(100);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_FALSE(ReportSent({}));
}

TEST_F(ReportDlgTest, PicturesTooSmallOrUnreadableAreRefused) {
  // The name says PNG but the content is text, so the refusal has to come from reading the file.
  std::ofstream(platform::WideToUtf8(dir.filePath("not-a-picture.png").toStdU16String())) << "plain text";
  struct Row {
    const char* name;
    std::u16string path;  // empty: the dialog is cancelled
    const char16_t* bubble;
    bool accepted;
  };
  // The limit is 16 pixels on each side: 15 by 100 and 100 by 15 are refused, 16 by 16 is taken.
  // The accepted row stands last, so the refused ones before it can expect an empty path.
  const Row rows[] = {
      {"a cancelled choice", u"", nullptr, false},
      {"15 px wide", Picture("narrow.png", 15, 100), u"打开的图片尺寸太小，请重新选择一张图片", false},
      {"15 px high", Picture("flat.png", 100, 15), u"打开的图片尺寸太小，请重新选择一张图片", false},
      {"not a picture", dir.filePath("not-a-picture.png").toStdU16String(), u"打开图片文件失败", false},
      {"16 by 16 is enough", Picture("small.png", 16, 16), nullptr, true},
  };
  CReportDlg* dlg = Open(kCarol, CReportDlg::kUser);
  const HWND h = dlg->GetHWND();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    chooser.next = row.path;
    EXPECT_EQ(dlg->AddPic(), row.accepted);
    // Rows without a text do not check that no bubble came up, as one from an earlier row may
    // still be showing.
    if (row.bubble) {
      EXPECT_TRUE(WaitFor([&] { return BubbleText() == row.bubble; }));
    }
    EXPECT_EQ(dlg->GetPicPath(), row.accepted ? row.path : u"");
  }
  // Fatal, so the first request is not read from an empty list.
  ASSERT_FALSE(chooser.requests.empty());
  // The dialog must belong to the report window.
  EXPECT_EQ(chooser.requests[0].owner, h);
  ASSERT_EQ(chooser.requests[0].filters.size(), 1u);
  EXPECT_EQ(chooser.requests[0].filters[0].first, u"图片文件 (*.jpg;*.png)");
  // Refused pictures leave the add button; a chosen one swaps it for change.
  chooser.next = Picture("fine.png", 64, 48);
  Click(dlg, u"btn_add_pic");
  EXPECT_FALSE(ControlVisible(h, u"hlt_add_pic"));
  EXPECT_TRUE(ControlVisible(h, u"hlt_change_pic"));
  ASSERT_TRUE(WaitFor([&] { return dlg->GetPictureState() == CReportDlg::PictureState::kDone; }, kServerWaitMs));
  // A copy, kept to compare with the address of the next picture.
  const std::u16string first = dlg->GetPicUrl();
  // True only if "http" stands at the very start of the address.
  EXPECT_EQ(first.rfind(u"http", 0), 0u);
  // Another picture forgets the first address until its own upload is done.
  chooser.next = Picture("other.png", 64, 48);
  Click(dlg, u"btn_change_pic");
  // Emptied within the click, so a report sent from now on cannot carry the old picture's address.
  EXPECT_TRUE(dlg->GetPicUrl().empty());
  ASSERT_TRUE(WaitFor([&] { return dlg->GetPictureState() == CReportDlg::PictureState::kDone; }, kServerWaitMs));
  EXPECT_NE(dlg->GetPicUrl(), first);
}

// An open window is found by number and kind together. The same number is used for a user and a
// group here to show that the kind counts.
TEST_F(ReportDlgTest, OneWindowPerTargetAndAClosedOneIsNeverTouched) {
  CReportDlg* user = Open(kOwnGroup, CReportDlg::kUser);
  ASSERT_NE(user, nullptr);
  // Asking again gives the same window and opens no second one.
  EXPECT_EQ(Open(kOwnGroup, CReportDlg::kUser), user);
  EXPECT_TRUE(user->isReportCreated(kOwnGroup, CReportDlg::kUser));
  EXPECT_FALSE(user->isReportCreated(kOwnGroup, CReportDlg::kGroup));
  // A group with the same number is another target.
  CReportDlg* group = Open(kOwnGroup, CReportDlg::kGroup);
  ASSERT_NE(group, nullptr);
  EXPECT_NE(group, user);
  // The group's window goes; the user's window is still found, and the
  // closed one is never handed out again.
  const HWND hg = group->GetHWND();
  group->Close();
  ASSERT_TRUE(Gone(hg));
  EXPECT_EQ(Open(kOwnGroup, CReportDlg::kUser), user);
  CReportDlg* again = Open(kOwnGroup, CReportDlg::kGroup);
  ASSERT_NE(again, nullptr);
  // Handles are compared and not pointers, because a new dialog may be placed at the address of
  // the freed one.
  EXPECT_NE(again->GetHWND(), hg);
  const HWND hu = user->GetHWND();
  user->Close();
  ASSERT_TRUE(Gone(hu));
  // Once closed, the window is off the list, so the next call has to create a new one.
  EXPECT_EQ(CReportDlg::FindOpen(kOwnGroup, CReportDlg::kUser), nullptr);
  CReportDlg* fresh = Open(kOwnGroup, CReportDlg::kUser);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh->GetHWND(), hu);
}

TEST_F(ReportDlgTest, ReportingAFriendMayRemoveTheFriend) {
  // Without this the last wait would pass even if nothing had been removed.
  ASSERT_TRUE(data.IsFriend(kBob));
  CReportDlg* dlg = Open(kBob, CReportDlg::kUser);
  static_cast<CCheckBoxUI*>(dlg->GetPaintManager().FindControl(u"chk_delete_friend"))->SetCheck(true);
  Click(dlg, u"btn_ok");
  EXPECT_TRUE(ReportSent({"target=\"10002\""}));
  // The friendship ends with the server's answer, some time after the report, so it is waited for.
  EXPECT_TRUE(WaitFor([&] { return !data.IsFriend(kBob); }, kServerWaitMs));
}

}  // namespace
}  // namespace dialogstest
