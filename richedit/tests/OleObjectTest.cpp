// Embedded objects in real editor controls of an offscreen kit window:
// sizes, picture states, emotion frames, the COM-style surface and the
// controls inside objects.
#include <gtest/gtest.h>

#include <QImage>

#include "EditWindow.h"
#include "TestSupport.h"
#include "richedit/OleControls.h"
#include "richedit/OleObjects.h"
#include "richedit/PictureOleObject.h"
#include "richedit/ReadFileMgr.h"
#include "runtime/MainThread.h"
#include "setvara/TVPathMgr.h"
#include "uikit/XImage.h"
#include "uikit/PictureUI.h"
#include "uikit/RenderEngine.h"

using namespace DuiLib;

namespace {

// A picture file of the given size under dir.
std::u16string Picture(const retest::TempDir& dir, int w, int h, QColor color = QColor(0x40, 0x90, 0xE0)) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(color);
  // The colour is part of the name because two pictures may share a size: the picture-state test
  // makes a gray and a red 16x16 file, and without the colour the second would overwrite the
  // first. The same size and colour give the same path again.
  const std::string name = std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(color.rgb()) + ".png";
  const std::string path = (dir.path() / name).string();
  img.save(QString::fromStdString(path));
  return dir.path().u16string() + u"/" + retest::U16(name.c_str());
}

// gtest builds a new fixture for each test, so text positions start again from 0. SetUp checks
// both editor pointers first; a fatal failure there skips the test body, which uses them
// unchecked.
class OleObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(w.input && w.display); }
  CPaintManagerUI& pm() { return w.GetPaintManager(); }

  // The object standing at pos after the map is recounted.
  template <class T>
  T* ObjectAt(CRichEditExUI* edit, int pos) {
    // The map is keyed by text position, so it is recounted before the lookup; after an insertion
    // the old keys could be out of date. Null means either that nothing stands at pos or that the
    // object there is not a T. No reference is taken, so the pointer is good only while the object
    // stays in the editor.
    edit->RecountOleMap();
    auto it = edit->GetOleMap().find(pos);
    return it == edit->GetOleMap().end() ? nullptr : dynamic_cast<T*>(it->second);
  }
  void Put(CRichEditExUI* edit, ContentBase* item) {
    ContentList list{item};
    // An empty selection at the end of the text turns the replacement into an append: with three
    // characters present the new object gets position 3. A caller that needs the position reads
    // GetTextLength() before Put.
    edit->SetSel(edit->GetTextLength(), edit->GetTextLength());
    edit->ReplaceContent(list);
  }

  retest::EditWindow w;
  retest::TempDir dir;
};

TEST(PictureFitTest, KeepsTheProportionInsideTheMaximum) {
  struct Case {
    SIZE size, max, fitted;
  } cases[] = {
      {{100, 50}, {150, 150}, {100, 50}},     // fits
      {{100, 400}, {150, 150}, {37, 150}},    // too tall
      {{3000, 1000}, {1500, 1500}, {1500, 500}},  // too wide
      {{3000, 1000}, {150, 150}, {150, 50}},  // both, width decides
      {{1000, 3000}, {150, 150}, {50, 150}},  // both, height decides
  };
  for (const Case& c : cases) {
    // Fractions are dropped: 100x400 in 150x150 gives a width of 100 * 150 / 400 = 37.5, so 37.
    // When both sides are too long, the one with the larger excess decides: 3000x1000 is 20 times
    // too wide but under 7 times too high, so the width becomes 150 and the height 1000 / 20 = 50.
    // A picture that fits is not enlarged.
    const SIZE got = quillon::FitPicture(c.size, c.max);
    EXPECT_EQ(got.cx, c.fitted.cx) << c.size.cx << "x" << c.size.cy;
    EXPECT_EQ(got.cy, c.fitted.cy) << c.size.cx << "x" << c.size.cy;
  }
}

// Two limits apply one after the other. In the read-only display 3000x1000 first becomes 1500x500;
// the view then leaves 800 - 10 = 790 pixels, and 500 * 790 / 1500 = 263.3 gives 263. The input
// box stops at 150x150, and 120x80 is below both display limits and stays.
TEST_F(OleObjectTest, PicturesTakeTheMaximumOfTheirControlAndTheViewWidth) {
  struct Case {
    bool readOnly;
    int w, h, expectW, expectH;
  } cases[] = {
      {true, 3000, 1000, 790, 263},  // 1500 x 500 by the maximum, then the 800-pixel view
      {false, 3000, 1000, 150, 50},
      {false, 100, 400, 37, 150},
      {true, 120, 80, 120, 80},
  };
  for (const Case& c : cases) {
    CRichEditExUI* edit = c.readOnly ? w.display : w.input;
    const std::u16string path = Picture(dir, c.w, c.h);
    // The display shows pictures the paint manager already holds.
    pm().AddxImage(CDuiString(path));
    pm().AddImage(CDuiString(path));
    // Earlier rows leave their pictures in place, so the old text length is both the insertion
    // point and the position where the new object is found. The two display rows use 0 and 1, and
    // so do the two input rows.
    const int at = edit->GetTextLength();
    edit->SetSel(at, at);
    edit->ActionReplaceImage(path, u"hash", u".png", true);
    auto* picture = ObjectAt<CPictureOleObject>(edit, at);
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->IsLoadingImage());
    SIZE size{0, 0};
    picture->GetOleSize(&size, false);
    EXPECT_EQ(size.cx, c.expectW) << c.w << "x" << c.h;
    EXPECT_EQ(size.cy, c.expectH) << c.w << "x" << c.h;
    EXPECT_EQ(picture->GetWidth(), c.expectW) << "the extent asked at insertion stored it";
  }
}

TEST_F(OleObjectTest, AnEmptyObjectIsTwoPixelsSquareToTheRichEdit) {
  auto* picture = new CPictureOleObject;
  picture->AddRef();
  // The size starts at 5x5 so that the zeros below prove that the call wrote them.
  SIZE size{5, 5};
  picture->GetOleSize(&size, true);
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(size.cy, 0);
  SIZEL extent{0, 0};
  // The extent is two pixels larger each way than the size from GetOleSize, like the 69 + 2 in the
  // rectangle test. An object of 0x0 so becomes 2x2, and 2 * 2540 / 96 = 52.9 rounds to 53. The
  // cast picks the IOleObject form of GetExtent; the IViewObject2 form below also takes an index
  // and a target device.
  ASSERT_EQ(static_cast<IOleObject*>(picture)->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 53);  // 2 pixels at 96 per inch in 0.01 mm
  EXPECT_EQ(extent.cy, 53);
  ASSERT_EQ(static_cast<IViewObject2*>(picture)->GetExtent(DVASPECT_CONTENT, -1, nullptr, &extent), S_OK);
  EXPECT_EQ(extent.cx, 53);
  picture->Release();
}

TEST_F(OleObjectTest, QueryInterfaceAnswersTheTwoFacesAndCounts) {
  auto* object = new CEmptyOle;
  // A new object starts with a count of zero, as the end of the test shows: one AddRef here, one
  // Release there, result 0. Without this AddRef the Release after the first QueryInterface would
  // already bring the count to zero.
  object->AddRef();
  // The two interfaces are separate bases with separate addresses, so each expected pointer is
  // cast to its base before it becomes a void*. IUnknown has to give the IOleObject address each
  // time, because COM tells objects apart by their IUnknown pointer.
  struct Case {
    const IID* iid;
    HRESULT hr;
    void* expected;
  } cases[] = {
      {&IID_IUnknown, S_OK, static_cast<IOleObject*>(object)},
      {&IID_IOleObject, S_OK, static_cast<IOleObject*>(object)},
      {&IID_IViewObject, S_OK, static_cast<IViewObject2*>(object)},
      {&IID_IViewObject2, S_OK, static_cast<IViewObject2*>(object)},
      {&IID_IStorage, E_NOINTERFACE, nullptr},
      {&IID_IDataObject, E_NOINTERFACE, nullptr},
  };
  for (const Case& c : cases) {
    // The start value is neither null nor a real object, so a refused interface passes only if
    // QueryInterface itself writes null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(*c.iid, &out), c.hr);
    EXPECT_EQ(out, c.expected);
    if (out) {
      // A granted interface carries its own reference. Giving it back must leave 1, the reference
      // the test holds.
      EXPECT_EQ(object->Release(), 1u);
    }
  }
  SIZEL extent{0, 0};
  EXPECT_EQ(object->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 1);  // hidden text: one HIMETRIC unit
  EXPECT_EQ(object->Release(), 0u);
}

// Index -1 stands for the whole object. Index 0 is turned away with S_FALSE and leaves the object
// empty, while -1 builds the content during the drawing, even with a null device context. Tests
// that look inside a layout therefore draw first with Shot().
TEST_F(OleObjectTest, DrawPaintsOnlyTheWholeObject) {
  auto* object = new CAudioOle;
  object->AddRef();
  RECTL bounds{0, 0, 69, 18};
  EXPECT_EQ(object->Draw(DVASPECT_CONTENT, 0, nullptr, nullptr, nullptr, nullptr, &bounds, nullptr, nullptr, 0), S_FALSE);
  EXPECT_TRUE(object->IsEmpty());
  EXPECT_EQ(object->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, &bounds, nullptr, nullptr, 0), S_OK);
  EXPECT_FALSE(object->IsEmpty());
  object->Release();
}

TEST_F(OleObjectTest, PictureStatesShowLoadingFailedOrTheFile) {
  const std::u16string file = Picture(dir, 40, 30), loading = Picture(dir, 16, 16, Qt::gray),
                       failed = Picture(dir, 16, 16, Qt::red);
  // Gives the picture name held by the first control of the layout, or an empty string when the
  // layout has no control yet.
  auto shown = [](CPictureOleObject* p) {
    auto* c = p->GetLayout()->GetItemAt(0);
    return c ? static_cast<CPictureUI*>(c->GetInterface(u"Picture"))->GetPicture().Str() : std::u16string();
  };
  auto* p = new CPictureOleObject;
  p->AddRef();
  p->SetUniqueFlag(quillon::kFlagImage);
  // A new object counts as loading, so naming the file is not enough to show it. The steps below
  // walk through the states: the loading picture, the fail picture when SetLoadFail comes during
  // loading, then the file once loading ends, which also clears the fail mark.
  p->SetPictureFile(CDuiString(file));
  EXPECT_TRUE(p->IsEmpty()) << "loading without a loading picture shows nothing";
  p->SetLoadingImage(CDuiString(loading));
  p->SetFailImage(CDuiString(failed));
  EXPECT_EQ(shown(p), loading);
  // The flag set above reaches the control only with the real file; the loading picture keeps kind
  // code 0.
  EXPECT_EQ(p->GetLayout()->GetItemAt(0)->GetKindCode(), 0);
  p->SetLoadFail(true);
  EXPECT_EQ(shown(p), failed);
  p->SetIsLoadingImage(false);
  EXPECT_EQ(shown(p), file);
  EXPECT_FALSE(p->IsLoadFail());
  EXPECT_EQ(p->GetLayout()->GetItemAt(0)->GetKindCode(), quillon::kFlagImage);
  p->SetLoadFail(true);  // not loading: the file stays
  EXPECT_EQ(shown(p), file);
  EXPECT_FALSE(p->GetLayout()->GetItemAt(0)->IsMouseEnabled());
  p->Release();
}

TEST_F(OleObjectTest, EmotionFramesAreCentredOnTheTallest) {
  // The arguments are the frame's width, its height and the height of the tallest frame: (30 - 20)
  // / 2 = 5 pixels stay free above, and the bottom is 5 + 20 = 25. The tallest frame itself starts
  // at 0.
  const RECT dest = quillon::EmotionFrameDest(24, 20, 30);
  EXPECT_EQ(dest.top, 5);
  EXPECT_EQ(dest.bottom, 25);
  EXPECT_EQ(dest.right, 24);
  EXPECT_EQ(quillon::EmotionFrameDest(24, 30, 30).top, 0);

  // A real description with frames of 20 and 30 pixels in the paint manager.
  const std::u16string zip = CTVPathMgr::Instance().GetSystemEmotionZipPath();
  const std::string spr = "SPR1\nframe t9001/a.png 100\nframe t9001/b.png 150\n";
  // The copy has no ending zero, so its size must go along with it.
  auto* buffer = new unsigned char[spr.size()];
  std::copy(spr.begin(), spr.end(), buffer);
  ASSERT_NE(CTVPathMgr::Instance().ParseEmotionPath(9001, buffer, spr.size()), nullptr);
  // The images are stored under the archive path followed by the frame name from the description;
  // any other key would not match the frames. One frame is wider and the other taller, so the
  // object's 24x30 must come from the largest width and the largest height, not from a single
  // frame.
  pm().AddImage(CDuiString(zip + u"t9001/a.png"), CRenderEngine::LoadImage(CDuiString(Picture(dir, 24, 20))));
  pm().AddImage(CDuiString(zip + u"t9001/b.png"), CRenderEngine::LoadImage(CDuiString(Picture(dir, 18, 30))));
  w.input->ActionReplaceEmotion(9001, true);
  auto* emotion = ObjectAt<CPictureOleObject>(w.input, 0);
  ASSERT_NE(emotion, nullptr);
  EXPECT_TRUE(emotion->IsEmotion());
  auto* player = static_cast<CImagePlayerUI*>(emotion->GetLayout()->GetItemAt(0)->GetInterface(u"ImagePlayer"));
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->GetFrameCount(), 2);
  SIZE size{0, 0};
  emotion->GetOleSize(&size, false);
  EXPECT_EQ(size.cx, 24);
  EXPECT_EQ(size.cy, 30);

  // Without a description the object keeps what it showed.
  w.input->ActionReplaceEmotion(9002, true);
  auto* unknown = ObjectAt<CPictureOleObject>(w.input, 1);
  ASSERT_NE(unknown, nullptr);
  EXPECT_TRUE(unknown->IsEmpty());
}

TEST_F(OleObjectTest, AMentionDrawsItsNameOnItsBackground) {
  w.input->ActionReplaceAt(7, u"@小明", 0xFF2184E8, u"file='editbase/@bg.png' corner='5,5,5,5'", true);
  // Shot comes first because the content is built when drawn; before that the layout has no button
  // to examine.
  const QImage shot = w.Shot();
  auto* at = ObjectAt<CAtOle>(w.input, 0);
  ASSERT_NE(at, nullptr);
  ASSERT_EQ(at->GetLayout()->GetCount(), 1);
  const RECT box = at->GetLayout()->GetPos();
  EXPECT_EQ(at->GetLayout()->GetItemAt(0)->GetPos().right, box.right) << "the name's button fills the object";
  int blue = 0;
  // The box is clipped to the shot so that pixelColor is not asked for a point outside it. The
  // name's colour 0xFF2184E8 has red 33 and blue 232 and passes both bounds, with room for
  // softened glyph edges; white fails on its red.
  for (int y = std::max<LONG>(box.top, 0); y < std::min<LONG>(box.bottom, shot.height()); ++y)
    for (int x = std::max<LONG>(box.left, 0); x < std::min<LONG>(box.right, shot.width()); ++x) {
      const QColor px = shot.pixelColor(x, y);
      blue += px.blue() > 180 && px.red() < 120;
    }
  EXPECT_GT(blue, 10) << "the name is drawn in its colour";
}

TEST_F(OleObjectTest, TheLastReleaseTakesTheLayoutOutOfTheEditor) {
  const int before = w.input->GetCount();
  w.input->ActionReplaceAt(7, u"amy", 0xFF2184E8, u"", true);
  auto* at = ObjectAt<CAtOle>(w.input, 0);
  ASSERT_NE(at, nullptr);
  // An inserted object adds its layout to the editor as a child control, and the layout's tag
  // leads back to the object.
  EXPECT_EQ(w.input->GetCount(), before + 1);
  EXPECT_EQ(at->GetLayout()->GetParent(), w.input);
  EXPECT_EQ(at->GetLayout()->GetTag(), reinterpret_cast<UINT_PTR>(at));
  w.input->SetSelAll();
  // Replacing the selected text with nothing drops the object, and its layout leaves the child
  // list with the last reference. From here on the test asks only the editor and does not touch
  // the object again.
  w.input->ActionReplaceText(u"", true);
  EXPECT_EQ(w.input->GetCount(), before);
  EXPECT_TRUE(w.input->GetOleMap().empty());
}

TEST_F(OleObjectTest, LabelDividersStandBesideTheText) {
  // The text is centred and 5 pixels stay free on either side: in a 200-pixel label a text of 60
  // covers 70 to 130, so the left line ends at 65 and the right one starts at 135. Both lie at
  // half height, (4 + 20) / 2 = 12 in the second row. The ends are not clamped: for a text of 260
  // the left line ends at -30 - 5 = -35, before its own start.
  struct Case {
    RECT rc;
    int textWidth;
    RECT left, right;
  } cases[] = {
      {{0, 0, 200, 20}, 60, {0, 10, 65, 10}, {135, 10, 200, 10}},
      {{10, 4, 210, 20}, 60, {10, 12, 75, 12}, {145, 12, 210, 12}},
      {{0, 0, 200, 20}, 260, {0, 10, -35, 10}, {235, 10, 200, 10}},  // wider than the label
  };
  for (const Case& c : cases) {
    RECT left, right;
    quillon::LabelDividers(c.rc, c.textWidth, &left, &right);
    EXPECT_EQ(left.left, c.left.left);
    EXPECT_EQ(left.right, c.left.right);
    EXPECT_EQ(left.top, c.left.top);
    EXPECT_EQ(right.left, c.right.left);
    EXPECT_EQ(right.right, c.right.right);
  }
}

TEST_F(OleObjectTest, HoverMarksOnlyEnabledButtons) {
  auto* parent = static_cast<CContainerUI*>(pm().GetRoot());
  for (bool enabled : {true, false}) {
    auto* button = new COleButtonUI;
    auto* option = new COleOptionUI;
    parent->Add(button);
    parent->Add(option);
    button->SetEnabled(enabled);
    option->SetEnabled(enabled);
    // The casts give both controls one type for the loop. A disabled control must not take the hot
    // bit at all, and leaving must end without it in either case.
    for (CButtonUI* b : {static_cast<CButtonUI*>(button), static_cast<CButtonUI*>(option)}) {
      TEventUI enter{};
      enter.Type = UIEVENT_MOUSEENTER;
      enter.pSender = b;
      b->DoEvent(enter);
      EXPECT_EQ((b->GetButtonState() & UISTATE_HOT) != 0, enabled);
      TEventUI leave{};
      leave.Type = UIEVENT_MOUSELEAVE;
      leave.pSender = b;
      b->DoEvent(leave);
      EXPECT_EQ(b->GetButtonState() & UISTATE_HOT, 0u);
    }
    parent->Remove(button);
    parent->Remove(option);
  }
}

// Records the events that reach it.
class EventSink : public CVerticalLayoutUI {
 public:
  void DoEvent(TEventUI& event) override {
    // The event is counted and then handled as usual, so the sink still behaves like a plain
    // layout.
    ++events;
    CVerticalLayoutUI::DoEvent(event);
  }
  int events = 0;
};

TEST_F(OleObjectTest, ALabelKeepsItsClicksToItself) {
  // The sink is the label's parent, which is where a control's unhandled events go. A count of 0
  // shows that all four kinds ended at the label.
  auto* sink = new EventSink;
  auto* label = new COleLabelUI;
  sink->Add(label);
  static_cast<CContainerUI*>(pm().GetRoot())->Add(sink);
  for (int type : {UIEVENT_BUTTONDOWN, UIEVENT_BUTTONUP, UIEVENT_DBLCLICK, UIEVENT_SCROLLWHEEL}) {
    TEventUI event{};
    event.Type = type;
    event.pSender = label;
    label->Event(event);
  }
  EXPECT_EQ(sink->events, 0);
}

TEST_F(OleObjectTest, EachKindHasItsSize) {
  w.input->SetReadOnly(true);  // nothing here may count as the input box's picture maximum
  auto* voice2 = new ContentAudio;
  voice2->m_state = 2;
  auto* voice3 = new ContentAudio;
  voice3->m_state = 3;
  auto* notice = new ContentGroupNotice;
  auto* line = new ContentTimeLine;
  line->m_text = u"12:00";
  // The order of this list sets the positions 0 to 7 that the table below relies on. Position 4
  // holds an audio item with its initial state, 5 one with state 2 and 6 one with state 3.
  ContentList items{new ContentMoreContent, line, new ContentHistory, new HideText, new ContentAudio, voice2,
                    voice3, notice};
  w.display->ReplaceContent(items);
  const RECT edit = w.display->GetEditRect();
  const int editWidth = edit.right - edit.left;
  struct Case {
    int pos, cx, cy;
  } cases[] = {{0, editWidth - 10, 25}, {1, editWidth - 20, 16}, {2, 220, 25}, {3, 0, 0},
               {4, 69, 18},             {5, 94, 23},             {6, 69, 18},  {7, 290, 110}};
  for (const Case& c : cases) {
    auto* object = ObjectAt<CBaseOleObject>(w.display, c.pos);
    ASSERT_NE(object, nullptr) << c.pos;
    // Starting from -1 shows that the 0x0 of the hidden text is really written.
    SIZE size{-1, -1};
    object->GetOleSize(&size, false);
    EXPECT_EQ(size.cx, c.cx) << c.pos;
    EXPECT_EQ(size.cy, c.cy) << c.pos;
  }
  // State 3 keeps a width the host set; a narrow edit area falls back.
  auto* thin = ObjectAt<CAudioOle>(w.display, 6);
  // Only the width is taken over: 120 stays, while the height of 40 gives way to the fixed 18.
  thin->SetSize(120, 40);
  SIZE size{0, 0};
  thin->GetOleSize(&size, false);
  EXPECT_EQ(size.cx, 120);
  EXPECT_EQ(size.cy, 18);
  // A view of 15 pixels leaves no room for the time line, since 15 - 20 is below zero, so its
  // width falls back to 200.
  w.display->SetPos(RECT{0, 0, 15, 100});
  ObjectAt<CBaseOleObject>(w.display, 1)->GetOleSize(&size, false);
  EXPECT_EQ(size.cx, 200);
  EXPECT_EQ(size.cy, 16);
  // The first object subtracts only 10, so it needs a view narrower than 15 before its own
  // fallback of 220 applies.
  w.display->SetPos(RECT{0, 0, 8, 100});
  ObjectAt<CBaseOleObject>(w.display, 0)->GetOleSize(&size, false);
  EXPECT_EQ(size.cx, 220);
}

TEST(AudioDurationTest, AStartedSecondCounts) {
  struct Case {
    int ms;
    const char16_t* text;
  } cases[] = {{2001, u"3\""}, {2000, u"2\""}, {0, u"0\""}, {1, u"1\""}, {59999, u"60\""}};
  // Milliseconds are rounded up to whole seconds, so 2001 gives 3 and 2000 gives 2. There is no
  // form with minutes: 59999 gives 60.
  for (const Case& c : cases) EXPECT_EQ(quillon::AudioDurationText(c.ms), c.text) << c.ms;
}

TEST_F(OleObjectTest, PlayingSetsTheSwitchAndTheAnimationOnce) {
  auto* normal = new ContentAudio;
  normal->m_time = 2001;
  auto* line = new ContentAudio;
  line->m_state = 3;
  ContentList items{normal, line};
  w.display->ReplaceContent(items);
  w.Shot();  // the content is built when first drawn
  auto* first = ObjectAt<CAudioOle>(w.display, 0);
  auto* second = ObjectAt<CAudioOle>(w.display, 1);
  ASSERT_TRUE(first && second);
  auto* row = static_cast<CContainerUI*>(first->GetLayout()->GetItemAt(0));
  ASSERT_NE(row, nullptr);
  // The indexes follow the order in which the row is built: 0 is the switch, 2 the animation and 3
  // the duration. A control inserted before them would shift these lookups.
  auto* animation = static_cast<CPictureUI*>(row->GetItemAt(2)->GetInterface(u"Picture"));
  EXPECT_EQ(row->GetItemAt(3)->GetText(), u"3\"");
  EXPECT_EQ(row->GetItemAt(0)->GetKindCode(), quillon::kFlagAudioSwitch);
  EXPECT_FALSE(first->IsPlaying());
  first->SetPlaying(true);
  // Repeating the call must change nothing: the object still plays with the same picture, and a
  // single SetPlaying(false) is enough to stop it and clear the picture.
  first->SetPlaying(true);
  EXPECT_TRUE(first->IsPlaying());
  EXPECT_EQ(animation->GetPicture(), u"editbase/audio.gif");
  first->SetPlaying(false);
  EXPECT_FALSE(first->IsPlaying());
  EXPECT_TRUE(animation->GetPicture().IsEmpty());

  // The line kind swaps the label for the animation while playing.
  auto* row3 = static_cast<CContainerUI*>(second->GetLayout()->GetItemAt(0));
  // In this row item 2 is the animation and item 3 the label; just one of them is visible at a
  // time, so the swap has to work in both directions.
  EXPECT_FALSE(row3->GetItemAt(2)->IsVisible());
  EXPECT_TRUE(row3->GetItemAt(4)->IsVisible());
  second->SetPlaying(true);
  EXPECT_TRUE(row3->GetItemAt(2)->IsVisible());
  EXPECT_FALSE(row3->GetItemAt(3)->IsVisible());
  second->SetPlaying(false);
  EXPECT_TRUE(row3->GetItemAt(3)->IsVisible());

  auto* unbuilt = new CAudioOle;
  unbuilt->AddRef();
  // The object was never drawn and has no controls to switch, so the request is dropped and not
  // remembered.
  unbuilt->SetPlaying(true);
  EXPECT_FALSE(unbuilt->IsPlaying());
  unbuilt->Release();
}

TEST_F(OleObjectTest, NoticesShowTheirKindAndTheirColourMarkup) {
  // Types 2 and 4 each have a footer of their own. Type 3 has an empty one, but its row still
  // exists, so the column keeps three items.
  struct Case {
    int dlgType;
    const char16_t* footer;
    int titleHeight, contentHeight;
  } cases[] = {{2, u"群公告", 35, 45}, {4, u"帮派公告", 35, 45}, {3, u"", 35, 45}};
  for (const Case& c : cases) {
    auto* notice = new ContentGroupNotice;
    notice->m_dlgType = c.dlgType;
    notice->m_title = u"周末活动";
    // Colour markup is drawn; broken or outsized markup must not upset the card.
    notice->m_content = u"{c #FF0000}别错过{/c}{x 2147483647}{x 2147483647}{f 99}{/b}</c></c>末";
    // Each round appends another card to the same display, so the position is read before the
    // insertion.
    const int at = w.display->GetTextLength();
    Put(w.display, notice);
    const QImage shot = w.Shot();
    auto* object = ObjectAt<CGroupNoticeOle>(w.display, at);
    ASSERT_NE(object, nullptr);
    auto* outer = static_cast<CContainerUI*>(object->GetLayout()->GetItemAt(0));
    auto* column = static_cast<CContainerUI*>(outer->GetItemAt(1));
    ASSERT_EQ(column->GetCount(), 3);
    EXPECT_EQ(column->GetItemAt(0)->GetText(), u"周末活动");
    EXPECT_EQ(column->GetItemAt(0)->GetFixedHeight(), c.titleHeight);
    EXPECT_EQ(column->GetItemAt(1)->GetFixedHeight(), c.contentHeight);
    // The title holds a whole line of its font.
    const TFontInfo* titleFont = w.display->GetManager()->GetFontInfo(7);
    ASSERT_NE(titleFont, nullptr);
    // Two of the 35 pixels are not counted, so a line of font 7 may be at most 33 high; a larger
    // font needs a taller title.
    EXPECT_GE(column->GetItemAt(0)->GetFixedHeight() - 2, titleFont->iLineHeight);
    EXPECT_EQ(column->GetItemAt(2)->GetText(), c.footer);
    // The content goes in unchanged, broken tags included, inside an outer colour tag that makes
    // grey the default.
    EXPECT_EQ(column->GetItemAt(1)->GetText(), CDuiString(u"<c #999999>") + notice->m_content.c_str() + u"</c>");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(column->GetItemAt(i)->GetKindCode(), quillon::kFlagGroupNotice);
    // "别错过" in red, not the markup in grey.
    const RECT text = column->GetItemAt(1)->GetPos();
    int red = 0;
    for (int y = std::max<LONG>(text.top, 0); y < std::min<LONG>(text.bottom, shot.height()); ++y)
      for (int x = std::max<LONG>(text.left, 0); x < std::min<LONG>(text.right, shot.width()); ++x) {
        // The grey #999999 has red 153 and stays under the bound of 200, and white fails on green
        // and blue, so grey text and a white ground add nothing to the count.
        const QColor px = shot.pixelColor(x, y);
        red += px.red() > 200 && px.green() < 90 && px.blue() < 90;
      }
    EXPECT_GT(red, 10) << "dialog type " << c.dlgType;
  }
}

}  // namespace

namespace {

TEST_F(OleObjectTest, ParagraphIndentsNarrowThePictureRoom) {
  const std::u16string path = Picture(dir, 3000, 1000);
  pm().AddxImage(CDuiString(path));
  pm().AddImage(CDuiString(path));
  ParaInfo para;
  para.leftIndent = 100.7f;
  para.rightIndent = 50;
  // The paragraph is added before the picture, so the size worked out at insertion already counts
  // the indents. The left indent of 100.7 is cut to 100.
  w.display->GetParaList().push_back(para);
  w.display->ActionReplaceImage(path, u"h", u".png", true);
  auto* picture = ObjectAt<CPictureOleObject>(w.display, 0);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->GetLeftIndent(), 100);
  EXPECT_EQ(picture->GetRightIndent(), 50);
  EXPECT_EQ(picture->GetWidth(), 640);  // 800 - 100 - 50 - 10
  // The height follows from the reduced width: 1000 * 640 / 3000 = 213.3, so 213.
  EXPECT_EQ(picture->GetHeight(), 213);
}

TEST_F(OleObjectTest, AnObjectKnowsWhereTheRichEditShowsIt) {
  w.display->ActionReplaceText(u"ab", true);
  auto* voice = new ContentAudio;
  Put(w.display, voice);
  auto* object = ObjectAt<CAudioOle>(w.display, 2);
  ASSERT_NE(object, nullptr);
  RECT rc{-1, -1, -1, -1};
  // The first argument counts objects, not text positions: the voice item stands at position 2
  // behind "ab" but is object 0.
  object->GetOleObjectRect(0, &rc);
  EXPECT_EQ(rc.right - rc.left, 69 + 2);
  EXPECT_EQ(rc.bottom - rc.top, 18 + 2);
  const RECT text = w.display->GetTextRect();
  EXPECT_GT(rc.left, text.left);
  EXPECT_GE(rc.top, text.top - 2);  // the rectangle keeps 2 pixels above the object
  EXPECT_LT(rc.bottom, text.top + 40);
  // Beyond the last object nothing is written.
  RECT none{-1, -1, -1, -1};
  object->GetOleObjectRect(5, &none);
  EXPECT_EQ(none.left, -1);
}

// Keeps a reference to each result, so the values outlive the callback and can be read after
// pumping.
class ReadCollector : public IReadNotify {
 public:
  void OnReadFileResult(const CRefPtr<ProtoValueCount>& result) override { results.push_back(result); }
  std::vector<CRefPtr<ProtoValueCount>> results;
};

TEST_F(OleObjectTest, TheDisplayAsksTheBackgroundReaderForPicturesItLacks) {
  // The main thread is set up before the reader starts, because results are delivered to it. They
  // arrive only while this thread pumps its messages.
  initializeMainThread();
  ASSERT_TRUE(CReadFileMgr::Instance().Start());
  ReadCollector collector;
  w.display->SetReadNotify(&collector);
  const std::u16string path = Picture(dir, 64, 48);
  auto* image = new ContentImage;
  image->m_localPath = path;
  image->m_msgKey = 77;
  auto* missing = new ContentImage;
  missing->m_localPath = dir.path().u16string() + u"/gone.png";
  ContentList items{image, missing};
  w.display->ReplaceContent(items);
  EXPECT_TRUE(w.display->IsImageLoadPending());
  EXPECT_TRUE(w.display->GetImageMap().empty());
  EXPECT_TRUE(ObjectAt<CPictureOleObject>(w.display, 0)->IsLoadingImage());
  ASSERT_TRUE(retest::PumpUntil([&] { return !collector.results.empty(); }));
  retest::PumpUntil([] { return false; }, 200);  // a second, unwanted result would arrive here
  ASSERT_EQ(collector.results.size(), 1u);  // the missing file is not asked for
  ProtoValue& value = collector.results[0]->value;
  // Pointers travel through the value as 64-bit integers. The receiver owns what they point to and
  // has to free the two pictures in different ways, with delete and with FreeImage.
  auto* ximage = reinterpret_cast<CxImage*>(static_cast<std::uintptr_t>(static_cast<std::uint64_t>(value[u"ximg"])));
  ASSERT_NE(ximage, nullptr);
  EXPECT_EQ(ximage->GetWidth(), 64u);
  delete ximage;
  CRenderEngine::FreeImage(
      reinterpret_cast<TImageInfo*>(static_cast<std::uintptr_t>(static_cast<std::uint64_t>(value[u"imageinfo"]))));
  // The collector is a local and ends before the fixture's editor does, so the editor must drop
  // its pointer first.
  w.display->SetReadNotify(nullptr);
  EXPECT_TRUE(CReadFileMgr::Instance().Close());

  // Once the manager holds the picture, the display shows it at once.
  pm().AddxImage(CDuiString(path));
  pm().AddImage(CDuiString(path));
  auto* again = new ContentImage;
  again->m_localPath = path;
  again->m_msgKey = 78;
  Put(w.display, again);
  // The image map is keyed by message key. The new picture stands at position 2, behind the two
  // from the first list.
  EXPECT_EQ(w.display->GetImageMap().at(78), path);
  EXPECT_FALSE(ObjectAt<CPictureOleObject>(w.display, 2)->IsLoadingImage());
}

}  // namespace
