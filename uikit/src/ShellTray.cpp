#include "uikit/ShellTray.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <algorithm>
#include <map>
#include <memory>

#include "IconImage.h"
#include "KitInternal.h"
#include "WinMsg.h"
#include "WindowHost.h"
#include "X11Desktop.h"
#include "X11Tray.h"
#include "platform/Message.h"
#include "uikit/RenderEngine.h"
#include "uikit/XImage.h"

namespace DuiLib {
namespace {

// The default backend: one QSystemTrayIcon per icon.
class QtTrayBackend : public ITrayBackend {
 public:
  bool IsAvailable() override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  bool Show(UINT_PTR key, const std::vector<DWORD>& argb, int width, int height, const CDuiString& tip) override {
    auto& icon = m_icons[key];
    if (!icon) {
      icon = std::make_unique<QSystemTrayIcon>();
      QObject::connect(icon.get(), &QSystemTrayIcon::activated, icon.get(),
                       [key](QSystemTrayIcon::ActivationReason reason) {
                         switch (reason) {
                           case QSystemTrayIcon::DoubleClick: PostTrayMouseMessage(key, WM_LBUTTONDBLCLK); break;
                           case QSystemTrayIcon::Context: PostTrayMouseMessage(key, WM_RBUTTONUP); break;
                           default: PostTrayMouseMessage(key, WM_LBUTTONUP); break;
                         }
                       });
    }
    QImage image(width > 0 ? width : 16, height > 0 ? height : 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    if (!argb.empty())
      for (int y = 0; y < height; ++y)
        std::copy_n(argb.begin() + static_cast<size_t>(y) * width, width, reinterpret_cast<DWORD*>(image.scanLine(y)));
    icon->setIcon(QIcon(QPixmap::fromImage(image)));
    icon->setToolTip(kit::ToQ(tip));
    icon->show();
    return true;
  }
  void Hide(UINT_PTR key) override { m_icons.erase(key); }
  RECT IconRect(UINT_PTR key) override {
    auto it = m_icons.find(key);
    // Hosts without the status-notifier geometry answer an empty rectangle.
    return it == m_icons.end() ? RECT{} : kit::FromQRect(it->second->geometry());
  }
  bool Balloon(UINT_PTR key, const CDuiString& title, const CDuiString& text, DWORD flags, UINT ms) override {
    auto it = m_icons.find(key);
    if (it == m_icons.end() || !QSystemTrayIcon::supportsMessages()) return false;
    const auto kind = flags == NIIF_WARNING ? QSystemTrayIcon::Warning
                      : flags == NIIF_ERROR ? QSystemTrayIcon::Critical
                      : flags == NIIF_NONE  ? QSystemTrayIcon::NoIcon
                                            : QSystemTrayIcon::Information;
    it->second->showMessage(kit::ToQ(title), kit::ToQ(text), kind, ms ? static_cast<int>(ms) : 10000);
    return true;
  }

 private:
  std::map<UINT_PTR, std::unique_ptr<QSystemTrayIcon>> m_icons;
};

struct TrayIcon {
  unsigned long long order = 0;  // of adding, to tell the first icon
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT callback = 0;
  HICON icon = nullptr;  // borrowed from the caller, as the shell does
  CDuiString tip;
  qint64 shownImage = 0;  // cache key of the picture last handed to the backend
};

struct TrayState {
  ITrayBackend* installed = nullptr;
  // Made on first use (they need the application); live as long as the
  // process. On an X desktop the kit docks its icons itself, else Qt does.
  ITrayBackend* made = nullptr;
  std::map<UINT_PTR, TrayIcon> icons;
  unsigned long long added = 0;
  ITrayBackend& Backend() {
    if (installed) return *installed;
    if (!made) {
      kit::X11Desktop* desktop =
          QGuiApplication::platformName() == QLatin1String("xcb") ? kit::ProcessX11Desktop() : nullptr;
      // A desktop whose only notification area is a D-Bus one (no area takes
      // docked icons, yet Qt finds a tray) is left to Qt.
      if (desktop) {
        std::unique_ptr<kit::X11Tray> x11 = kit::X11Tray::Create(*desktop);
        if (x11 && (x11->IsAvailable() || !QSystemTrayIcon::isSystemTrayAvailable())) made = x11.release();
      }
      if (!made) made = new QtTrayBackend;
    }
    return *made;
  }
};

TrayState& State() {
  static TrayState state;
  return state;
}

UINT_PTR KeyOf(HWND hWnd, UINT uID) {
  return reinterpret_cast<UINT_PTR>(hWnd) * 31u + uID;
}

CDuiString FixedText(const WCHAR* text, size_t capacity) {
  size_t n = 0;
  while (n < capacity && text[n]) ++n;
  return CDuiString(std::u16string(text, n).c_str());
}

// The picture of an icon as it stands (a null image for none): its cache key
// changes whenever its pixels do.
QImage PictureOf(HICON icon) { return icon ? kit::ImageOfIcon(icon) : QImage(); }

bool ShowIcon(TrayState& s, UINT_PTR key, TrayIcon& t) {
  const QImage picture = PictureOf(t.icon);
  const QImage image = picture.format() == QImage::Format_ARGB32 || picture.isNull()
                           ? picture
                           : picture.convertToFormat(QImage::Format_ARGB32);
  std::vector<DWORD> argb;
  const int width = image.width(), height = image.height();
  argb.reserve(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const DWORD*>(image.constScanLine(y));
    argb.insert(argb.end(), row, row + width);
  }
  if (!s.Backend().Show(key, argb, width, height, t.tip)) return false;
  t.shownImage = picture.cacheKey();
  return true;
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD dwMessage, NOTIFYICONDATAW* d) {
  if (!d) return FALSE;
  kit::ProcessX11Desktop();  // from now on a tray that starts is announced as "TaskbarCreated"
  TrayState& s = State();
  const UINT_PTR key = KeyOf(d->hWnd, d->uID);
  auto it = s.icons.find(key);
  switch (dwMessage) {
    case NIM_ADD: {
      if (it != s.icons.end() || !s.Backend().IsAvailable()) return FALSE;
      TrayIcon t{++s.added, d->hWnd, d->uID, 0, nullptr, {}};
      if (d->uFlags & NIF_MESSAGE) t.callback = d->uCallbackMessage;
      if (d->uFlags & NIF_ICON) t.icon = d->hIcon;
      if (d->uFlags & NIF_TIP) t.tip = FixedText(d->szTip, 128);
      if (!ShowIcon(s, key, t)) return FALSE;
      s.icons[key] = t;
      break;
    }
    case NIM_MODIFY: {
      if (it == s.icons.end()) return FALSE;
      TrayIcon& t = it->second;
      if (d->uFlags & NIF_MESSAGE) t.callback = d->uCallbackMessage;
      bool changed = false;
      if (d->uFlags & NIF_ICON) {
        t.icon = d->hIcon;
        // Blinking sets the same two pictures over and over: hand over only a new one.
        changed = PictureOf(t.icon).cacheKey() != t.shownImage;
      }
      if (d->uFlags & NIF_TIP) {
        CDuiString tip = FixedText(d->szTip, 128);
        changed = changed || tip != t.tip;
        t.tip = tip;
      }
      if (changed && !ShowIcon(s, key, t)) return FALSE;
      break;
    }
    case NIM_DELETE:
      if (it == s.icons.end()) return FALSE;
      s.Backend().Hide(key);
      s.icons.erase(it);
      return TRUE;
    default:
      return FALSE;
  }
  if (d->uFlags & NIF_INFO) {
    const CDuiString text = FixedText(d->szInfo, 256);
    if (!text.IsEmpty() &&
        !s.Backend().Balloon(key, FixedText(d->szInfoTitle, 64), text, d->dwInfoFlags & 0x0F, d->uTimeout))
      return FALSE;
  }
  return TRUE;
}

HRESULT Shell_NotifyIconGetRect(const NOTIFYICONIDENTIFIER* identifier, RECT* iconLocation) {
  if (!identifier || !iconLocation) return E_INVALIDARG;
  TrayState& s = State();
  const UINT_PTR key = KeyOf(identifier->hWnd, identifier->uID);
  if (!s.icons.count(key)) return E_FAIL;
  *iconLocation = s.Backend().IconRect(key);
  return S_OK;
}

BOOL GetTrayIconRect(RECT* rect) {
  if (!rect) return FALSE;
  TrayState& s = State();
  auto first = std::min_element(s.icons.begin(), s.icons.end(),
                                [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
  if (first == s.icons.end()) return FALSE;
  *rect = s.Backend().IconRect(first->first);
  return TRUE;
}

ITrayBackend* SetTrayBackend(ITrayBackend* backend) {
  ITrayBackend* previous = State().installed;
  State().installed = backend;
  return previous;
}

bool PostTrayMouseMessage(UINT_PTR key, UINT mouseMessage) {
  auto& icons = State().icons;
  auto it = icons.find(key);
  if (it == icons.end()) return false;
  if (it->second.callback == 0) return true;  // an icon without callback message
  return PostMessageW(it->second.hWnd, it->second.callback, it->second.uID, mouseMessage) != FALSE;
}

namespace kit {

bool TrayAvailable() { return State().Backend().IsAvailable(); }

void OnTaskbarCreated() {
  TrayState& s = State();
  // A new tray shows none of the icons of the one before, as after an
  // Explorer restart: forget them so that adding them again succeeds.
  for (auto& [key, icon] : s.icons) s.Backend().Hide(key);
  s.icons.clear();
  static const UINT taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
  for (HWND h : AllWindowHandles()) {
    QWidget* w = WidgetOf(h);
    if (w && w->isWindow()) PostMessageW(h, taskbarCreated, 0, 0);
  }
}

}  // namespace kit
}  // namespace DuiLib
