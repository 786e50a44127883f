/*
 * Exercises the notifications that controls send through CPaintManagerUI, without creating a
 * window. The fixture builds a small dialog from XML, attaches it and lays it out at 200 by 200;
 * mouse messages then go straight into MessageHandler. What the controls report reaches a
 * Recorder, whose log the tests compare, and whose optional handler lets a test act in the middle
 * of a notification. Timer and deferred effects need the event loop, so those tests wait with
 * WaitFor. The later tests add picture controls to the empty rows container and check frames,
 * caching and painted pixels.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include "KitInternal.h"
#include "TestSupport.h"
#include "WinMsg.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/DialogBuilder.h"
#include "uikit/OptionUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/PictureUI.h"
#include "uikit/ProgressUI.h"
#include "uikit/XImage.h"

using namespace DuiLib;
using kittest::W;

namespace {

// Records every notification as "type:sender".
class Recorder : public INotifyUI {
 public:
  // The entry is logged before the handler runs, so it is kept even if the handler removes the
  // sender. A message without a sender is logged with "-" as its name.
  void Notify(TNotifyUI& msg) override {
    log.push_back(msg.sType.ToUtf8() + ":" + (msg.pSender ? msg.pSender->GetName().ToUtf8() : std::string("-")));
    if (handler) handler(msg);
  }
  // Returns the matching entries in order of arrival. The colon is part of the prefix, so a type
  // that merely begins with the same letters does not match.
  std::vector<std::string> Of(const std::string& type) const {
    std::vector<std::string> out;
    for (auto& l : log)
      if (l.rfind(type + ":", 0) == 0) out.push_back(l);
    return out;
  }
  std::vector<std::string> log;
  // Optional. It runs inside the notification, so whatever it changes happens while the manager is
  // still delivering the message.
  std::function<void(TNotifyUI&)> handler;
};

class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CDialogBuilder builder;
    root = builder.CreateFromText(W(R"(<Window size="200,200"><VerticalLayout name="root">
        <HorizontalLayout height="30">
          <Button name="btn_ok" width="60"/>
          <Button name="btn_off" width="60" enabled="false"/>
          <CheckBox name="chk" width="40"/>
        </HorizontalLayout>
        <HorizontalLayout height="30">
          <Option name="opt_a" group="tabs" width="50" selected="true"/>
          <Option name="opt_b" group="tabs" width="50"/>
          <Option name="opt_c" group="tabs" width="50" selectonbuttondown="true"/>
        </HorizontalLayout>
        <Slider name="vol" height="20" min="0" max="100" thumbsize="10,10"/>
        <VerticalLayout name="rows"/>
      </VerticalLayout></Window>)"),
                                  nullptr, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    // The recorder joins after the tree is built and attached, so the log holds nothing from the
    // building itself, such as opt_a starting out selected.
    pm.AddNotifier(&rec);
    // There is no window to take a size from, so it is set by hand. The layout must follow,
    // because Center reads the positions it assigns.
    pm.SetClientSizeForTesting(SIZE{200, 200});
    pm.UpdateLayout();
  }
  POINT Center(const char* name) {
    RECT r = pm.FindControl(W(name))->GetPos();
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  void Send(UINT msg, POINT pt) {
    LRESULT res = 0;
    // Positions are client coordinates packed into one LPARAM, as in a real mouse message; no key
    // flags are passed.
    pm.MessageHandler(msg, 0, MAKELPARAM(pt.x, pt.y), res);
  }
  // Moves to the control first, as a real mouse would, then presses and releases at the same
  // point.
  void Click(const char* name) {
    POINT pt = Center(name);
    Send(WM_MOUSEMOVE, pt);
    Send(WM_LBUTTONDOWN, pt);
    Send(WM_LBUTTONUP, pt);
  }

  CPaintManagerUI pm;
  Recorder rec;
  CControlUI* root = nullptr;
};

TEST_F(NotifyTest, ClickNeedsPressAndReleaseOverAnEnabledButton) {
  Click("btn_ok");
  Click("btn_off");
  EXPECT_EQ(rec.Of("click"), std::vector<std::string>{"click:btn_ok"});
  // Released elsewhere: no click.
  rec.log.clear();
  // The press lands on the button, but the mouse has moved to the empty area at (190, 190) before
  // the release.
  Send(WM_LBUTTONDOWN, Center("btn_ok"));
  Send(WM_MOUSEMOVE, POINT{190, 190});
  Send(WM_LBUTTONUP, POINT{190, 190});
  EXPECT_TRUE(rec.Of("click").empty());
}

TEST_F(NotifyTest, HoverMakesButtonsHotUntilTheMouseLeaves) {
  auto* btn = static_cast<CButtonUI*>(pm.FindControl(W("btn_ok")));
  Send(WM_MOUSEMOVE, Center("btn_ok"));
  EXPECT_TRUE(btn->GetButtonState() & UISTATE_HOT);
  // No leave message is sent: moving on to another control is enough to end the hot state.
  Send(WM_MOUSEMOVE, Center("chk"));
  EXPECT_FALSE(btn->GetButtonState() & UISTATE_HOT);
}

TEST_F(NotifyTest, OptionsOfAGroupAreExclusiveAndReportEachChange) {
  auto* a = static_cast<COptionUI*>(pm.FindControl(W("opt_a")));
  auto* b = static_cast<COptionUI*>(pm.FindControl(W("opt_b")));
  EXPECT_TRUE(a->IsSelected());
  Click("opt_b");
  EXPECT_FALSE(a->IsSelected());
  EXPECT_TRUE(b->IsSelected());
  // The option that loses the selection reports first, then the one that gains it. Handlers
  // therefore see two notifications for one click.
  EXPECT_EQ(rec.Of("selectchanged"), (std::vector<std::string>{"selectchanged:opt_a", "selectchanged:opt_b"}));
  // The index counts within the group from 0, so opt_b is 1.
  EXPECT_EQ(b->GetCurSel(), 1);
  // Clicking the selected one again changes nothing.
  rec.log.clear();
  Click("opt_b");
  EXPECT_TRUE(rec.Of("selectchanged").empty());
  // The click itself is still reported, even though the selection stays as it was.
  EXPECT_EQ(rec.Of("click").size(), 1u);
  // Selection by index, and silently.
  a->SetCurSel(0, false);
  EXPECT_TRUE(a->IsSelected());
  // The log was last cleared before the repeated click, so this also shows that SetCurSel with
  // false sent nothing.
  EXPECT_EQ(rec.Of("selectchanged").size(), 0u);
}

TEST_F(NotifyTest, SelectOnButtonDownSelectsBeforeRelease) {
  Send(WM_LBUTTONDOWN, Center("opt_c"));
  // Checked between press and release, which is the point of the selectonbuttondown attribute.
  EXPECT_TRUE(static_cast<COptionUI*>(pm.FindControl(W("opt_c")))->IsSelected());
  Send(WM_LBUTTONUP, Center("opt_c"));
  EXPECT_EQ(rec.Of("click").size(), 1u);
}

TEST_F(NotifyTest, CheckBoxTogglesOnEachClick) {
  auto* chk = static_cast<CCheckBoxUI*>(pm.FindControl(W("chk")));
  Click("chk");
  EXPECT_TRUE(chk->GetCheck());
  Click("chk");
  EXPECT_FALSE(chk->GetCheck());
  // Both directions are reported, one for checking and one for unchecking.
  EXPECT_EQ(rec.Of("selectchanged").size(), 2u);
}

TEST_F(NotifyTest, ABoxSelectedBeforeJoiningATreeStaysQuiet) {
  // Windows build boxes selected and disabled before adding them; their
  // handlers must not take that for the user's choice.
  auto* box = new CCheckBoxUI;
  box->SetName(u"late");
  box->Selected(true);
  box->SetEnabled(false);
  // From here on the box belongs to a tree that has a manager; its earlier selection must not be
  // reported after the fact.
  static_cast<CContainerUI*>(pm.FindControl(W("rows")))->Add(box);
  pm.UpdateLayout();
  EXPECT_TRUE(box->IsSelected());
  EXPECT_TRUE(rec.Of("selectchanged").empty());
  // In the tree, a change is reported again.
  box->Selected(false);
  EXPECT_EQ(rec.Of("selectchanged"), std::vector<std::string>{"selectchanged:late"});
}

TEST_F(NotifyTest, SliderReportsValueChangesFromTheMouse) {
  auto* vol = static_cast<CSliderUI*>(pm.FindControl(W("vol")));
  RECT r = vol->GetPos();
  // Presses the last pixel inside the slider, since the right edge of the rectangle is itself
  // outside. That pixel must already give the maximum.
  Send(WM_LBUTTONDOWN, POINT{r.right - 1, (r.top + r.bottom) / 2});
  Send(WM_LBUTTONUP, POINT{r.right - 1, (r.top + r.bottom) / 2});
  EXPECT_EQ(vol->GetValue(), 100);
  // The release at the same point changes nothing, so one press and release gives a single report.
  EXPECT_EQ(rec.Of("valuechanged"), std::vector<std::string>{"valuechanged:vol"});
  // A value above the range is clamped to max, here 150 to 100.
  vol->SetValue(150);
  EXPECT_EQ(vol->GetValue(), 100);
}

TEST_F(NotifyTest, FocusMovesWithClicksAndReportsKillFocus) {
  Click("btn_ok");
  EXPECT_EQ(pm.GetFocus(), pm.FindControl(W("btn_ok")));
  Click("chk");
  EXPECT_EQ(pm.GetFocus(), pm.FindControl(W("chk")));
  // Only btn_ok has lost the focus so far; chk still holds it.
  EXPECT_EQ(rec.Of("killfocus"), std::vector<std::string>{"killfocus:btn_ok"});
  // A hidden control may not keep the focus, and it does not pass to another control either.
  pm.FindControl(W("chk"))->SetVisible(false);
  EXPECT_EQ(pm.GetFocus(), nullptr);
}

TEST_F(NotifyTest, ControlTimersArriveAsTimerNotifications) {
  CControlUI* btn = pm.FindControl(W("btn_ok"));
  pm.SetTimer(btn, 7, 20);
  // Two arrivals show that the timer repeats instead of firing once.
  ASSERT_TRUE(kittest::WaitFor([&] { return rec.Of("timer").size() >= 2; }));
  pm.KillTimer(btn, 7);
  // Counted after KillTimer, so earlier arrivals do not matter. The 100 ms wait below spans five
  // periods of 20 ms, enough for a surviving timer to show itself.
  const size_t seen = rec.Of("timer").size();
  EXPECT_FALSE(kittest::WaitFor([&] { return rec.Of("timer").size() > seen; }, 100));
}

TEST_F(NotifyTest, ARowMayRemoveItselfFromItsOwnClickHandler) {
  auto* rows = static_cast<CContainerUI*>(pm.FindControl(W("rows")));
  for (int i = 0; i < 3; ++i) {
    auto* row = new CButtonUI;
    row->SetName(W(("row" + std::to_string(i)).c_str()));
    row->SetFixedHeight(20);
    // The kind code tells these rows apart from the other buttons, so the handler reacts to their
    // clicks alone.
    row->SetKindCode(257);
    rows->Add(row);
  }
  pm.UpdateLayout();
  bool destroyedDuringHandler = false;
  bool destroyed = false;
  // The flag tells when the control is really destroyed, which is later than its removal from the
  // container.
  pm.FindControl(W("row1"))->OnDestroy += [&](void*) {
    destroyed = true;
    return true;
  };
  rec.handler = [&](TNotifyUI& msg) {
    if (msg.sType == u"click" && msg.pSender->GetKindCode() == 257) {
      // The sender is taken out while its own click is being delivered. Its destruction has to
      // wait until the delivery is over, as the manager and the handler still use it.
      rows->Remove(msg.pSender);
      // Rebuild the list as the suite's handlers do.
      rows->RemoveAll();
      // Copies the flag while the handler is running; checking destroyed after the click would not
      // tell when it was set.
      destroyedDuringHandler = destroyed;
      // The sender is still usable here.
      EXPECT_EQ(msg.pSender->GetName(), W("row1"));
    }
  };
  Click("row1");
  EXPECT_FALSE(destroyedDuringHandler);
  // A removed row can no longer be found by name, although the object itself may live until the
  // event loop runs.
  EXPECT_EQ(pm.FindControl(W("row1")), nullptr);
  EXPECT_TRUE(kittest::WaitFor([&] { return destroyed; }));
  EXPECT_EQ(rows->GetCount(), 0);
}

TEST_F(NotifyTest, RemovedNotifierGetsNothingMore) {
  Recorder second;
  pm.AddNotifier(&second);
  // The fixture registered rec first, so it hears each notification before second does. The second
  // click repeats the removal when second is no longer registered, which must do no harm.
  rec.handler = [&](TNotifyUI&) { pm.RemoveNotifier(&second); };
  Click("btn_ok");
  Click("btn_ok");
  // Removed by the listener before it in the same round: never called.
  EXPECT_TRUE(second.Of("click").empty());
}

TEST_F(NotifyTest, ImagePlayerCyclesItsFramesOnTheirDurations) {
  pm.SetSkinFolder(kittest::SkinFolder().c_str());
  auto* player = new CImagePlayerUI;
  // Durations and files are paired by order: each of the two frames stays for 15 ms.
  player->AddElapse(15);
  player->AddElapse(15);
  player->AddImageFile(W("file='img/frame1.png'"));
  player->AddImageFile(W("file='img/frame2.png'"));
  static_cast<CContainerUI*>(pm.FindControl(W("rows")))->Add(player);
  player->Start();
  ASSERT_TRUE(kittest::WaitFor([&] { return player->GetCurFrame() == 1; }));
  // Coming back to frame 0 shows that the player wraps round after its last frame.
  ASSERT_TRUE(kittest::WaitFor([&] { return player->GetCurFrame() == 0; }));
  player->Stop();
  EXPECT_TRUE(rec.Of("timer").empty()) << "the player's own timer is not reported";
}

TEST_F(NotifyTest, PictureLoadsAnimatedFiles) {
  pm.SetSkinFolder(kittest::SkinFolder().c_str());
  auto* pic = new CPictureUI;
  static_cast<CContainerUI*>(pm.FindControl(W("rows")))->Add(pic);
  ASSERT_TRUE(pic->SetPicture(W("img/anim.gif")));
  EXPECT_EQ(pic->GetFrameCount(), 2);
  EXPECT_TRUE(pic->IsPlaying());
  // A failed load does not leave the earlier animation running.
  EXPECT_FALSE(pic->SetPicture(W("img/missing.gif")));
  EXPECT_FALSE(pic->IsPlaying());
}

TEST_F(NotifyTest, PictureFollowsItsFileWhenItChanges) {
  // Decoded pictures are kept per file: a file replaced on disk must not
  // show what it held before, nor one removed still show.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString skin = QString::fromStdU16String(kittest::SkinFolder());
  // The name has no extension because the file holds a PNG first and a GIF later, so the format
  // has to be told from the content.
  const QString file = dir.filePath("picture");
  auto* rows = static_cast<CContainerUI*>(pm.FindControl(W("rows")));
  // Uses a new control each time, so an outdated result could only come from something kept
  // outside the control. A failed load counts as 0 frames.
  auto show = [&] {
    auto* pic = new CPictureUI;
    rows->Add(pic);
    return pic->SetPicture(file.toStdU16String().c_str()) ? pic->GetFrameCount() : 0;
  };
  ASSERT_TRUE(QFile::copy(skin + "img/frame1.png", file));
  EXPECT_EQ(show(), 1);
  // The second load of the unchanged file gives a kept picture the chance to be reused before the
  // file is replaced.
  EXPECT_EQ(show(), 1);
  ASSERT_TRUE(QFile::remove(file));
  ASSERT_TRUE(QFile::copy(skin + "img/anim.gif", file));
  EXPECT_EQ(show(), 2);
  ASSERT_TRUE(QFile::remove(file));
  EXPECT_EQ(show(), 0);
}

// A picture larger than its box is drawn scaled down, and the scaled frame
// is kept between paints: what is drawn must follow the frame shown, the
// box and the file.
TEST_F(NotifyTest, AScaledDownPictureFollowsItsFrameBoxAndFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Writes a 40x40 image of one colour and returns its path. With a single colour, scaling cannot
  // alter the value the test looks for.
  auto solid = [&](const char* name, QColor color) {
    QImage img(40, 40, QImage::Format_ARGB32);
    img.fill(color);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(img.save(path));
    return path.toStdU16String();
  };
  const std::u16string red = solid("red.png", Qt::red), blue = solid("blue.png", Qt::blue);
  const std::u16string anim = kittest::SkinFolder() + u"img/anim.gif";
  auto* pic = new CPictureUI;
  static_cast<CContainerUI*>(pm.FindControl(W("rows")))->Add(pic);
  const QRgb white = qRgb(255, 255, 255);
  // The steps share one control and build on each other: the wide box, for example, still shows
  // the frame chosen in the step before it.
  struct Step {
    const char* name;
    std::function<void()> act;
    RECT box;
    // Points outside the picture must keep the white background. In the 6x3 box an 8x8 frame
    // becomes 3x3, leaving 3 px of width to spare, so x = 12 is blue while x = 10 and x = 14 stay
    // white.
    std::vector<std::pair<QPoint, QRgb>> pixels;
  } steps[] = {
      // anim.gif: two 8x8 frames, red then blue.
      {"the first frame in a 4x4 box", [&] {
         ASSERT_TRUE(pic->SetPicture(anim.c_str()));
         // Stops the animation so that the frame changes only through ShowFrame and does not move
         // on between steps.
         pic->StopAnimation();
         pic->ShowFrame(0);
       }, RECT{10, 10, 14, 14}, {{{12, 12}, qRgb(255, 0, 0)}, {{15, 12}, white}}},
      {"the second frame", [&] { pic->ShowFrame(1); }, RECT{10, 10, 14, 14}, {{{12, 12}, qRgb(0, 0, 255)}}},
      {"a wide box: a 3x3 picture in its middle", [] {}, RECT{10, 10, 16, 13},
       {{{12, 11}, qRgb(0, 0, 255)}, {{10, 11}, white}, {{14, 11}, white}}},
      {"another file", [&] { ASSERT_TRUE(pic->SetPicture(red.c_str())); }, RECT{0, 0, 20, 20}, {{{10, 10}, qRgb(255, 0, 0)}}},
      {"another file of the same size", [&] { ASSERT_TRUE(pic->SetPicture(blue.c_str())); }, RECT{0, 0, 20, 20},
       {{{10, 10}, qRgb(0, 0, 255)}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    // The last two steps use the same box and the same picture size, so a scaled frame recognised
    // by its size alone would still come out red.
    pic->SetPos(step.box, false);
    QImage out(40, 40, QImage::Format_ARGB32);
    out.fill(white);
    {
      // The inner block ends the painter before the pixels of out are read.
      QPainter painter(&out);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      kit::PaintDC dc{&painter, &pm};
      pic->DoPaint(kit::ToHDC(&dc), step.box);
    }
    for (const auto& [at, color] : step.pixels) EXPECT_EQ(out.pixel(at), color) << at.x() << "," << at.y();
  }
}

TEST_F(NotifyTest, APictureTheWindowHoldsIsNotDecodedAgain) {
  // The window's CxImage is the one decode of a picture: its image and the
  // picture controls showing it take its pixels, not the file's.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString skin = QString::fromStdU16String(kittest::SkinFolder());
  const std::u16string still = dir.filePath("still.png").toStdU16String();
  const std::u16string moving = dir.filePath("moving.gif").toStdU16String();
  ASSERT_TRUE(QFile::copy(skin + "img/frame1.png", QString::fromStdU16String(still)));
  ASSERT_TRUE(QFile::copy(skin + "img/anim.gif", QString::fromStdU16String(moving)));
  // The pointer stays with the window, which keeps the decoded picture under its path; held is
  // only read here to compare sizes.
  CxImage* held = pm.AddxImage(still.c_str());
  ASSERT_TRUE(held && held->IsValid());
  ASSERT_NE(pm.AddxImage(moving.c_str()), nullptr);
  ASSERT_TRUE(QFile::remove(QString::fromStdU16String(still)));  // a second decode would find nothing

  // The file is gone by now, so a result can only come from the pixels the window already holds.
  const TImageInfo* image = pm.AddImage(still.c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->nX, static_cast<int>(held->GetWidth()));
  EXPECT_EQ(image->nY, static_cast<int>(held->GetHeight()));
  auto* rows = static_cast<CContainerUI*>(pm.FindControl(W("rows")));
  auto* pic = new CPictureUI;
  rows->Add(pic);
  EXPECT_TRUE(pic->SetPicture(still.c_str()));
  EXPECT_EQ(pic->GetFrameCount(), 1);
  // A GIF may move: its frames come from its file, as the CxImage keeps one.
  EXPECT_TRUE(pic->SetPicture(moving.c_str()));
  // Two frames show that the file was read, since the held CxImage has just one. That is why
  // moving.gif, unlike still.png, stays on disk.
  EXPECT_EQ(pic->GetFrameCount(), 2);
}

}  // namespace
