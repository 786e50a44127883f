/*
 * Shows a picture or an animated emotion as an object in the rich edit and works out its size. For
 * pictures, each setter stores its value and calls Rebuild, which picks the loading image, the
 * failure image or the file from the current state, so the setters may come in any order. Emotions
 * take their own path through SetEmotionId, which fills a frame player. GetOleSize measures the
 * result through the paint manager of the first control, so the size is known only once that
 * control belongs to a window.
 */
#include "richedit/PictureOleObject.h"

#include <algorithm>

#include "platform/Format.h"
#include "richedit/OleControls.h"
#include "richedit/UIRichEditEx.h"
#include "setvara/TVPathMgr.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/PictureUI.h"
#include "uikit/XImage.h"

using namespace DuiLib;

namespace {

constexpr int kInputBoxMax = 150;
constexpr int kViewMargin = 10;

template <class T>
T* NewPassivePicture() {
  auto* c = new T;
  c->SetMouseEnabled(false);
  c->SetDbClickEnabled(true);
  return c;
}

}  // namespace

namespace quillon {

// Shrinks to fit and keeps the proportions; a picture that already fits is never enlarged. With a
// limit of 150 x 150, 300 x 200 becomes 150 x 100, and 100 x 300 becomes 50 x 150.
SIZE FitPicture(SIZE s, SIZE max) {
  const LONG w = s.cx, h = s.cy, W = max.cx, H = max.cy;
  if (w <= W && h <= H) return s;
  if (w <= W) return SIZE{H * w / h, H};
  if (h <= H) return SIZE{W, W * h / w};
  // Both sides are too long: this compares h / H with w / W without dividing, and the side that
  // overshoots more sets the scale.
  if (W * h < H * w) return SIZE{W, W * h / w};
  return SIZE{H * w / h, H};
}

RECT EmotionFrameDest(int width, int height, int tallest) {
  // Centres a frame vertically against the tallest one: height 20 with tallest 30 gives top 5 and
  // bottom 25.
  return RECT{0, (tallest - height) / 2, width, (height + tallest) / 2};
}

}  // namespace quillon

CPictureOleObject::CPictureOleObject() : CBaseOleObject(kPicture) {}

CPictureOleObject::~CPictureOleObject() = default;

// Copies settings only. The layout and its controls are not copied; a setter that rebuilds has to
// create them in the target.
void CPictureOleObject::AssignFrom(const CPictureOleObject& o) {
  m_maxWidth = o.m_maxWidth;
  m_maxHeight = o.m_maxHeight;
  m_frameCount = o.m_frameCount;
  m_loadFailed = o.m_loadFailed;
  m_file = o.m_file;
  m_loadingImage = o.m_loadingImage;
  m_failedImage = o.m_failedImage;
  m_uniqueFlag = o.m_uniqueFlag;
  m_isEmotion = o.m_isEmotion;
  m_emotionId = o.m_emotionId;
  m_leftIndent = o.m_leftIndent;
  m_rightIndent = o.m_rightIndent;
  m_loading = o.m_loading;
}

void CPictureOleObject::SetPictureFile(const CDuiString& file) {
  m_file = file;
  Rebuild();
}

void CPictureOleObject::SetLoadingImage(const CDuiString& file) {
  m_loadingImage = file;
  Rebuild();
}

void CPictureOleObject::SetFailImage(const CDuiString& file) {
  m_failedImage = file;
  Rebuild();
}

void CPictureOleObject::SetLoadFail(bool failed) {
  m_loadFailed = failed;
  Rebuild();
}

void CPictureOleObject::SetIsLoadingImage(bool loading) {
  m_loading = loading;
  if (!loading) m_loadFailed = false;
  Rebuild();
}

void CPictureOleObject::Rebuild() {
  // A failure shows only while loading: leaving the loading state always
  // returns to the picture file.
  const CDuiString* show = nullptr;
  if (m_loading && m_loadFailed && !m_failedImage.IsEmpty()) show = &m_failedImage;
  else if (m_loading) show = m_loadingImage.IsEmpty() ? nullptr : &m_loadingImage;
  else show = m_file.IsEmpty() ? nullptr : &m_file;
  // With nothing to show, the controls from the last build stay as they are.
  if (!show) return;
  COleLayout* layout = Layout();
  layout->RemoveAll();
  auto* picture = NewPassivePicture<CPictureUI>();
  // Only the real picture carries the flag; the loading and failure images do not. SetUniqueFlag
  // keeps to this by merely storing the flag while loading.
  if (show == &m_file) picture->SetKindCode(static_cast<int>(m_uniqueFlag));
  // Decoded when the picture joins a window (at once when the layout is in
  // one already), from the pixels the window holds: an object is rebuilt
  // several times while it is set up.
  picture->SetAttribute(u"picture", *show);
  layout->Add(picture);
}

void CPictureOleObject::SetUniqueFlag(unsigned flag) {
  m_uniqueFlag = flag;
  if (!m_loading && m_layout && m_layout->GetCount() > 0)
    m_layout->GetItemAt(0)->SetKindCode(static_cast<int>(flag));
}

void CPictureOleObject::SetEmotionId(int id, CPaintManagerUI* pm) {
  m_emotionId = id;
  m_isEmotion = true;
  const EmotionPath* path = CTVPathMgr::Instance().GetEmotionPathById(id);
  // An unknown id is stored, but the previous controls stay.
  if (!path) return;
  COleLayout* layout = Layout();
  layout->RemoveAll();
  auto* player = NewPassivePicture<CImagePlayerUI>();
  for (int ms : path->durations) player->AddElapse(ms);
  int tallest = 0;
  if (pm) {
    // A first pass over the frames is needed because the place of each one depends on the tallest.
    // Frames that cannot be loaded are left out in both passes, and without a paint manager the
    // player gets its durations but no frames.
    for (const std::u16string& frame : path->frames)
      if (const TImageInfo* image = pm->AddImage(CDuiString(frame))) tallest = std::max(tallest, image->nY);
  }
  for (const std::u16string& frame : path->frames) {
    const TImageInfo* image = pm ? pm->GetImage(CDuiString(frame)) : nullptr;
    if (!image) continue;
    const RECT dest = quillon::EmotionFrameDest(image->nX, image->nY, tallest);
    player->AddImageFile(CDuiString(platform::FormatW(u"file='%s' dest='%d,%d,%d,%d'", frame.c_str(),
                                                      static_cast<int>(dest.left), static_cast<int>(dest.top),
                                                      static_cast<int>(dest.right), static_cast<int>(dest.bottom))));
  }
  layout->Add(player);
}

// The size is the largest width and the largest height over the frames, which may come from
// different frames. m_layout is used unchecked here and in PictureSize; GetOleSize calls them only
// when the object is not empty.
SIZE CPictureOleObject::EmotionSize() {
  const EmotionPath* path = CTVPathMgr::Instance().GetEmotionPathById(m_emotionId);
  CControlUI* first = m_layout->GetItemAt(0);
  CPaintManagerUI* pm = first ? first->GetManager() : nullptr;
  SIZE size{0, 0};
  if (!path || !pm) return size;
  for (const std::u16string& frame : path->frames) {
    if (const TImageInfo* image = pm->AddImage(CDuiString(frame))) {
      size.cx = std::max<LONG>(size.cx, image->nX);
      size.cy = std::max<LONG>(size.cy, image->nY);
    }
  }
  return size;
}

SIZE CPictureOleObject::PictureSize() {
  CControlUI* first = m_layout->GetItemAt(0);
  auto* picture = first ? static_cast<CPictureUI*>(first->GetInterface(u"Picture")) : nullptr;
  CPaintManagerUI* pm = first ? first->GetManager() : nullptr;
  if (!picture || !pm || picture->GetPicture().IsEmpty()) return SIZE{0, 0};
  CxImage* image = pm->AddxImage(picture->GetPicture());
  if (!image || !image->IsValid()) return SIZE{0, 0};
  return SIZE{static_cast<LONG>(image->GetWidth()), static_cast<LONG>(image->GetHeight())};
}

void CPictureOleObject::GetOleSize(SIZE* size, bool store) {
  SIZE s{0, 0};
  if (!IsEmpty()) {
    // In an editable box the limits themselves are overwritten, so the 150-pixel cap remains in
    // the object afterwards.
    if (m_owner && !m_owner->IsReadOnly()) m_maxWidth = m_maxHeight = kInputBoxMax;
    s = m_isEmotion ? EmotionSize() : PictureSize();
    if (!m_isEmotion && (s.cx <= 0 || s.cy <= 0)) {
      // No picture to measure: nothing is stored.
      if (size) *size = SIZE{0, 0};
      return;
    }
    s = quillon::FitPicture(s, SIZE{m_maxWidth, m_maxHeight});
    if (m_owner) {
      // A view 200 wide with indents of 10 and 0 leaves 200 - 10 - 10 = 180, so 300 x 150 becomes
      // 180 x 90. A view without usable room leaves the size alone.
      const int room = m_owner->GetViewSize().cx - m_rightIndent - m_leftIndent - kViewMargin;
      if (room > 0 && room < s.cx) {
        // The height comes first because it needs the old width.
        s.cy = room * s.cy / s.cx;
        s.cx = room;
      }
    }
  }
  if (size) *size = s;
  if (store) {
    m_width = s.cx;
    m_height = s.cy;
  }
}

void CPictureOleObject::DrawFrame(HDC hDC, RECT* rc) {
  if (rc) PaintLayout(hDC, *rc);
}
