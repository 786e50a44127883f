#include "uikit/PictureUI.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <list>

#include "KitInternal.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/XImage.h"

namespace DuiLib {
namespace {
constexpr UINT kFrameTimer = 0x7F01;      // the kit's own timer on these controls
constexpr int kDefaultFrameDelay = 100;   // ms, for frames that give none
constexpr size_t kDecodedPictures = 32;   // files kept decoded per thread

struct DecodedPicture {
  QString path;
  QDateTime modified;
  qint64 size = 0;
  std::vector<QImage> frames;  // shared with the controls showing them
  std::vector<int> delays;
};

// A chat display shows the same picture in many messages (and a loading
// picture in every one still loading): each file is decoded once while it
// stays unchanged on disk. Most recently used first; a thread's own, as its
// controls are.
const DecodedPicture* DecodePicture(const QString& path) {
  thread_local std::list<DecodedPicture> cache;
  const QFileInfo info(path);
  // A missing file ends here: the reader would go on to try the name with
  // each format's suffix appended, on every control that asks.
  if (!info.isFile()) return nullptr;
  const QDateTime modified = info.lastModified();
  const qint64 size = info.size();
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->path != path) continue;
    if (it->modified == modified && it->size == size) {
      cache.splice(cache.begin(), cache, it);
      return &cache.front();
    }
    cache.erase(it);
    break;
  }
  DecodedPicture decoded{path, modified, size, {}, {}};
  QImageReader reader(path);
  for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
    QImage img = reader.read();
    if (img.isNull()) break;
    decoded.frames.push_back(img.convertToFormat(QImage::Format_ARGB32));
    const int delay = reader.nextImageDelay();
    decoded.delays.push_back(delay > 0 ? delay : kDefaultFrameDelay);
  }
  if (decoded.frames.empty()) return nullptr;
  cache.push_front(std::move(decoded));
  if (cache.size() > kDecodedPictures) cache.pop_back();
  return &cache.front();
}
}  // namespace

struct CPictureUI::Impl {
  std::vector<QImage> frames;
  std::vector<int> delays;
  int current = 0;
  bool playing = false;
  // The shown frame scaled to its box, kept while frame and box stay: a
  // picture scaled at every paint made each repaint of a chat scale every
  // picture in view again, through Qt's thread pool.
  QImage scaled;
  int scaledFrame = -1;
};

CPictureUI::CPictureUI() : m_impl(std::make_unique<Impl>()) {}
CPictureUI::~CPictureUI() = default;

LPCTSTR CPictureUI::GetClass() const { return u"PictureUI"; }
void* CPictureUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"Picture") ? this : CLabelUI::GetInterface(pstrName);
}

bool CPictureUI::SetPicture(LPCTSTR pstrPath) {
  StopAnimation();
  m_impl->frames.clear();
  m_impl->delays.clear();
  m_impl->current = 0;
  m_impl->scaled = QImage();
  m_impl->scaledFrame = -1;
  m_sPicture = pstrPath;
  Invalidate();
  if (m_sPicture.IsEmpty()) return true;
  if (m_pManager) {
    // A still picture the window holds decoded already (a chat display's
    // pictures) is shown from its pixels. A GIF may move: its frames are
    // decoded here, as the CxImage keeps the first alone.
    const CxImage* held = m_pManager->GetxImage(m_sPicture);
    if (held && held->IsValid() && held->GetType() != CXIMAGE_FORMAT_GIF) {
      m_impl->frames.push_back(kit::PixelsOf(*held).convertToFormat(QImage::Format_ARGB32));
      m_impl->delays.push_back(kDefaultFrameDelay);
      return true;
    }
  }
  const CDuiString path = m_pManager ? m_pManager->ResolvePath(m_sPicture) : m_sPicture;
  const DecodedPicture* decoded = DecodePicture(kit::ToQ(path));
  if (!decoded) return false;
  m_impl->frames = decoded->frames;
  m_impl->delays = decoded->delays;
  if (m_bAutoPlay && m_impl->frames.size() > 1) PlayAnimation();
  return true;
}

int CPictureUI::GetFrameCount() const { return static_cast<int>(m_impl->frames.size()); }
void CPictureUI::ShowFrame(int iFrame) {
  if (iFrame < 0 || iFrame >= GetFrameCount()) return;
  m_impl->current = iFrame;
  Invalidate();
}
void CPictureUI::PlayAnimation() {
  if (GetFrameCount() < 2) return;
  m_impl->playing = true;
  ArmTimer();
}
void CPictureUI::StopAnimation() {
  m_impl->playing = false;
  if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
}
bool CPictureUI::IsPlaying() const { return m_impl->playing; }

void CPictureUI::ArmTimer() {
  if (!m_pManager || !m_impl->playing) return;
  m_pManager->SetTimer(this, kFrameTimer, static_cast<UINT>(m_impl->delays[static_cast<size_t>(m_impl->current)]));
}

void CPictureUI::DoInit() {
  if (!m_sPicture.IsEmpty() && m_impl->frames.empty()) SetPicture(CDuiString(m_sPicture));
  ArmTimer();
}

void CPictureUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER && event.wParam == kFrameTimer) {
    if (!m_impl->playing || GetFrameCount() < 2) return;
    m_impl->current = (m_impl->current + 1) % GetFrameCount();
    Invalidate();
    ArmTimer();
    return;
  }
  if (event.Type == UIEVENT_DBLCLICK && m_bDbClickEnabled && m_pManager) {
    m_pManager->SendNotify(this, u"dbclick");
    return;
  }
  CLabelUI::DoEvent(event);
}

void CPictureUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const CDuiString n(pstrName);
  if (n == u"picture" || n == u"gif") {
    m_sPicture = pstrValue;
    if (m_pManager) SetPicture(pstrValue);
  } else if (n == u"autoplay") {
    m_bAutoPlay = kit::ParseBool(pstrValue);
  } else {
    CLabelUI::SetAttribute(pstrName, pstrValue);
  }
}

void CPictureUI::PaintStatusImage(HDC hDC) {
  CLabelUI::PaintStatusImage(hDC);
  QPainter* p = kit::PainterOf(hDC);
  if (!p || m_impl->frames.empty()) return;
  const QImage& img = m_impl->frames[static_cast<size_t>(m_impl->current)];
  // Scaled down to fit, centred; never scaled up.
  QRect box = kit::ToQRect(m_rcItem);
  QSize size = img.size();
  if (size.width() > box.width() || size.height() > box.height()) size.scale(box.size(), Qt::KeepAspectRatio);
  QRect target(QPoint(box.left() + (box.width() - size.width()) / 2, box.top() + (box.height() - size.height()) / 2),
               size);
  // Under a scaling transform the painter scales anyway, best from the frame itself.
  if (size == img.size() || p->transform().type() > QTransform::TxTranslate) {
    p->drawImage(target, img);
    return;
  }
  if (m_impl->scaledFrame != m_impl->current || m_impl->scaled.size() != size) {
    const bool smooth = p->testRenderHint(QPainter::SmoothPixmapTransform);
    m_impl->scaled = img.scaled(size, Qt::IgnoreAspectRatio, smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
    m_impl->scaledFrame = m_impl->current;
  }
  p->drawImage(target.topLeft(), m_impl->scaled);
}

LPCTSTR CGifAnimUI::GetClass() const { return u"GifAnimUI"; }
void* CGifAnimUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"GifAnim") ? this : CPictureUI::GetInterface(pstrName);
}

// ---------------------------------------------------------------------------

CImagePlayerUI::CImagePlayerUI() = default;
CImagePlayerUI::~CImagePlayerUI() = default;

LPCTSTR CImagePlayerUI::GetClass() const { return u"ImagePlayerUI"; }
void* CImagePlayerUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"ImagePlayer") ? this : CControlUI::GetInterface(pstrName);
}

void CImagePlayerUI::AddElapse(int iMilliseconds) { m_elapses.push_back(std::max(1, iMilliseconds)); }

void CImagePlayerUI::AddImageFile(LPCTSTR pstrImage) {
  m_frames.emplace_back(pstrImage);
  if (m_bAutoPlay && m_frames.size() == 2 && m_pManager) Start();
  Invalidate();
}

void CImagePlayerUI::SetCurFrame(int iFrame) {
  if (iFrame < 0 || iFrame >= GetFrameCount()) return;
  m_iCurFrame = iFrame;
  Invalidate();
}

void CImagePlayerUI::Start() {
  if (GetFrameCount() < 2) return;
  m_bPlaying = true;
  ArmTimer();
}

void CImagePlayerUI::Stop() {
  m_bPlaying = false;
  if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
}

void CImagePlayerUI::ArmTimer() {
  if (!m_pManager || !m_bPlaying) return;
  int delay = kDefaultFrameDelay;
  if (!m_elapses.empty())
    delay = m_elapses[std::min(static_cast<size_t>(m_iCurFrame), m_elapses.size() - 1)];
  m_pManager->SetTimer(this, kFrameTimer, static_cast<UINT>(delay));
}

void CImagePlayerUI::DoInit() {
  if (m_bAutoPlay && GetFrameCount() > 1) Start();
}

void CImagePlayerUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER && event.wParam == kFrameTimer) {
    if (!m_bPlaying || GetFrameCount() < 2) return;
    m_iCurFrame = (m_iCurFrame + 1) % GetFrameCount();
    Invalidate();
    ArmTimer();
    return;
  }
  if (event.Type == UIEVENT_DBLCLICK && m_bDbClickEnabled && m_pManager) {
    m_pManager->SendNotify(this, u"dbclick");
    return;
  }
  CControlUI::DoEvent(event);
}

void CImagePlayerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const CDuiString n(pstrName);
  if (n == u"autoplay")
    m_bAutoPlay = kit::ParseBool(pstrValue);
  else if (n == u"elapse")
    AddElapse(kit::ParseInt(pstrValue));
  else if (n == u"frame")
    AddImageFile(pstrValue);
  else
    CControlUI::SetAttribute(pstrName, pstrValue);
}

void CImagePlayerUI::PaintStatusImage(HDC hDC) {
  if (m_iCurFrame >= 0 && m_iCurFrame < GetFrameCount())
    DrawImage(hDC, m_frames[static_cast<size_t>(m_iCurFrame)]);
}

}  // namespace DuiLib
