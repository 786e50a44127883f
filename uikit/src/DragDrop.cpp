/*
 * Carries drags between OLE-style data objects and Qt's drag and drop. Going out, DoDragDrop
 * converts the data object to MIME data and runs a QDrag, or calls a runner if one is set. Coming
 * in, an event filter installed by AcceptDropsOn finds the rich edit under the pointer and passes
 * it the data, keys and allowed effects; the effect it returns decides whether the event is
 * accepted. While DoDragDrop runs, g_activeDrag lets drops inside the process use the original
 * object without conversion.
 */
#include "uikit/DragDrop.h"

#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>
#include <cstring>
#include <vector>

#include "DropTarget.h"
#include "KitInternal.h"
#include "WindowHost.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RichEditUI.h"

namespace DuiLib {

namespace {

DragRunner& Runner() {
  static DragRunner runner;
  return runner;
}
// The data object of the drag this process runs now; drops inside the
// process get it as it is.
IDataObject* g_activeDrag = nullptr;

HGLOBAL BlockOf(const QByteArray& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(bytes.size()));
  if (h) std::memcpy(h, bytes.constData(), static_cast<size_t>(bytes.size()));
  return h;
}

// Reference-counted store of formats and their memory blocks. It starts with one reference, which
// belongs to the caller of CreateDataObject, and its private destructor leaves Release as the way
// to free it.
class DataObject : public IDataObject {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = (riid == IID_IUnknown || riid == IID_IDataObject) ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The count is kept in a local because m_refs may not be read after delete this.
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetData(FORMATETC* f, STGMEDIUM* m) override {
    if (!f || !m) return E_INVALIDARG;
    for (auto& [format, medium] : m_items) {
      // tymed is a bit mask, so one common bit is enough. Aspect and index aren't compared.
      if (format.cfFormat != f->cfFormat || !(format.tymed & f->tymed) || medium.tymed != TYMED_HGLOBAL) continue;
      m->tymed = TYMED_HGLOBAL;
      // The caller gets its own copy to release, so the stored block stays valid for further
      // requests.
      m->hGlobal = static_cast<HGLOBAL>(OleDuplicateData(medium.hGlobal, format.cfFormat, 0));
      m->pUnkForRelease = nullptr;
      return m->hGlobal ? S_OK : E_OUTOFMEMORY;
    }
    return DV_E_FORMATETC;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* f) override {
    if (!f) return E_INVALIDARG;
    for (auto& [format, medium] : m_items)
      if (format.cfFormat == f->cfFormat && (format.tymed & f->tymed)) return S_OK;
    return DV_E_FORMATETC;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT SetData(FORMATETC* f, STGMEDIUM* m, BOOL release) override {
    if (!f || !m || m->tymed != TYMED_HGLOBAL) return E_INVALIDARG;
    STGMEDIUM copy = *m;
    // With release set, the object takes over the caller's block, which the caller must no longer
    // free; otherwise it stores a duplicate. The destructor releases both kinds.
    if (!release) copy.hGlobal = static_cast<HGLOBAL>(OleDuplicateData(m->hGlobal, f->cfFormat, 0));
    copy.pUnkForRelease = nullptr;
    m_items.emplace_back(*f, copy);
    return S_OK;
  }
  HRESULT EnumFormatEtc(DWORD dir, IEnumFORMATETC** pp) override {
    if (dir != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> formats;
    for (auto& [format, medium] : m_items) formats.push_back(format);
    return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(), pp);
  }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  virtual ~DataObject() {
    for (auto& [format, medium] : m_items) ReleaseStgMedium(&medium);
  }
  ULONG m_refs = 1;
  std::vector<std::pair<FORMATETC, STGMEDIUM>> m_items;
};

// Name a format travels under outside the process.
QString MimeOf(UINT format) {
  if (format == CF_UNICODETEXT) return QStringLiteral("text/plain");
  WCHAR name[256];
  int n = GetClipboardFormatNameW(format, name, 256);
  return n > 0 ? QString::fromUtf16(name, n) : QString();
}

std::vector<UINT> OfferedFormats() {
  // Of the predefined formats only Unicode text is offered outside the process; the rest are
  // registered ones.
  std::vector<UINT> formats{CF_UNICODETEXT};
  for (UINT f : platform::RegisteredClipboardFormats()) formats.push_back(f);
  return formats;
}

QMimeData* ToMime(IDataObject* data) {
  auto* mime = new QMimeData;
  for (UINT format : OfferedFormats()) {
    FORMATETC f{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    if (data->QueryGetData(&f) != S_OK || data->GetData(&f, &m) != S_OK) continue;
    // QByteArray copies the block, so it can be unlocked and released before the bytes are used.
    QByteArray bytes(static_cast<const char*>(GlobalLock(m.hGlobal)), static_cast<qsizetype>(GlobalSize(m.hGlobal)));
    GlobalUnlock(m.hGlobal);
    ReleaseStgMedium(&m);
    if (format == CF_UNICODETEXT) {
      QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
      // A block can be longer than its text, so the string ends at the first NUL: "hi" in 6 bytes
      // gives 3 units, the NUL is at index 2 and left(2) remains. Without a NUL the whole block is
      // text.
      mime->setText(text.left(text.indexOf(QChar(0)) < 0 ? text.size() : text.indexOf(QChar(0))));
    } else {
      mime->setData(MimeOf(format), bytes);
    }
  }
  return mime;
}

DWORD EffectOf(Qt::DropAction a) {
  switch (a) {
    case Qt::CopyAction: return DROPEFFECT_COPY;
    case Qt::MoveAction: return DROPEFFECT_MOVE;
    case Qt::LinkAction: return DROPEFFECT_LINK;
    default: return DROPEFFECT_NONE;
  }
}
Qt::DropActions ActionsOf(DWORD effects) {
  Qt::DropActions a;
  if (effects & DROPEFFECT_COPY) a |= Qt::CopyAction;
  if (effects & DROPEFFECT_MOVE) a |= Qt::MoveAction;
  if (effects & DROPEFFECT_LINK) a |= Qt::LinkAction;
  return a;
}
Qt::DropAction ActionOf(DWORD effect) {
  // Qt takes a single action here, so the order of the tests decides when several bits are set:
  // COPY with MOVE gives MoveAction.
  if (effect & DROPEFFECT_MOVE) return Qt::MoveAction;
  if (effect & DROPEFFECT_COPY) return Qt::CopyAction;
  if (effect & DROPEFFECT_LINK) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

// Sends a drop on a window to the rich edit under the point.
class DropFilter : public QObject {
 public:
  DropFilter(HWND hWnd, QObject* owner) : QObject(owner), m_hWnd(hWnd) {}
  bool eventFilter(QObject*, QEvent* e) override {
    const auto type = e->type();
    // Qt's drag enter and move events derive from QDropEvent, which makes the cast below valid for
    // all three types.
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* de = static_cast<QDropEvent*>(e);
    CPaintManagerUI* pm = CPaintManagerUI::FromWindow(m_hWnd);
    const QPoint p = de->position().toPoint();
    CControlUI* c = pm ? pm->FindControl(POINT{p.x(), p.y()}) : nullptr;
    while (c && !c->GetInterface(u"RichEdit")) c = c->GetParent();
    auto* edit = c ? static_cast<CRichEditUI*>(c->GetInterface(u"RichEdit")) : nullptr;
    // Away from a rich edit the event is refused but still consumed, so the widget's own handlers
    // don't see it.
    if (!edit) {
      de->ignore();
      return true;
    }
    IDataObject* data = g_activeDrag ? g_activeDrag : kit::CreateMimeDataObject(de->mimeData());
    // CreateMimeDataObject returns a new reference, while the active drag is only borrowed; this
    // evens them out for the single Release below.
    if (g_activeDrag) data->AddRef();
    DWORD keys = 0;
    if (de->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
    if (de->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
    if (de->modifiers() & Qt::AltModifier) keys |= MK_ALT;
    if (de->buttons() & Qt::LeftButton) keys |= MK_LBUTTON;
    DWORD allowed = 0;
    if (de->possibleActions() & Qt::CopyAction) allowed |= DROPEFFECT_COPY;
    if (de->possibleActions() & Qt::MoveAction) allowed |= DROPEFFECT_MOVE;
    if (de->possibleActions() & Qt::LinkAction) allowed |= DROPEFFECT_LINK;
    const POINT pt{p.x(), p.y()};
    DWORD effect = type == QEvent::Drop ? edit->DropAt(data, pt, keys, allowed) : edit->DragOverAt(data, pt, keys, allowed);
    data->Release();
    if (effect) {
      de->setDropAction(ActionOf(effect));
      de->accept();
    } else {
      de->ignore();
    }
    return true;
  }

 private:
  HWND m_hWnd;
};

}  // namespace

namespace kit {


IDataObject* CreateMimeDataObject(const QMimeData* mime) {
  IDataObject* data = CreateDataObject();
  if (!mime) return data;
  for (const QString& type : mime->formats()) {
    QByteArray bytes;
    UINT format = 0;
    if (type == QLatin1String("text/plain")) {
      const QString text = mime->text();
      // The terminator is included, as CF_UNICODETEXT expects: "hi" takes (2 + 1) * 2 = 6 bytes.
      bytes = QByteArray(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
      format = CF_UNICODETEXT;
    } else if (!type.contains(QLatin1Char('/'))) {
      bytes = mime->data(type);
      // A type without a slash is taken as a clipboard format name, the counterpart of what MimeOf
      // gives. Others, such as text/html, leave format at 0 and are skipped.
      format = RegisterClipboardFormatW(reinterpret_cast<const WCHAR*>(type.utf16()));
    }
    if (!format) continue;
    FORMATETC f{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = BlockOf(bytes);
    // TRUE hands the block to the data object, so it must not be freed here.
    data->SetData(&f, &m, TRUE);
  }
  return data;
}

void AcceptDropsOn(HWND hWnd) {
  QWidget* w = WidgetOf(hWnd);
  // The property marks the widget, so repeated calls don't stack a second filter.
  if (!w || w->property("kitDropFilter").toBool()) return;
  w->setProperty("kitDropFilter", true);
  w->setAcceptDrops(true);
  // Owned by the widget: a window's drops need it as long, and it goes with it.
  w->installEventFilter(new DropFilter(hWnd, w));
}

}  // namespace kit

IDataObject* CreateDataObject() { return new DataObject; }

void SetDragRunnerForTesting(DragRunner runner) { Runner() = std::move(runner); }

DWORD DoDragDrop(IDataObject* pDataObj, DWORD dwOKEffects) {
  if (!pDataObj) return DROPEFFECT_NONE;
  // Saved and put back rather than cleared, so a nested drag leaves the outer one's object in
  // place.
  IDataObject* previous = g_activeDrag;
  g_activeDrag = pDataObj;
  DWORD effect = DROPEFFECT_NONE;
  if (Runner()) {
    effect = Runner()(pDataObj, dwOKEffects);
  } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    auto* drag = new QDrag(QGuiApplication::instance());
    drag->setMimeData(ToMime(pDataObj));
    // exec returns only when the drag has ended. No reference is added, so the caller must keep
    // pDataObj alive until then.
    effect = EffectOf(drag->exec(ActionsOf(dwOKEffects), Qt::CopyAction));
    drag->deleteLater();
  }
  g_activeDrag = previous;
  // Drops effects the caller didn't allow: with only COPY allowed, a result of MOVE becomes
  // DROPEFFECT_NONE.
  return effect & dwOKEffects;
}

}  // namespace DuiLib
