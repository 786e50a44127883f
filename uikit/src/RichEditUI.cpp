/*
 * Implements a rich edit control over a Qt text document and answers the Windows rich edit
 * messages and the COM interfaces for embedded objects and text ranges. Window messages enter
 * through MessageHandler, which sorts them by focus and mouse position and passes them to
 * TxSendMessage; that edits the text core and then calls Impl::Notify. The document's
 * contentsChange signal records what an edit did in flags of Impl, and Notify turns those flags
 * into notifications to the window. Painting, hit tests and line questions bring the layout up to
 * date through Relayout first. Line numbers and object positions are cached, and the caches are
 * bypassed while the text is frozen, because Qt holds back its change signals until the edit block
 * ends.
 */
#include "uikit/RichEditUI.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextObjectInterface>
#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include "DropTarget.h"
#include "KitInternal.h"
#include "Screens.h"
#include "TextCore.h"
#include "WinMsg.h"
#include "WindowHost.h"
#include "platform/Clipboard.h"
#include "uikit/DragDrop.h"
#include "uikit/Imm.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/WinGdi.h"
#include "uikit/WinUser.h"

namespace DuiLib {

namespace {

// The object type under which Impl registers itself with the document layout. A character whose
// format carries it is measured by intrinsicSize and painted by drawObject.
constexpr int kObjectType = QTextFormat::UserObject + 1;
// Ties an object character to its OleRecord: the value is the key into Impl::objects. As the id
// travels in the character format, an undo that restores the character restores the link to the
// record too.
constexpr int kObjectIdProp = QTextFormat::UserProperty + 1;
// Width and height are kept in pixels in the character format, so that the layout can read them
// without calling the object. They are converted from HIMETRIC on insertion and back in GetObject.
constexpr int kObjectWidthProp = QTextFormat::UserProperty + 2;
constexpr int kObjectHeightProp = QTextFormat::UserProperty + 3;
// Marks a character as part of a link. SetLink writes it, and the WM_LBUTTONUP case reads it to
// find how far the clicked link reaches.
constexpr int kLinkProp = QTextFormat::UserProperty + 4;
// Stands in the text for one embedded object, so an object takes up exactly one position. Copy and
// StartDrag strip it from the plain text they hand out.
constexpr char16_t kObjectChar = u'\uFFFC';
constexpr DWORD kOleCloseNoSave = 1;
// One HIMETRIC unit is a hundredth of a millimetre, which makes 2540 of them to the inch.
constexpr int kHimetricPerInch = 2540;
constexpr int kScreenDpi = 96;
// A rich edit control's tabs stop every half inch (720 twips) unless told otherwise.
constexpr int kDefaultTabPixels = kScreenDpi / 2;

// Rounds to the nearest pixel for sizes that are not negative, by adding half the divisor before
// dividing: 1000 gives (96000 + 1270) / 2540 = 38. The product is taken in long long so that a
// large extent cannot overflow a 32-bit LONG.
int HimetricToPixels(LONG v) { return static_cast<int>((static_cast<long long>(v) * kScreenDpi + kHimetricPerInch / 2) / kHimetricPerInch); }

bool KeyDown(Qt::KeyboardModifier m) { return QGuiApplication::keyboardModifiers() & m; }

// One embedded object: the control holds one reference to each interface.
struct OleRecord {
  // The three pointers are plain ones: copying a record does not add a reference. InsertObject
  // takes the references and Drop gives them back, so a record must pass through Drop exactly
  // once.
  IOleObject* object = nullptr;
  IStorage* storage = nullptr;
  IOleClientSite* site = nullptr;
  DWORD user = 0;
  DWORD flags = 0;
  DWORD aspect = DVASPECT_CONTENT;
  CLSID clsid{};
};

}  // namespace

// Holds the control's state and serves as the Qt handler for embedded objects. The layout calls
// intrinsicSize and drawObject on it, the document's signals reach it as a QObject, and object
// code talks to it through its OleFace and Site members, which live as long as it does.
struct CRichEditUI::Impl : public QObject, public QTextObjectInterface {
  // Not a moc'ed class: the interface cast the layout makes is answered here.
  void* qt_metacast(const char* name) override {
    // registerHandler looks for the interface with qobject_cast, which ends here with the
    // interface's id string. Without this answer the layout would not accept the handler, and
    // object characters would have no size and no picture. The static_cast matters, as the
    // interface is a second base at another address than the QObject.
    if (name && std::strcmp(name, "org.qt-project.Qt.QTextObjectInterface") == 0)
      return static_cast<QTextObjectInterface*>(this);
    return QObject::qt_metacast(name);
  }

  QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& f) override {
    return QSizeF(f.intProperty(kObjectWidthProp), f.intProperty(kObjectHeightProp));
  }

  // Looks up the record by the id in the format, asks the object for its IViewObject2 and lets
  // that draw into the rectangle. An id without a record, or an object without the view interface,
  // leaves the space blank.
  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& f) override {
    auto it = objects.find(f.intProperty(kObjectIdProp));
    if (it == objects.end() || !it->second.object) return;
    IViewObject2* view = nullptr;
    if (FAILED(it->second.object->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&view))) || !view) return;
    // Lends the current painter to the object as an HDC; it lives on the stack, so the object may
    // use the handle during Draw and not afterwards.
    kit::PaintDC dc{painter, owner->GetManager()};
    // The object draws in the window's coordinates, as the rich edit hands them out.
    const QPointF o = painter->transform().map(QPointF(0, 0));
    // DoPaint has moved the painter by the text corner and the scroll position. That shift is
    // taken off the painter and added to the rectangle instead: with an origin mapped to (10,
    // -40), a rectangle at (5, 100) becomes (15, 60).
    painter->save();
    painter->resetTransform();
    const QRect r = rect.translated(o).toRect();
    RECTL bounds{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, kit::ToHDC(&dc), &bounds, nullptr, nullptr, 0);
    painter->restore();
    view->Release();
  }

  // The control's face to object code: IRichEditOle and ITextDocument.
  class OleFace : public IRichEditOle, public ITextDocument {
   public:
    explicit OleFace(Impl* d) : m_d(d) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      *ppv = nullptr;
      // IUnknown goes to the IRichEditOle base, since a COM object must give the same IUnknown
      // pointer whichever of its interfaces is asked. The two bases have different addresses, so
      // the casts may not be left out.
      if (riid == IID_IUnknown || riid == IID_IRichEditOle) *ppv = static_cast<IRichEditOle*>(this);
      else if (riid == IID_ITextDocument) *ppv = static_cast<ITextDocument*>(this);
      else return E_NOINTERFACE;
      return S_OK;
    }
    // Lives with the control: counting is only for the callers' balance.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // Hands out the one Site of the control, the same for every object, and not a new one for each
    // call.
    HRESULT GetClientSite(IOleClientSite** pp) override {
      if (!pp) return E_INVALIDARG;
      *pp = &m_d->site;
      return S_OK;
    }
    // Counts over the cached positions, because callers ask for the count and then walk the
    // objects by index with GetObject.
    LONG GetObjectCount() override { return static_cast<LONG>(m_d->KnownObjectPositions().size()); }
    LONG GetLinkCount() override { return 0; }
    HRESULT GetObject(LONG iob, REOBJECT* re, DWORD flags) override { return m_d->GetObject(iob, re, flags); }
    HRESULT InsertObject(REOBJECT* re) override { return m_d->InsertObject(re); }
    HRESULT Range(LONG cpActive, LONG cpAnchor, ITextRange** pp) override;
    HRESULT Freeze(LONG* pCount) override;
    HRESULT Unfreeze(LONG* pCount) override;
    bool IsFrozen() const { return m_frozen > 0; }

   private:
    Impl* m_d;
    // Depth of nested Freeze calls. The edit block is opened on the step from 0 to 1 and closed on
    // the step back to 0.
    int m_frozen = 0;
    // Text length when the freeze began; Unfreeze compares it with the length at the end to tell
    // written text from mere formatting.
    int m_lengthAtFreeze = 0;
    QTextCursor m_freeze;  // holds the edit block while frozen
  };

  // The client site given to embedded objects. It is a member of Impl, so its reference counts are
  // constant and it ends with the control, not with the last Release. Saving and showing are
  // accepted without doing anything, while monikers, containers and new layouts are refused.
  class Site : public IOleClientSite {
   public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      *ppv = (riid == IID_IUnknown || riid == IID_IOleClientSite) ? this : nullptr;
      return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT SaveObject() override { return S_OK; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker** pp) override {
      if (pp) *pp = nullptr;
      return E_NOTIMPL;
    }
    HRESULT GetContainer(IOleContainer** pp) override {
      if (pp) *pp = nullptr;
      return E_NOINTERFACE;
    }
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }
  };

  explicit Impl(CRichEditUI* o) : owner(o), face(this) {
    // Sets up a document that the core hands over. The object handler, the options and the signal
    // connections belong to that one document, so another document has to be given them again, and
    // what was cached about the former text is dropped first.
    core.OnDocumentBuilt([this](QTextDocument& doc) {
      ForgetLines(0);
      objectsKnown = false;
      doc.documentLayout()->registerHandler(kObjectType, this);
      // With no margin the document's origin falls on the corner of TextRect. PointOf, HitTest and
      // DoPaint convert between window and document by that corner and scrollPos alone.
      doc.setDocumentMargin(0);
      QTextOption tabs = doc.defaultTextOption();
      tabs.setTabStopDistance(kDefaultTabPixels);
      // Paragraphs run left to right unless told otherwise, as in a rich
      // edit. Left to be found from the text, the direction is read again
      // from the text's fragments for every paragraph each layout passes.
      tabs.setTextDirection(Qt::LeftToRight);
      doc.setDefaultTextOption(tabs);
      // A new layout moves line numbers: after an edit, those of the blocks
      // from the edit on; otherwise (a width, a font) all of them.
      auto laidOut = [this] {
        // After an edit the lines from the edited block on are already marked, and the layout
        // signals that the edit itself raises must not widen that to the whole text.
        if (!editedSinceCount) ForgetLines(0);
      };
      QObject::connect(doc.documentLayout(), &QAbstractTextDocumentLayout::update, this, laidOut);
      QObject::connect(doc.documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, laidOut);
      // The arguments are the position, the characters taken away and those put in. Inside an edit
      // block Qt holds this signal until the outermost block ends, so the formatting flag has to
      // be right at that moment and not when the change was made.
      QObject::connect(&doc, &QTextDocument::contentsChange, this, [this](int pos, int removed, int added) {
        // An edit can alter the line count of its own block and shifts the numbers of those after
        // it; the blocks before it keep theirs.
        ForgetLines(core.Doc().findBlock(pos).blockNumber());
        editedSinceCount = true;
        FollowObjects(pos, removed, added);
        // A format change reports its range as removed and added again: it
        // takes no object away, and must not make the next edit walk the text.
        if (removed > 0 && !(formatting && removed == added)) charsRemoved = true;
        // Changes of format stop here: they do not mark the text as modified, raise no EN_CHANGE
        // and leave the edit mark alone.
        if (formatting || (removed == 0 && added == 0)) return;
        modified = true;
        textChanged = true;
        // Keeps the lowest position changed since the mark was reset: edits at 30, 12 and 50 leave
        // 12. A value of -1 means that there was none.
        if (editMark < 0 || pos < editMark) editMark = pos;
      });
    });
  }

  ~Impl() override {
    // Closes and releases what is still embedded, including objects whose characters are gone but
    // were kept for undo. The OLE callback is not told here.
    for (auto& [id, rec] : objects) Drop(rec);
  }

  // Positions of object characters in text order, with their object ids.
  std::vector<std::pair<int, int>> ObjectPositions() const {
    std::vector<std::pair<int, int>> out;
    ObjectPositionsIn(0, &out);
    return out;
  }
  // Appends those at `from` and after.
  void ObjectPositionsIn(int from, std::vector<std::pair<int, int>>* out) const {
    // Starts at the block that holds the position, so a scan from near the end reads a few blocks
    // and not the whole text. A position past the last block gives an invalid block and adds
    // nothing.
    QTextBlock b = core.Doc().findBlock(from);
    for (; b.isValid(); b = b.next()) {
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        QTextFragment f = it.fragment();
        // The first block can have fragments that end before the start position; they are passed
        // over, as are those with ordinary text.
        if (f.position() + f.length() <= from || f.charFormat().objectType() != kObjectType) continue;
        const QString t = f.text();
        for (int i = 0; i < t.size(); ++i)
          if (t[i] == QChar(kObjectChar) && f.position() + i >= from)
            out->emplace_back(f.position() + i, f.charFormat().intProperty(kObjectIdProp));
      }
    }
  }

  // Keeps the known positions over a change that leaves every known object
  // where it was (text written at the end, formats): a long history then
  // is not read again for each message written under it.
  void FollowObjects(int pos, int removed, int added) {
    // An unread cache has nothing to follow. A format change of equal length moves no characters,
    // so the known positions stay right.
    if (!objectsKnown || (formatting && removed == added)) return;
    // An object at or after the change may have moved or gone, so the list is read anew when next
    // asked for. With the last object at 40, an edit at 100 keeps the list, while one at 20
    // discards it.
    if (!knownObjects.empty() && knownObjects.back().first >= pos) {
      objectsKnown = false;
      return;
    }
    // The known objects lie before the change, so the ones found from there on are new and later
    // in the text; appending them keeps the list in text order.
    if (added > 0) ObjectPositionsIn(pos, &knownObjects);
  }

  // ObjectPositions() for the object interface, kept until the next change:
  // callers walk every object by index, and each walk reads the whole text.
  const std::vector<std::pair<int, int>>& KnownObjectPositions() {
    // While frozen no contentsChange arrives to discard the cache, so the text is read on each
    // call. A separate list is used, which leaves the cached one as it was before the freeze.
    if (face.IsFrozen()) {
      frozenObjects = ObjectPositions();
      return frozenObjects;
    }
    if (!objectsKnown) {
      knownObjects = ObjectPositions();
      objectsKnown = true;
    }
    return knownObjects;
  }

  // Finds the object by index, by the character position given in re->cp, or by the selection,
  // then fills in the structure. Interface pointers are filled in as the flags ask, and the caller
  // must release those it gets.
  HRESULT GetObject(LONG iob, REOBJECT* re, DWORD flags) {
    if (!re) return E_INVALIDARG;
    const auto& list = KnownObjectPositions();
    int index = -1;
    if (iob == static_cast<LONG>(REO_IOB_USE_CP)) {
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i].first == re->cp) index = static_cast<int>(i);
    } else if (iob == static_cast<LONG>(REO_IOB_SELECTION)) {
      // The selection counts as an object when it covers exactly that one character, so a
      // selection of an object plus some text finds nothing.
      long s, e;
      core.GetSel(s, e);
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i].first == s && e == s + 1) index = static_cast<int>(i);
    } else if (iob >= 0 && iob < static_cast<LONG>(list.size())) {
      index = static_cast<int>(iob);
    }
    // Still -1 when the index was out of range or when no object stands at the position or in the
    // selection.
    if (index < 0) return E_INVALIDARG;
    const OleRecord& rec = objects[list[index].second];
    re->cp = list[index].first;
    re->clsid = rec.clsid;
    re->dwUser = rec.user;
    re->dwFlags = rec.flags;
    re->dvaspect = rec.aspect;
    QTextCursor c(&core.Doc());
    // A text cursor reports the format of the character before it, so the cursor is set one past
    // the object to read the object's own format.
    c.setPosition(re->cp + 1);
    const QTextCharFormat f = c.charFormat();
    // The size comes from the pixel values and may differ a little from the one inserted: 1000
    // HIMETRIC became 38 pixels, and 38 * 2540 / 96 gives 1005.
    re->sizel = SIZEL{f.intProperty(kObjectWidthProp) * kHimetricPerInch / kScreenDpi,
                      f.intProperty(kObjectHeightProp) * kHimetricPerInch / kScreenDpi};
    re->poleobj = (flags & REO_GETOBJ_POLEOBJ) ? rec.object : nullptr;
    re->pstg = (flags & REO_GETOBJ_PSTG) ? rec.storage : nullptr;
    re->polesite = (flags & REO_GETOBJ_POLESITE) ? rec.site : nullptr;
    // The record keeps its own reference, so the caller gets another one for each pointer that is
    // set.
    if (re->poleobj) re->poleobj->AddRef();
    if (re->pstg) re->pstg->AddRef();
    if (re->polesite) re->polesite->AddRef();
    return S_OK;
  }

  // Puts an object into the text as one character whose format carries its id and size. The
  // callback may refuse first, before references are taken or the text is touched. The record is
  // stored before the character goes in, because the layout may ask for the object as soon as the
  // text changes.
  HRESULT InsertObject(REOBJECT* re) {
    if (!re || !re->poleobj) return E_INVALIDARG;
    if (readOnly && !allowProgrammatic) return E_FAIL;
    long s, e;
    core.GetSel(s, e);
    const LONG cp = re->cp == static_cast<LONG>(REO_CP_SELECTION) ? s : re->cp;
    if (callback) {
      CLSID clsid = re->clsid;
      if (FAILED(callback->QueryInsertObject(&clsid, re->pstg, cp))) return E_FAIL;
    }
    // A size of zero both ways means that the caller gave none, so the object is asked for its own
    // extent. An aspect of zero is read as DVASPECT_CONTENT.
    SIZEL size = re->sizel;
    if (size.cx == 0 && size.cy == 0) re->poleobj->GetExtent(re->dvaspect ? re->dvaspect : static_cast<DWORD>(DVASPECT_CONTENT), &size);
    OleRecord rec;
    rec.object = re->poleobj;
    rec.object->AddRef();
    rec.storage = re->pstg;
    if (rec.storage) rec.storage->AddRef();
    rec.site = re->polesite;
    if (rec.site) rec.site->AddRef();
    rec.user = re->dwUser;
    rec.flags = re->dwFlags;
    rec.aspect = re->dvaspect;
    rec.clsid = re->clsid;
    // Ids start at 1 and are not used again, so a character brought back by undo cannot point to a
    // later object.
    const int id = ++lastObjectId;
    objects[id] = rec;
    // An explicit position inserts there and leaves the selected text alone. With REO_CP_SELECTION
    // the selection stays, and inserting the character replaces it.
    if (re->cp != static_cast<LONG>(REO_CP_SELECTION)) core.SetSel(cp, cp);
    QTextCharFormat f;
    f.setObjectType(kObjectType);
    f.setProperty(kObjectIdProp, id);
    f.setProperty(kObjectWidthProp, HimetricToPixels(size.cx));
    f.setProperty(kObjectHeightProp, HimetricToPixels(size.cy));
    f.setVerticalAlignment((re->dwFlags & REO_BELOWBASELINE) ? QTextCharFormat::AlignBottom : QTextCharFormat::AlignBaseline);
    core.Cursor().insertText(QString(QChar(kObjectChar)), f);
    // Text typed after the object must not take the object's format.
    core.Cursor().setCharFormat(QTextCharFormat());
    // Writing over a selection may have taken away other objects.
    ReleaseGone();
    return S_OK;
  }

  // Frees the objects whose characters are gone and cannot come back by undo.
  void ReleaseGone() {
    // Only a removal can take an object character away: typing need not
    // walk the document.
    if (!charsRemoved || objects.empty()) return;
    // As long as there is a step to undo or redo, a removed object could come back, so it is kept.
    // The charsRemoved flag is left set here, so that a later call looks again once the history is
    // empty.
    if (core.Doc().isUndoAvailable() || core.Doc().isRedoAvailable()) return;
    charsRemoved = false;
    // Collects the ids still in the text and drops the records of the others: with records 1, 2
    // and 3 and characters for 1 and 3, record 2 goes.
    std::map<int, bool> present;
    for (auto& [pos, id] : ObjectPositions()) present[id] = true;
    for (auto it = objects.begin(); it != objects.end();) {
      if (present.count(it->first)) {
        ++it;
        continue;
      }
      // The record is copied and taken out of the map before outside code runs, so a callback that
      // asks about objects does not find one that is on its way out. DeleteObject comes before
      // Drop because the pointer it is given must still be alive.
      OleRecord rec = it->second;
      it = objects.erase(it);
      if (callback) callback->DeleteObject(rec.object);
      Drop(rec);
    }
  }

  // Gives back the references of one record. The object is closed before its release, and the
  // storage and site it may use go after it. Clearing the record at the end makes a second call do
  // nothing.
  static void Drop(OleRecord& rec) {
    if (rec.object) {
      rec.object->Close(kOleCloseNoSave);
      rec.object->Release();
    }
    if (rec.storage) rec.storage->Release();
    if (rec.site) rec.site->Release();
    rec = OleRecord{};
  }

  // The area for the text in window coordinates: the control's rectangle less the inset, the text
  // padding and, if enabled, the scroll bar. If these take more than there is, the area shrinks to
  // zero size and does not turn inside out.
  RECT TextRect() const {
    RECT rc = owner->GetPos();
    RECT inset = owner->GetInset();
    rc.left += inset.left + textPadding.left;
    rc.top += inset.top + textPadding.top;
    rc.right -= inset.right + textPadding.right;
    rc.bottom -= inset.bottom + textPadding.bottom;
    if (owner->IsVScrollBarEnabled()) rc.right -= scrollBarWidth;
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    return rc;
  }

  // Brings font, width and wrap mode of the document in line with the control, then works out the
  // scroll range. Methods that depend on line positions call it first, so setters need not lay out
  // the text themselves. A change made here also makes the cached line numbers invalid.
  void Relayout() {
    RECT rc = TextRect();
    // Each of these setters lays out the whole document again, even with an unchanged value:
    // set only what changed, so keeping the caret in view stays cheap on long texts.
    const QFont docFont = kit::QFontOf(kit::FontFor(owner->GetManager(), font));
    if (core.Doc().defaultFont() != docFont) {
      core.Doc().setDefaultFont(docFont);
      ForgetLines(0);
    }
    // A width of -1 tells Qt not to break lines by width. With wrapping on, the width is at least
    // 1, so an area squeezed to nothing is not taken for unlimited.
    const qreal width = wordWrap ? std::max(1L, static_cast<long>(rc.right - rc.left)) : -1;
    if (core.Doc().textWidth() != width) {
      core.Doc().setTextWidth(width);
      ForgetLines(0);
    }
    // Starts from the present option, so the tab stops and the text direction set when the
    // document was built survive a change of the wrap mode.
    QTextOption opt = core.Doc().defaultTextOption();
    const QTextOption::WrapMode wrap = !wordWrap ? QTextOption::NoWrap
                                       : wordBreak ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                   : QTextOption::WrapAnywhere;
    if (opt.wrapMode() != wrap) {
      opt.setWrapMode(wrap);
      core.Doc().setDefaultTextOption(opt);
      ForgetLines(0);
    }
    const int height = static_cast<int>(std::ceil(core.Doc().size().height()));
    // What does not fit can be scrolled: a text 500 high in an area of 200 gives a range of 300,
    // and a position of 350 left from a longer text is pulled back to 300. A text that fits gives
    // a range of 0.
    scrollRange = std::max(0, height - static_cast<int>(rc.bottom - rc.top));
    scrollPos = std::clamp(scrollPos, 0, scrollRange);
  }

  // The first visual line of each block, and the line count after the last.
  // Finding a line by walking every block made per-line questions on a long
  // history cost the whole document each.
  // While frozen, edits tell nobody until the thaw: nothing is kept then.
  const std::vector<int>& FirstLines() {
    // The layout comes first, since Relayout may itself find the counted lines out of date. For
    // three blocks of 1, 3 and 2 lines the result is 0, 1, 4, 6. The reference stays good until
    // the next call that counts.
    Relayout();
    if (face.IsFrozen()) {
      CountLines(&frozenLines);
      return frozenLines;
    }
    if (linesFrom != kAllLinesKnown) CountLinesFrom(linesFrom);
    linesFrom = kAllLinesKnown;
    // With the edit accounted for, a later layout signal without an edit again means that line
    // counts anywhere may have changed.
    editedSinceCount = false;
    return firstLines;
  }
  // The line counts of blocks from `block` on may have changed (0: all).
  void ForgetLines(int block) { linesFrom = std::min(linesFrom, std::max(block, 0)); }
  // Counts again the lines of blocks from `from` on; an edit at the end of
  // a long history then costs its own blocks, not the whole text.
  void CountLinesFrom(int from) {
    // With nothing counted yet the work starts at the first block.
    if (firstLines.empty()) from = 0;
    from = std::min(from, static_cast<int>(firstLines.size()) - 1);
    int n = 0;
    if (from > 0) {
      n = firstLines[static_cast<size_t>(from)];  // the lines before block `from`: unchanged
      firstLines.resize(static_cast<size_t>(from));
    } else {
      from = 0;
      firstLines.clear();
    }
    const QTextDocument& doc = core.Doc();
    for (QTextBlock b = doc.findBlockByNumber(from); b.isValid(); b = b.next()) {
      firstLines.push_back(n);
      // A block counts as one line even if the layout holds none for it. So the entries rise from
      // block to block, and FindLine can tell the blocks apart.
      n += std::max(1, b.layout()->lineCount());
    }
    firstLines.push_back(n);
  }
  // The same count over the whole text into a given list, used while frozen so that firstLines and
  // its mark stay untouched.
  void CountLines(std::vector<int>* out) const {
    const QTextDocument& doc = core.Doc();
    out->clear();
    out->reserve(static_cast<size_t>(doc.blockCount()) + 1);
    int n = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
      out->push_back(n);
      n += std::max(1, b.layout()->lineCount());
    }
    out->push_back(n);
  }

  // Block and line of a visual line number.
  bool FindLine(int nLine, QTextBlock* block, QTextLine* line) {
    const std::vector<int>& first = FirstLines();
    // The total is one more than the last line number. Callers replace a negative number before
    // they come here.
    if (nLine >= first.back()) return false;
    const auto after = std::upper_bound(first.begin(), first.end() - 1, nLine);
    const int number = after == first.begin() ? 0 : static_cast<int>(after - first.begin()) - 1;
    *block = core.Doc().findBlockByNumber(number);
    // The block is found but its line may still be invalid if the layout has none; LineIndex and
    // LineLength check for that.
    if (!block->isValid()) return false;
    *line = block->layout()->lineAt(nLine - first[static_cast<size_t>(number)]);
    return true;
  }

  // Window point of a text position: top of its line, with line metrics.
  bool PointOf(int pos, QPointF* top, qreal* ascent, qreal* height) const {
    // The method is const for its callers, yet the layout has to be current before a position
    // means a point.
    const_cast<Impl*>(this)->Relayout();
    QTextBlock b = core.Doc().findBlock(pos);
    // A position past the text is answered from the last block, which puts it at the text's end.
    if (!b.isValid()) b = core.Doc().lastBlock();
    QTextLayout* layout = b.layout();
    if (!layout) return false;
    // The block's length includes its separator, so the last valid place for the caret is one
    // less, at the end of the visible text.
    const int inBlock = std::clamp(pos - b.position(), 0, std::max(0, b.length() - 1));
    QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid()) line = layout->lineAt(0);
    if (!line.isValid()) return false;
    const QRectF br = core.Doc().documentLayout()->blockBoundingRect(b);
    RECT rc = TextRect();
    *top = QPointF(rc.left + br.left() + line.cursorToX(inBlock), rc.top + br.top() + line.y() - scrollPos);
    if (ascent) *ascent = line.ascent();
    if (height) *height = line.height();
    return true;
  }

  // The reverse of PointOf: takes off the text corner, adds the scroll position and asks the
  // layout for the nearest text position. A miss counts as the end of the text, and the result
  // does not pass the length known to the core.
  int HitTest(POINT pt) const {
    const_cast<Impl*>(this)->Relayout();
    RECT rc = TextRect();
    QPointF p(pt.x - rc.left, pt.y - rc.top + scrollPos);
    int hit = core.Doc().documentLayout()->hitTest(p, Qt::FuzzyHit);
    return hit < 0 ? core.Length() : std::min(hit, core.Length());
  }

  // Records what changed during one message and tells the control after it.
  void Notify() {
    long s, e;
    core.GetSel(s, e);
    if (textChanged) {
      // Cleared before the handlers run: a handler that edits the text calls Notify again and must
      // not find the old change still waiting.
      textChanged = false;
      ReleaseGone();
      owner->NeedUpdate();
      owner->OnTxNotify(EN_CHANGE, nullptr);
    }
    if ((s != lastSelStart || e != lastSelEnd)) {
      lastSelStart = s;
      lastSelEnd = e;
      // The remembered selection is brought up to date even if nobody listens, so turning the
      // event on later does not report an old change. EN_CHANGE above does not depend on the mask.
      if (eventMask & ENM_SELCHANGE) {
        SELCHANGE sc{};
        sc.nmhdr.code = EN_SELCHANGE;
        sc.chrg = CHARRANGE{static_cast<LONG>(s), static_cast<LONG>(e)};
        sc.seltyp = owner->GetSelectionType();
        owner->OnTxNotify(EN_SELCHANGE, &sc);
      }
    }
    owner->Invalidate();
  }

  CRichEditUI* owner;
  // Mutable because questions from const methods need the document and its cursor, which may have
  // to be laid out or moved to answer.
  mutable kit::TextCore core;
  OleFace face;
  Site site;
  std::map<int, OleRecord> objects;  // by object id
  int lastObjectId = 0;
  IRichEditOleCallback* callback = nullptr;  // one reference held
  DWORD eventMask = 0;
  bool readOnly = false;
  bool allowProgrammatic = true;  // programmatic edits work on read-only text
  bool wantTab = false;
  bool wantReturn = true;
  bool wantCtrlReturn = false;
  bool wordWrap = true;
  bool wordBreak = true;
  bool modified = false;
  bool textChanged = false;
  // Set around the end of an edit block that changed formats alone; the contentsChange handler
  // reads it to tell such a change from an edit.
  bool formatting = false;
  bool charsRemoved = false;  // since the last look for released objects
  static constexpr int kAllLinesKnown = std::numeric_limits<int>::max();
  std::vector<int> firstLines;   // FirstLines(), right for the blocks before linesFrom
  int linesFrom = 0;             // the first block whose lines may have changed since they were counted
  bool editedSinceCount = false;  // a text change came since FirstLines() last counted
  std::vector<int> frozenLines;  // FirstLines() while frozen, counted on each call
  std::vector<std::pair<int, int>> knownObjects;   // KnownObjectPositions() while objectsKnown
  bool objectsKnown = false;
  int editMark = -1;  // GetEditMark()
  std::vector<std::pair<int, int>> frozenObjects;  // KnownObjectPositions() while frozen
  bool hintOnFocus = false;
  // True between a left press that places the caret and the release. Mouse moves then extend the
  // selection, also outside the text area.
  bool selecting = false;
  CDuiString hint;
  DWORD hintColor = 0xFFA0A0A0;  // "tipvaluecolor", 0xAARRGGBB
  CDuiString selImage;
  int font = -1;
  // Zero means unset: DoPaint then takes the manager's default colour and DrawCaret takes black.
  DWORD textColor = 0;
  RECT textPadding{0, 0, 0, 0};
  int scrollPos = 0;
  int scrollRange = 0;
  int scrollBarWidth = 8;
  long lastSelStart = 0;
  long lastSelEnd = 0;
  // Position of the object under the mouse, or -1. It is set on mouse moves and not adjusted by
  // edits, so GetHoverObject looks it up again.
  LONG hoverCp = -1;
  char16_t pendingHigh = 0;  // first half of a typed surrogate pair
  bool dragPending = false;  // pressed inside the selection; a move starts a drag
  POINT dragFrom{0, 0};
  POINT dragMove{0, 0};        // the move that starts a drag, while it starts
  bool dragMoveKnown = false;
  bool dragging = false;       // this control runs a drag now
  bool droppedOnSelf = false;  // ...and the drop came back to it
  long dragStart = 0;
  long dragEnd = 0;
};

namespace {

// A range of the text through the text object model.
class TextRangeImpl final : public ITextRange {
 public:
  // The screen's vertical pixels per inch, by which points become pixels.
  static float PixelsPerInch() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<float>(dpi) : 96.f;
  }
  TextRangeImpl(CRichEditUI::Impl* d, LONG a, LONG b) : m_d(d) { SetRange(a, b); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = (riid == IID_IUnknown || riid == IID_ITextRange) ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetStart(LONG* p) override { return p ? (*p = m_first, S_OK) : E_INVALIDARG; }
  HRESULT GetEnd(LONG* p) override { return p ? (*p = m_lim, S_OK) : E_INVALIDARG; }
  HRESULT SetRange(LONG a, LONG b) override {
    // The ends may come in either order and out of range: 10 and 4 in a text of 8 characters
    // become 4 and 8.
    const LONG len = m_d->core.Length();
    m_first = std::clamp<LONG>(std::min(a, b), 0, len);
    m_lim = std::clamp<LONG>(std::max(a, b), 0, len);
    return S_OK;
  }
  HRESULT GetText(CDuiString* out) override {
    if (!out) return E_INVALIDARG;
    *out = CDuiString(m_d->core.TextRange(m_first, m_lim));
    return S_OK;
  }
  // Gives the point of one end of the range in screen coordinates. The horizontal part of the type
  // is not looked at; the vertical part picks the top, the baseline or the bottom of the line.
  HRESULT GetPoint(LONG type, LONG* px, LONG* py) override {
    if (!px || !py) return E_INVALIDARG;
    QPointF top;
    qreal ascent = 0, height = 0;
    if (!m_d->PointOf((type & tomStart) ? m_first : m_lim, &top, &ascent, &height)) return S_FALSE;
    // 0x18 masks the vertical bits: TA_BASELINE is 0x18, TA_BOTTOM is 0x08, and 0 is the top.
    // TA_BASELINE contains the bit of TA_BOTTOM, so the masked value is compared whole.
    const int vertical = type & 0x18;
    qreal y = vertical == TA_BASELINE ? top.y() + ascent : vertical == TA_BOTTOM ? top.y() + height : top.y();
    POINT origin = kit::ScreenOriginOf(m_d->owner->GetManager() ? m_d->owner->GetManager()->GetPaintWindow() : nullptr);
    *px = static_cast<LONG>(top.x()) + origin.x;
    *py = static_cast<LONG>(y) + origin.y;
    return S_OK;
  }
  HRESULT ResetParaFormat() override {
    return MergeBlock([](QTextBlockFormat& f) { f = QTextBlockFormat(); });
  }
  // The values come in points, 72 to the inch, and are stored in pixels: 36 points at 96 pixels
  // per inch become 48. The first-line indent is counted from the left margin.
  HRESULT SetIndents(float first, float left, float right) override {
    const float dpi = PixelsPerInch();
    return MergeBlock([=](QTextBlockFormat& f) {
      f.setTextIndent(first * dpi / 72);
      f.setLeftMargin(left * dpi / 72);
      f.setRightMargin(right * dpi / 72);
    });
  }
  HRESULT SetSpaceBefore(float v) override {
    const float dpi = PixelsPerInch();
    return MergeBlock([=](QTextBlockFormat& f) { f.setTopMargin(v * dpi / 72); });
  }
  HRESULT SetSpaceAfter(float v) override {
    const float dpi = PixelsPerInch();
    return MergeBlock([=](QTextBlockFormat& f) { f.setBottomMargin(v * dpi / 72); });
  }
  HRESULT SetNoWrap(bool noWrap) override {
    return MergeBlock([=](QTextBlockFormat& f) { f.setNonBreakableLines(noWrap); });
  }
  HRESULT SetForeColor(DWORD c) override {
    // The colour is a COLORREF with red in the lowest byte, so 0x00FF8000 is red 0, green 0x80 and
    // blue 0xFF.
    return MergeChar([=](QTextCharFormat& f) { f.setForeground(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)); });
  }
  HRESULT SetBackColor(DWORD c) override {
    return MergeChar([=](QTextCharFormat& f) { f.setBackground(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)); });
  }
  HRESULT SetFontSize(float points) override {
    return MergeChar([=](QTextCharFormat& f) { f.setFontPointSize(points); });
  }
  // Marks the range as a link and makes it look like one. Turning it off clears the mark and the
  // underline; the text colour is not part of that change and stays as it is.
  HRESULT SetLink(bool link) override {
    return MergeChar([=](QTextCharFormat& f) {
      f.setProperty(kLinkProp, link);
      f.setFontUnderline(link);
      if (link) f.setForeground(QColor(0, 0, 0xFF));
    });
  }

 private:
  template <class F>
  HRESULT MergeBlock(F change) {
    // The cursor serves to open and close the edit block; the formats are set by a cursor of their
    // own for each paragraph. Joining the previous edit block makes one undo step of the text just
    // written and its format.
    QTextCursor c(&m_d->core.Doc());
    c.setPosition(m_first);
    c.setPosition(m_lim, QTextCursor::KeepAnchor);
    m_d->formatting = true;
    c.joinPreviousEditBlock();
    QTextBlock b = m_d->core.Doc().findBlock(m_first);
    // A range that ends where the next paragraph starts leaves that one alone.
    for (; b.isValid() && (b.position() < m_lim || b.position() <= m_first); b = b.next()) {
      // Reads the paragraph's format, lets the caller change it and writes it back whole, so that
      // settings not touched by the change are kept. In contrast to MergeChar, this works for an
      // empty range too, on the paragraph it stands in.
      QTextCursor bc(b);
      QTextBlockFormat f = b.blockFormat();
      change(f);
      bc.setBlockFormat(f);
    }
    // Ending the block is what sends contentsChange, so the formatting flag may be cleared after
    // this and not before. If the text is frozen, the signal waits for Unfreeze, which sets the
    // flag itself.
    c.endEditBlock();
    m_d->formatting = false;
    m_d->owner->Invalidate();
    return S_OK;
  }
  template <class F>
  HRESULT MergeChar(F change) {
    // An empty range has no characters to format.
    if (m_lim <= m_first) return S_OK;
    // The change is collected in an empty format, so merging it touches the properties set in it
    // and leaves the others of the text alone.
    QTextCharFormat delta;
    change(delta);
    QTextCursor c(&m_d->core.Doc());
    m_d->formatting = true;
    c.joinPreviousEditBlock();
    // Runs between object characters at once; objects keep their own
    // format (their size lives in it).
    const std::u16string text = m_d->core.TextRange(m_first, m_lim);
    // Start of the stretch not yet formatted. For a range from 10 to 15 with an object at 12,
    // flush formats 10 to 12, the run starts again at 13, and the last flush takes 13 to 15.
    LONG run = m_first;
    auto flush = [&](LONG end) {
      if (end <= run) return;
      c.setPosition(run);
      c.setPosition(end, QTextCursor::KeepAnchor);
      c.mergeCharFormat(delta);
    };
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != kObjectChar) continue;
      const LONG p = m_first + static_cast<LONG>(i);
      c.setPosition(p);
      c.setPosition(p + 1, QTextCursor::KeepAnchor);
      // The same character can also occur as plain text; without the object type in its format it
      // is treated like any other letter.
      if (c.charFormat().objectType() != kObjectType) continue;
      flush(p);
      run = p + 1;
    }
    flush(m_lim);
    c.endEditBlock();
    m_d->formatting = false;
    m_d->owner->Invalidate();
    return S_OK;
  }

  // No reference is taken on the control, which has none to count.
  CRichEditUI::Impl* m_d;  // borrowed: ranges are used while the control lives
  ULONG m_refs = 1;
  LONG m_first = 0;
  LONG m_lim = 0;
};

}  // namespace

// The new range starts with one reference, and the caller must release it. The order of the two
// positions does not matter here.
HRESULT CRichEditUI::Impl::OleFace::Range(LONG cpActive, LONG cpAnchor, ITextRange** pp) {
  if (!pp) return E_INVALIDARG;
  *pp = new TextRangeImpl(m_d, cpActive, cpAnchor);
  return S_OK;
}

// Opens an edit block that stays open until the matching Unfreeze. Until then Qt sends no
// contentsChange, so the caches and change flags of Impl stand still. Calls may be nested, and the
// inner ones just count.
HRESULT CRichEditUI::Impl::OleFace::Freeze(LONG* pCount) {
  if (m_frozen++ == 0) {
    m_lengthAtFreeze = m_d->core.Length();
    m_freeze = QTextCursor(&m_d->core.Doc());
    m_freeze.beginEditBlock();
  }
  if (pCount) *pCount = m_frozen;
  return S_OK;
}

HRESULT CRichEditUI::Impl::OleFace::Unfreeze(LONG* pCount) {
  // A call without a matching Freeze changes nothing and reports a count of 0.
  if (m_frozen > 0 && --m_frozen == 0) {
    // The thaw reports what changed while frozen as one change. Text written
    // then is an edit like any other, told once now; formats alone are none.
    const bool written = m_d->core.Length() != m_lengthAtFreeze;
    // The handler runs inside endEditBlock, so the flag is set just before and cleared just after.
    // The handler records the edit first, and Notify then has something to report.
    m_d->formatting = !written;
    m_freeze.endEditBlock();
    m_d->formatting = false;
    if (written) m_d->Notify();
    m_d->owner->Invalidate();
  }
  if (pCount) *pCount = m_frozen;
  return m_frozen == 0 ? S_OK : S_FALSE;
}

// Turns off wrapping together with the single-line rule of the core. The layout takes on the new
// wrapping at the next Relayout.
void CRichEditUI::SetSingleLineForEdit(bool b) {
  m_impl->core.singleLine = b;
  m_impl->wordWrap = !b;
}

CRichEditUI::CRichEditUI() : m_impl(std::make_unique<Impl>(this)) {
  m_impl->core.limitChars = 32 * 1024 - 1;
  m_bVScrollEnabled = false;
}

CRichEditUI::~CRichEditUI() {
  // The manager holds a pointer to this control as a message filter and would go on calling it.
  // The callback's reference is given back here because the destructor of Impl does not do so.
  if (m_pManager) m_pManager->RemoveMessageFilter(this);
  SetOleCallback(nullptr);
}

LPCTSTR CRichEditUI::GetClass() const { return u"RichEditUI"; }
void* CRichEditUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"RichEdit") ? this : CContainerUI::GetInterface(pstrName);
}
UINT CRichEditUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_SETCURSOR | UIFLAG_TABSTOP : 0; }

void CRichEditUI::DoInit() { CContainerUI::DoInit(); }

// The control receives keys and mouse moves as a message filter of its manager, so it leaves the
// old manager's list before it enters the new one. Dropping is set up when the manager already has
// a window.
void CRichEditUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  if (m_pManager && m_pManager != pManager) m_pManager->RemoveMessageFilter(this);
  CContainerUI::SetManager(pManager, pParent, bInit);
  if (pManager) pManager->AddMessageFilter(this);
  if (pManager && pManager->GetPaintWindow()) kit::AcceptDropsOn(pManager->GetPaintWindow());
}

CDuiString CRichEditUI::GetText() const { return CDuiString(m_impl->core.Text()); }
// Replaces the text and forgets the history, so loading a text cannot be undone. The history goes
// before Notify, because ReleaseGone frees the objects of the old text only when there is nothing
// left to undo or redo. A null pointer gives an empty text.
void CRichEditUI::SetText(LPCTSTR pstrText) {
  m_impl->core.SetText(pstrText ? std::u16string(pstrText) : std::u16string());
  m_impl->core.ClearUndoRedo();
  m_impl->Notify();
}
long CRichEditUI::GetTextLength(DWORD) const { return m_impl->core.Length(); }
long CRichEditUI::GetEditMark() const { return m_impl->editMark; }
void CRichEditUI::ResetEditMark() { m_impl->editMark = -1; }
CDuiString CRichEditUI::GetTextRange(long nStartChar, long nEndChar) const {
  return CDuiString(m_impl->core.TextRange(nStartChar, nEndChar));
}
bool CRichEditUI::GetModify() const { return m_impl->modified; }
void CRichEditUI::SetModify(bool bModified) { m_impl->modified = bModified; }

bool CRichEditUI::IsWantTab() const { return m_impl->wantTab; }
void CRichEditUI::SetWantTab(bool b) { m_impl->wantTab = b; }
bool CRichEditUI::IsWantReturn() const { return m_impl->wantReturn; }
void CRichEditUI::SetWantReturn(bool b) { m_impl->wantReturn = b; }
bool CRichEditUI::IsWantCtrlReturn() const { return m_impl->wantCtrlReturn; }
void CRichEditUI::SetWantCtrlReturn(bool b) { m_impl->wantCtrlReturn = b; }
bool CRichEditUI::IsReadOnly() const { return m_impl->readOnly; }
void CRichEditUI::SetReadOnly(bool b) {
  m_impl->readOnly = b;
  Invalidate();
}
bool CRichEditUI::GetWordWrap() const { return m_impl->wordWrap; }
void CRichEditUI::SetWordWrap(bool b) {
  m_impl->wordWrap = b;
  NeedUpdate();
}
int CRichEditUI::GetFont() const { return m_impl->font; }
void CRichEditUI::SetFont(int index) {
  m_impl->font = index;
  NeedUpdate();
}
DWORD CRichEditUI::GetTextColor() const { return m_impl->textColor; }
void CRichEditUI::SetTextColor(DWORD c) {
  m_impl->textColor = c;
  Invalidate();
}
RECT CRichEditUI::GetTextPadding() const { return m_impl->textPadding; }
void CRichEditUI::SetTextPadding(RECT rc) {
  m_impl->textPadding = rc;
  NeedUpdate();
}
void CRichEditUI::SetLimitText(int iChars) { m_impl->core.limitChars = std::max(0, iChars); }
int CRichEditUI::GetLimitText() const { return m_impl->core.limitChars; }
void CRichEditUI::SetMaxGbkChar(int n) { m_impl->core.limitGbkBytes = std::max(0, n); }
int CRichEditUI::GetMaxGbkChar() const { return m_impl->core.limitGbkBytes; }
void CRichEditUI::SetMaxReturn(int n) { m_impl->core.limitReturns = std::max(0, n); }
int CRichEditUI::GetMaxReturn() const { return m_impl->core.limitReturns; }
void CRichEditUI::DefaultWordBreak(bool b) {
  m_impl->wordBreak = b;
  NeedUpdate();
}
void CRichEditUI::ShowHintOnFocus(bool b) { m_impl->hintOnFocus = b; }
void CRichEditUI::SetHintText(LPCTSTR t) {
  m_impl->hint = t ? CDuiString(t) : CDuiString();
  Invalidate();
}
DWORD CRichEditUI::GetEventMask() const { return m_impl->eventMask; }
// Returns the mask that was set before, so a caller can put it back.
DWORD CRichEditUI::SetEventMask(DWORD m) {
  DWORD old = m_impl->eventMask;
  m_impl->eventMask = m;
  return old;
}

void CRichEditUI::GetSel(CHARRANGE& cr) const {
  long s, e;
  m_impl->core.GetSel(s, e);
  cr = CHARRANGE{static_cast<LONG>(s), static_cast<LONG>(e)};
}
void CRichEditUI::GetSel(long& s, long& e) const { m_impl->core.GetSel(s, e); }
int CRichEditUI::SetSel(CHARRANGE& cr) { return SetSel(cr.cpMin, cr.cpMax); }
// Returns the end of the selection as the core has set it, which may differ from what was asked
// for. The selection is passed on through Notify like one made by the user.
int CRichEditUI::SetSel(long s, long e) {
  m_impl->core.SetSel(s, e);
  m_impl->Notify();
  long a, b;
  m_impl->core.GetSel(a, b);
  return static_cast<int>(b);
}
// Without undo the whole history is cleared, not just this step. That happens before Notify, so
// that objects written over can be released at once.
void CRichEditUI::ReplaceSel(LPCTSTR text, bool bCanUndo) {
  m_impl->core.Replace(text ? std::u16string(text) : std::u16string(), false, bCanUndo);
  if (!bCanUndo) m_impl->core.ClearUndoRedo();
  m_impl->Notify();
}
CDuiString CRichEditUI::GetSelText() const {
  long s, e;
  m_impl->core.GetSel(s, e);
  return CDuiString(m_impl->core.TextRange(s, e));
}
int CRichEditUI::SetSelAll() { return SetSel(0, -1); }
int CRichEditUI::SetSelNone() { return SetSel(-1, 0); }
WORD CRichEditUI::GetSelectionType() const {
  long s, e;
  m_impl->core.GetSel(s, e);
  if (s == e) return 0;  // SEL_EMPTY
  const std::u16string t = m_impl->core.TextRange(s, e);
  // Objects are counted by their character. Two letters and two objects give 0x0008 for several
  // objects plus 0x0004 for several characters, so 0x000C; one object alone gives 0x0002.
  const auto objects = std::count(t.begin(), t.end(), kObjectChar);
  WORD type = 0;
  if (objects > 0) type |= objects > 1 ? 0x0008 : 0x0002;  // SEL_MULTIOBJECT / SEL_OBJECT
  if (static_cast<size_t>(objects) < t.size()) type |= t.size() - objects > 1 ? 0x0004 : 0x0001;  // MULTICHAR / TEXT
  return type;
}
void CRichEditUI::SetParaLink(long nStart, long nEnd) {
  // The range lives on the stack with its first reference unspent. It must not be released, since
  // the last Release deletes the object.
  TextRangeImpl range(m_impl.get(), nStart, nEnd);
  range.SetLink(true);
}
// With an image set, DoPaint leaves out its own selection colours.
void CRichEditUI::SetSelImage(LPCTSTR pStrImage) {
  const CDuiString image(pStrImage ? pStrImage : u"");
  if (m_impl->selImage == image) return;
  m_impl->selImage = image;
  Invalidate();
}
LPCTSTR CRichEditUI::GetSelImage() const { return m_impl->selImage; }
// The box around the selection in window coordinates, empty when nothing is selected. On one line
// it runs from the first character to the end position; over several lines it takes the full width
// of the text area.
RECT CRichEditUI::GetSelRect() const {
  long s, e;
  m_impl->core.GetSel(s, e);
  if (s == e) return RECT{0, 0, 0, 0};
  QPointF first, last;
  qreal firstHeight = 0, lastHeight = 0;
  // The end position belongs to the line of the last selected character.
  if (!m_impl->PointOf(static_cast<int>(s), &first, nullptr, &firstHeight) ||
      !m_impl->PointOf(static_cast<int>(e - 1), &last, nullptr, &lastHeight))
    return RECT{0, 0, 0, 0};
  // A selection that takes its paragraph's break ends where the text does.
  const std::u16string tail = m_impl->core.TextRange(e - 1, e);
  const bool endsWithBreak = !tail.empty() && (tail[0] == u'\r' || tail[0] == u'\n' || tail[0] == u'\u2029');
  QPointF end;
  qreal endHeight = 0;
  m_impl->PointOf(static_cast<int>(endsWithBreak ? e - 1 : e), &end, nullptr, &endHeight);
  RECT rc{static_cast<LONG>(first.x()), static_cast<LONG>(first.y()), static_cast<LONG>(end.x()),
          static_cast<LONG>(last.y() + lastHeight)};
  // The end can lie on the next line even when the last character does not, where a line wraps.
  // Its x would then be near the left edge, so the full width is used in this case too.
  if (last.y() != first.y() || end.y() != last.y()) {
    const RECT text = m_impl->TextRect();
    rc.left = text.left;
    rc.right = text.right;
  }
  return rc;
}
// Draws nothing itself. DoPaint calls it after the background and before the text.
void CRichEditUI::DrawSelection(HDC) {}

bool CRichEditUI::CanUndo() { return m_impl->core.Doc().isUndoAvailable(); }
bool CRichEditUI::Undo() {
  if (!CanUndo()) return false;
  m_impl->core.Undo();
  m_impl->Notify();
  return true;
}
bool CRichEditUI::CanRedo() { return m_impl->core.Doc().isRedoAvailable(); }
bool CRichEditUI::Redo() {
  if (!CanRedo()) return false;
  m_impl->core.Redo();
  m_impl->Notify();
  return true;
}
// Objects that were kept because undo could bring them back can be released from here on.
void CRichEditUI::EmptyUndoBuffer() {
  m_impl->core.ClearUndoRedo();
  m_impl->ReleaseGone();
}
void CRichEditUI::Clear() {
  m_impl->core.Cursor().removeSelectedText();
  // With no text left there can be no object under the mouse, though the mouse has not moved to
  // say so.
  if (m_impl->core.Length() == 0) m_impl->hoverCp = -1;
  m_impl->Notify();
}
// Puts the selected text on the clipboard without objects. Line breaks inside the control are
// single carriage returns and become pairs outside: a selection of a, return, b is written as four
// characters and an end mark. Without a selection the clipboard keeps what it has.
void CRichEditUI::Copy() {
  long s, e;
  GetSel(s, e);
  if (s == e) return;
  std::u16string text = m_impl->core.TextRange(s, e);
  text.erase(std::remove(text.begin(), text.end(), kObjectChar), text.end());
  std::u16string crlf;
  for (char16_t c : text) {
    if (c == u'\r') crlf += u"\r\n";
    else crlf += c;
  }
  if (!OpenClipboard(m_pManager ? m_pManager->GetPaintWindow() : nullptr)) return;
  EmptyClipboard();
  // The clipboard wants movable memory, which has to be locked to be written. The size counts the
  // closing null character, and after SetClipboardData the block belongs to the clipboard and is
  // not freed here.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (crlf.size() + 1) * sizeof(WCHAR));
  if (h) {
    std::memcpy(GlobalLock(h), crlf.c_str(), (crlf.size() + 1) * sizeof(WCHAR));
    GlobalUnlock(h);
    SetClipboardData(CF_UNICODETEXT, h);
  }
  CloseClipboard();
}
void CRichEditUI::Cut() {
  // Read-only text can still be copied.
  if (IsReadOnly()) return Copy();
  Copy();
  Clear();
}
void CRichEditUI::Paste() {
  if (IsReadOnly()) return;
  if (!OpenClipboard(m_pManager ? m_pManager->GetPaintWindow() : nullptr)) return;
  std::u16string text;
  // The text is copied into a string before the clipboard is closed, as the block belongs to the
  // clipboard and may go away afterwards.
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) text = static_cast<const char16_t*>(GlobalLock(static_cast<HGLOBAL>(h)));
  CloseClipboard();
  if (text.empty()) return;
  m_impl->core.Replace(text, true);
  m_impl->Notify();
  ScrollCaret();
}
bool CRichEditUI::CanPaste() { return IsClipboardFormatAvailable(CF_UNICODETEXT) && !IsReadOnly(); }

int CRichEditUI::GetLineCount() const { return m_impl->FirstLines().back(); }
// Gives the position of the first character of a visual line, and -1 for a line past the end. A
// negative number means the line with the caret. The start within the block is added to the
// block's own position.
long CRichEditUI::LineIndex(int nLine) const {
  if (nLine < 0) nLine = LineFromChar(m_impl->core.Cursor().position());
  QTextBlock b;
  QTextLine l;
  if (!m_impl->FindLine(nLine, &b, &l)) return -1;
  return b.position() + (l.isValid() ? l.textStart() : 0);
}
int CRichEditUI::LineLength(int nLine) const {
  if (nLine < 0) nLine = LineFromChar(m_impl->core.Cursor().position());
  QTextBlock b;
  QTextLine l;
  if (!m_impl->FindLine(nLine, &b, &l)) return 0;
  return l.isValid() ? l.textLength() : 0;
}
long CRichEditUI::LineFromChar(long nIndex) const {
  const std::vector<int>& first = m_impl->FirstLines();
  if (nIndex < 0) nIndex = m_impl->core.Cursor().position();
  const QTextDocument& doc = m_impl->core.Doc();
  // Past the end counts as the last block.
  QTextBlock b = doc.findBlock(static_cast<int>(std::min<long>(nIndex, doc.characterCount() - 1)));
  if (!b.isValid()) b = doc.lastBlock();
  if (!b.isValid()) return first.back();
  // The place in the block is held between 0 and the end of its visible text, so a position past
  // the document lands on the last line.
  const QTextLine l = b.layout()->lineForTextPosition(std::clamp<int>(static_cast<int>(nIndex) - b.position(), 0, b.length() - 1));
  const size_t number = std::min(static_cast<size_t>(b.blockNumber()), first.size() - 1);
  return first[number] + (l.isValid() ? l.lineNumber() : 0);
}
POINT CRichEditUI::PosFromChar(UINT nChar) const {
  QPointF top;
  if (!m_impl->PointOf(static_cast<int>(nChar), &top, nullptr, nullptr)) return POINT{0, 0};
  return POINT{static_cast<LONG>(top.x()), static_cast<LONG>(top.y())};
}
int CRichEditUI::CharFromPos(POINT pt) const { return m_impl->HitTest(pt); }
// Taken from the control's font, not from a line of the text, so larger text or objects do not
// change the scroll step.
int CRichEditUI::GetLineHeight() const { return kit::FontFor(m_pManager, m_impl->font).iLineHeight; }
SIZE CRichEditUI::GetViewSize() const {
  RECT rc = m_impl->TextRect();
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}
RECT CRichEditUI::GetTextRect() const { return m_impl->TextRect(); }
RECT CRichEditUI::GetEditRect() const { return m_impl->TextRect(); }

IRichEditOle* CRichEditUI::GetRichEditOle() { return &m_impl->face; }
ITextDocument* CRichEditUI::GetTextDocument() { return &m_impl->face; }
// The new callback gets its reference before the old one loses its own. Setting the same callback
// again would otherwise release the last reference too early. Null takes the callback away.
bool CRichEditUI::SetOleCallback(IRichEditOleCallback* pCallback) {
  if (pCallback) pCallback->AddRef();
  if (m_impl->callback) m_impl->callback->Release();
  m_impl->callback = pCallback;
  return true;
}
IRichEditOleCallback* CRichEditUI::GetOleCallback() const { return m_impl->callback; }
// Looks up the object at the remembered position again and fails if it is no longer there. As no
// interfaces are asked for, there is nothing to release afterwards.
bool CRichEditUI::GetHoverObject(LONG* pcp, DWORD* pdwUser) const {
  if (m_impl->hoverCp < 0) return false;
  REOBJECT re{};
  re.cbStruct = sizeof(re);
  re.cp = m_impl->hoverCp;
  if (FAILED(m_impl->GetObject(static_cast<LONG>(REO_IOB_USE_CP), &re, REO_GETOBJ_NO_INTERFACES))) return false;
  if (pcp) *pcp = re.cp;
  if (pdwUser) *pdwUser = re.dwUser;
  return true;
}
bool CRichEditUI::HasMouseCapture() const { return m_impl->selecting; }
// Tests a window point against each object in the text and gives its position or -1. The width is
// the object's own, while the height is that of the whole line, so the space above a small object
// in a tall line counts as well. Right and bottom edges are outside.
LONG CRichEditUI::ObjectFromPoint(POINT pt) const {
  for (auto& [pos, id] : m_impl->ObjectPositions()) {
    QPointF top;
    qreal ascent = 0, height = 0;
    if (!m_impl->PointOf(pos, &top, &ascent, &height)) continue;
    QTextCursor c(&m_impl->core.Doc());
    c.setPosition(pos + 1);
    const int w = c.charFormat().intProperty(kObjectWidthProp);
    if (pt.x >= top.x() && pt.x < top.x() + w && pt.y >= top.y() && pt.y < top.y() + height) return pos;
  }
  return -1;
}

// Carries out one rich edit message. Handled messages end in the common part below the switch,
// which tells the window about changes and stores the result. An unknown message returns S_FALSE
// at once with a result of 0 and no Notify.
HRESULT CRichEditUI::TxSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* plresult) {
  Impl& d = *m_impl;
  kit::TextCore& core = d.core;
  LRESULT r = 0;
  const bool editable = !d.readOnly;
  switch (msg) {
    case WM_CHAR: {
      const WCHAR ch = static_cast<WCHAR>(wparam);
      // The stored half is taken out for each character, so a first half that is not followed at
      // once by its second half is lost and cannot join a later one.
      const WCHAR high = d.pendingHigh;
      d.pendingHigh = 0;
      (void)high;
      // The numbers are control codes, where Ctrl with a letter gives its place in the alphabet: 1
      // is A, 3 is C, 22 is V, 24 is X, 25 is Y and 26 is Z. Selecting and copying work on
      // read-only text too.
      switch (ch) {
        case 1: core.SetSel(0, -1); break;
        case 3: Copy(); break;
        case 22: Paste(); break;
        case 24: Cut(); break;
        case 25: if (editable) Redo(); break;
        case 26: if (editable) Undo(); break;
        case u'\r':
          if (editable) core.Replace(u"\r", true);
          break;
        case u'\t':
          if (editable && d.wantTab) core.Replace(u"\t", true);
          break;
        default:
          if (ch < 32 || !editable) break;
          // A surrogate pair comes as two characters and goes in as one.
          if (QChar::isHighSurrogate(ch)) {
            d.pendingHigh = ch;
          } else if (QChar::isLowSurrogate(ch)) {
            // For example 0xD83D is stored and 0xDE00 completes it, so that both enter the text in
            // one edit. A second half without a first is dropped.
            if (high) core.Replace(std::u16string{high, ch}, true);
          } else {
            core.Replace(std::u16string(1, ch), true);
          }
      }
      break;
    }
    case WM_KEYDOWN:
      switch (wparam) {
        case VK_BACK:
          if (editable) core.Backspace();
          break;
        case VK_DELETE:
          if (editable) core.DeleteForward();
          break;
        default:
          // Other keys go to the core as movements with the state of Shift and Ctrl, on read-only
          // text as well.
          core.Navigate(static_cast<UINT>(wparam), KeyDown(Qt::ShiftModifier), KeyDown(Qt::ControlModifier));
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      const int pos = d.HitTest(pt);
      QTextCursor& cur = core.Cursor();
      // A press on selected text may be the start of a drag, so the selection stays and the choice
      // is put off. A move then starts the drag, and a release without one sets the caret. With
      // Shift the press extends the selection instead.
      if (msg == WM_LBUTTONDOWN && !(wparam & MK_SHIFT) && cur.hasSelection() && pos >= cur.selectionStart() &&
          pos < cur.selectionEnd()) {
        d.dragPending = true;
        d.dragFrom = pt;
        break;
      }
      core.Cursor().setPosition(pos, (wparam & MK_SHIFT) ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
      if (msg == WM_LBUTTONDBLCLK) core.Cursor().select(QTextCursor::WordUnderCursor);
      // A double click selects a word and does not start a selection by mouse, so a small move
      // before the release leaves the word as it is.
      d.selecting = msg == WM_LBUTTONDOWN;
      break;
    }
    case WM_MOUSEMOVE: {
      const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      d.hoverCp = ObjectFromPoint(pt);
      // The drag starts when the two distances add up to more than 3 pixels: 2 across and 1 down
      // is still a click, 2 and 2 is a drag.
      if (d.dragPending && (wparam & MK_LBUTTON) &&
          std::abs(pt.x - d.dragFrom.x) + std::abs(pt.y - d.dragFrom.y) > 3) {
        // Cleared before StartDrag, which does not return until the drag has ended; messages that
        // arrive meanwhile must not start another.
        d.dragPending = false;
        d.dragMove = pt;
        d.dragMoveKnown = true;
        StartDrag(static_cast<DWORD>(wparam) & (MK_CONTROL | MK_SHIFT | MK_ALT | MK_LBUTTON));
        d.dragMoveKnown = false;
        break;
      }
      if (d.selecting && (wparam & MK_LBUTTON)) core.Cursor().setPosition(d.HitTest(pt), QTextCursor::KeepAnchor);
      break;
    }
    case WM_LBUTTONUP: {
      d.selecting = false;
      const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      const int pos = d.HitTest(pt);
      // The press on the selection did not become a drag, so it is a click: the selection goes and
      // the caret is set there.
      if (d.dragPending) {
        d.dragPending = false;
        core.Cursor().setPosition(pos);
      }
      QTextCursor c(&core.Doc());
      // One further than the hit, because the cursor tells the format of the character before it.
      // At the end of the text the last character is looked at.
      c.setPosition(std::min(pos + 1, core.Length()));
      if ((d.eventMask & ENM_LINK) && !core.Cursor().hasSelection() && c.charFormat().boolProperty(kLinkProp)) {
        // The link's whole run of link-formatted characters.
        long from = pos, to = pos;
        auto isLink = [&](long p) {
          QTextCursor t(&core.Doc());
          t.setPosition(static_cast<int>(p + 1));
          return p >= 0 && p < core.Length() && t.charFormat().boolProperty(kLinkProp);
        };
        while (isLink(from - 1)) --from;
        while (isLink(to)) ++to;
        ENLINK link{};
        link.nmhdr.code = EN_LINK;
        link.msg = msg;
        link.wParam = wparam;
        link.lParam = lparam;
        link.chrg = CHARRANGE{static_cast<LONG>(from), static_cast<LONG>(to)};
        OnTxNotify(EN_LINK, &link);
      }
      break;
    }
    // The cases with a pointer in lparam or wparam leave it alone when it is null.
    case EM_EXGETSEL:
      if (auto* cr = reinterpret_cast<CHARRANGE*>(lparam)) GetSel(*cr);
      break;
    case EM_EXSETSEL:
      if (auto* cr = reinterpret_cast<CHARRANGE*>(lparam)) core.SetSel(cr->cpMin, cr->cpMax);
      r = core.Cursor().selectionEnd();
      break;
    case EM_SETSEL:
      core.SetSel(static_cast<long>(wparam), static_cast<long>(lparam));
      break;
    case EM_GETSEL: {
      long s, e;
      core.GetSel(s, e);
      if (wparam) *reinterpret_cast<DWORD*>(wparam) = static_cast<DWORD>(s);
      if (lparam) *reinterpret_cast<DWORD*>(lparam) = static_cast<DWORD>(e);
      // The packed result has 16 bits for each end, so positions above 65535 come back whole
      // through the two pointers alone.
      r = MAKELONG(s, e);
      break;
    }
    case EM_REPLACESEL:
      core.Replace(lparam ? std::u16string(reinterpret_cast<LPCTSTR>(lparam)) : std::u16string(), true, wparam != 0);
      break;
    case EM_GETTEXTLENGTHEX:
      r = core.Length();
      break;
    // A limit of 0 stands for 64 * 1024 = 65536 characters, and a negative one becomes 0.
    case EM_EXLIMITTEXT:
      // The text services' own limit: a subclass's SetLimitText may send this.
      core.limitChars = lparam ? std::max(0, static_cast<int>(lparam)) : 64 * 1024;
      break;
    case EM_GETLIMITTEXT:
      r = GetLimitText();
      break;
    case EM_SETREADONLY:
      SetReadOnly(wparam != 0);
      r = 1;
      break;
    case EM_SETEVENTMASK:
      r = static_cast<LRESULT>(SetEventMask(static_cast<DWORD>(lparam)));
      break;
    case EM_GETEVENTMASK:
      r = GetEventMask();
      break;
    case EM_EMPTYUNDOBUFFER:
      EmptyUndoBuffer();
      break;
    case EM_CANUNDO:
      r = CanUndo();
      break;
    case EM_CANREDO:
      r = CanRedo();
      break;
    case EM_UNDO:
      r = Undo();
      break;
    case EM_REDO:
      r = Redo();
      break;
    case EM_GETOLEINTERFACE:
      // The interface is part of the control and its reference counting has no effect, so the
      // pointer is good as long as the control exists.
      if (lparam) *reinterpret_cast<IRichEditOle**>(lparam) = GetRichEditOle();
      r = 1;
      break;
    case EM_SETOLECALLBACK:
      r = SetOleCallback(reinterpret_cast<IRichEditOleCallback*>(lparam));
      break;
    case EM_GETLINECOUNT:
      r = GetLineCount();
      break;
    case EM_LINEINDEX:
      r = LineIndex(static_cast<int>(wparam));
      break;
    case EM_LINELENGTH: {
      // wParam is a character position here; the length of its line.
      r = LineLength(static_cast<int>(LineFromChar(static_cast<long>(wparam))));
      break;
    }
    case EM_EXLINEFROMCHAR:
      r = LineFromChar(static_cast<long>(lparam));
      break;
    case EM_POSFROMCHAR:
      if (auto* p = reinterpret_cast<POINT*>(wparam)) *p = PosFromChar(static_cast<UINT>(lparam));
      break;
    case EM_CHARFROMPOS:
      if (auto* p = reinterpret_cast<POINT*>(lparam)) r = CharFromPos(*p);
      break;
    case EM_SCROLLCARET:
      ScrollCaret();
      break;
    default:
      if (plresult) *plresult = 0;
      return S_FALSE;
  }
  // Messages that just ask something pass here too; Notify then finds no change to report and asks
  // for a redraw.
  d.Notify();
  // Keeps the caret in view while typing and moving. It comes after Notify, so handlers of
  // EN_CHANGE have already run.
  if (msg == WM_CHAR || msg == WM_KEYDOWN) ScrollCaret();
  if (plresult) *plresult = r;
  return S_OK;
}

namespace {
// Copies the Unicode text out of a data object, or gives an empty string if it offers none. The
// medium is released after the copy.
std::u16string TextOf(IDataObject* data) {
  FORMATETC f{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  if (!data || data->GetData(&f, &m) != S_OK) return {};
  std::u16string text;
  // The size is in bytes and may be more than the text needs. A block of 16 bytes holding two
  // letters and a null is read as 8 units and then cut at the null.
  if (const auto* p = static_cast<const char16_t*>(GlobalLock(m.hGlobal))) text.assign(p, GlobalSize(m.hGlobal) / 2);
  GlobalUnlock(m.hGlobal);
  ReleaseStgMedium(&m);
  return text.substr(0, text.find(u'\0'));
}
}  // namespace

// The screen point of a client point of the control's window.
POINT CRichEditUI::ScreenPointOf(POINT pt) const {
  if (m_pManager && m_pManager->GetPaintWindow()) ::ClientToScreen(m_pManager->GetPaintWindow(), &pt);
  return pt;
}

// Decides what a drop at this point would do, without changing the text. Read-only text and points
// outside the text area refuse it.
DWORD CRichEditUI::DragOverAt(IDataObject* pData, POINT pt, DWORD keys, DWORD allowed) {
  if (!pData || m_impl->readOnly || !CDuiRect(m_impl->TextRect()).Contains(pt)) return DROPEFFECT_NONE;
  // Ctrl asks for a copy; otherwise a move is preferred if the source allows it. The mask then
  // removes what is not allowed: Ctrl over a source that permits moving alone gives no effect.
  DWORD effect = (keys & MK_CONTROL) ? DROPEFFECT_COPY : (allowed & DROPEFFECT_MOVE) ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
  effect &= allowed;
  if (m_impl->callback) {
    // While this lives, code that asks for the cursor gets the point of the drag. The callback may
    // lower or change the effect, and then QueryAcceptData is asked with FALSE, as a question and
    // not as a drop.
    kit::ScopedCursorPos cursor(ScreenPointOf(pt));
    m_impl->callback->GetDragDropEffect(TRUE, keys, &effect);
    CLIPFORMAT cf = 0;
    if (FAILED(m_impl->callback->QueryAcceptData(pData, &cf, RECO_DROP, FALSE, nullptr))) effect = DROPEFFECT_NONE;
  }
  return effect;
}

// Carries out a drop and returns the effect, which tells the source whether to remove its text. It
// asks DragOverAt first, so the same conditions hold as while hovering.
DWORD CRichEditUI::DropAt(IDataObject* pData, POINT pt, DWORD keys, DWORD allowed) {
  Impl& d = *m_impl;
  DWORD effect = DragOverAt(pData, pt, keys, allowed);
  if (!effect) return DROPEFFECT_NONE;
  int cp = d.HitTest(pt);
  // Noted before the callback or the checks below can end the drop early: once the drop has come
  // back here, StartDrag must not remove the dragged text itself.
  if (d.dragging) d.droppedOnSelf = true;
  if (d.callback) {
    kit::ScopedCursorPos cursor(ScreenPointOf(pt));
    CLIPFORMAT cf = 0;
    // The caret is put at the drop point before the real request, so a callback that inserts at
    // the selection does so at that place.
    d.core.SetSel(cp, cp);
    HRESULT hr = d.callback->QueryAcceptData(pData, &cf, RECO_DROP, TRUE, nullptr);
    // Any answer but S_OK ends the matter here, without inserting text. Notify still reports what
    // the callback changed.
    if (hr != S_OK) {
      d.Notify();
      return DROPEFFECT_NONE;
    }
  }
  const std::u16string text = TextOf(pData);
  if (text.empty()) return DROPEFFECT_NONE;
  if (d.dragging && (effect & DROPEFFECT_MOVE)) {
    // A move inside the control: nothing when dropped onto itself.
    if (cp >= d.dragStart && cp <= d.dragEnd) return DROPEFFECT_NONE;
    // The selection was moved to the drop point above, so the range remembered by StartDrag says
    // what to remove.
    d.core.SetSel(d.dragStart, d.dragEnd);
    d.core.Cursor().removeSelectedText();
    // Taking the text away shifts what follows it: moving 5 to 10 to position 20 leaves 15 as the
    // place to insert. A target before the range stays as it is.
    if (cp > d.dragEnd) cp -= d.dragEnd - d.dragStart;
  }
  d.core.SetSel(cp, cp);
  d.core.Replace(text, true);
  d.Notify();
  return effect;
}

// Drags the selection and returns when the drop is over. The callback may supply the data; if it
// does not, the plain text without object characters is offered. The data object is released on
// both ways out that follow its creation.
DWORD CRichEditUI::StartDrag(DWORD keys) {
  Impl& d = *m_impl;
  CHARRANGE chrg;
  GetSel(chrg);
  if (chrg.cpMin == chrg.cpMax) return DROPEFFECT_NONE;
  IDataObject* data = nullptr;
  if (d.callback) d.callback->GetClipboardData(&chrg, RECO_DRAG, &data);
  if (!data) {
    data = CreateDataObject();
    std::u16string text = d.core.TextRange(chrg.cpMin, chrg.cpMax);
    text.erase(std::remove(text.begin(), text.end(), kObjectChar), text.end());
    FORMATETC f{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    m.tymed = TYMED_HGLOBAL;
    // Fixed memory has its address as its handle, so it is written without a lock. TRUE in SetData
    // passes the block on to the data object, which frees it.
    m.hGlobal = GlobalAlloc(GMEM_FIXED, (text.size() + 1) * sizeof(WCHAR));
    std::memcpy(m.hGlobal, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    data->SetData(&f, &m, TRUE);
  }
  // Read-only text may be copied out but not moved. The callback can narrow this further, and if
  // it leaves nothing the drag does not begin.
  DWORD allowed = d.readOnly ? DROPEFFECT_COPY : DROPEFFECT_COPY | DROPEFFECT_MOVE;
  if (d.callback) {
    // The cursor is where the move that starts the drag put it, whatever Qt last recorded.
    std::optional<kit::ScopedCursorPos> cursor;
    if (d.dragMoveKnown) cursor.emplace(ScreenPointOf(d.dragMove));
    d.callback->GetDragDropEffect(FALSE, keys, &allowed);
  }
  if (!allowed) {
    data->Release();
    return DROPEFFECT_NONE;
  }
  // DropAt reads these four values if the drop lands in this same control, so they are set before
  // DoDragDrop begins.
  d.dragging = true;
  d.droppedOnSelf = false;
  d.dragStart = chrg.cpMin;
  d.dragEnd = chrg.cpMax;
  const DWORD effect = DoDragDrop(data, allowed);
  d.dragging = false;
  data->Release();
  // A move to another place leaves the removal to the source. A move inside the control has been
  // completed by DropAt, and removing the range again would take away other text.
  if (effect == DROPEFFECT_MOVE && !d.droppedOnSelf && !d.readOnly) {
    SetSel(chrg.cpMin, chrg.cpMax);
    ReplaceSel(u"", true);
  }
  d.Notify();
  if (d.eventMask & ENM_DRAGDROPDONE) OnTxNotify(EN_DRAGDROPDONE, nullptr);
  return effect;
}

// Passes a notification on to the window and gives false without a manager. EN_CHANGE goes out
// twice, as its own message and as a general one. The pointer can refer to a structure on the
// caller's stack, so receivers may use it during the call alone.
bool CRichEditUI::OnTxNotify(DWORD iNotify, void* pv) {
  if (!m_pManager) return false;
  if (iNotify == EN_CHANGE) m_pManager->SendNotify(this, u"textchanged");
  m_pManager->SendNotify(this, u"richeditnotify", iNotify, reinterpret_cast<LPARAM>(pv));
  return true;
}

SIZE CRichEditUI::GetScrollPos() const { return SIZE{0, m_impl->scrollPos}; }
SIZE CRichEditUI::GetScrollRange() const {
  m_impl->Relayout();
  return SIZE{0, m_impl->scrollRange};
}
// Sets the position within the current range and does nothing when it is already there, which
// saves a redraw.
void CRichEditUI::SetScrollPos(SIZE szPos) {
  m_impl->Relayout();
  const int pos = std::clamp<int>(szPos.cy, 0, m_impl->scrollRange);
  if (pos == m_impl->scrollPos) return;
  SetScrollPosForce(SIZE{0, pos});
}
// Copies position and range into the control's own scroll members as well. The two sets have to
// agree, so changes of the position go through here.
void CRichEditUI::SetScrollPosForce(SIZE szPos) {
  m_impl->Relayout();
  m_impl->scrollPos = std::clamp<int>(szPos.cy, 0, m_impl->scrollRange);
  m_iScrollPos = m_impl->scrollPos;
  m_iScrollRange = m_impl->scrollRange;
  Invalidate();
}
void CRichEditUI::LineUp() { SetScrollPos(SIZE{0, m_impl->scrollPos - std::max(1, GetLineHeight())}); }
void CRichEditUI::LineDown() { SetScrollPos(SIZE{0, m_impl->scrollPos + std::max(1, GetLineHeight())}); }
void CRichEditUI::PageUp() { SetScrollPos(SIZE{0, m_impl->scrollPos - GetViewSize().cy}); }
void CRichEditUI::PageDown() { SetScrollPos(SIZE{0, m_impl->scrollPos + GetViewSize().cy}); }
void CRichEditUI::HomeUp() { SetScrollPos(SIZE{0, 0}); }
void CRichEditUI::EndDown() {
  // The range must be current before it is read as the target, since text may have been added
  // after the last layout.
  m_impl->Relayout();
  SetScrollPos(SIZE{0, m_impl->scrollRange});
}
// Scrolls just far enough to show the caret's line. With the area starting at 10 and the line at
// -20, the position goes back by 30. Below the area the distance is rounded up, so that no part of
// a pixel stays hidden.
void CRichEditUI::ScrollCaret() {
  QPointF top;
  qreal height = 0;
  if (!m_impl->PointOf(m_impl->core.Cursor().position(), &top, nullptr, &height)) return;
  RECT rc = m_impl->TextRect();
  if (top.y() < rc.top) SetScrollPos(SIZE{0, m_impl->scrollPos - static_cast<int>(rc.top - top.y())});
  else if (top.y() + height > rc.bottom)
    SetScrollPos(SIZE{0, m_impl->scrollPos + static_cast<int>(std::ceil(top.y() + height - rc.bottom))});
}

void CRichEditUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // Children belong to embedded objects, which place them where the text
  // shows them: laying them out as a container's would move them.
  CControlUI::SetPos(rc, bNeedInvalidate);
  // Comes after the base class has stored the rectangle, because TextRect reads it from there. A
  // new width can change the wrapping and with it the scroll range.
  m_impl->Relayout();
  m_iScrollRange = m_impl->scrollRange;
  m_iScrollPos = m_impl->scrollPos;
}

// Handles focus, wheel and clicks, and leaves the rest to the container. Typing and selecting do
// not come this way but through MessageHandler.
void CRichEditUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
      m_bFocused = true;
      Invalidate();
      return;
    case UIEVENT_KILLFOCUS:
      m_bFocused = false;
      // Without this, mouse moves after the loss of focus could go on extending the selection.
      m_impl->selecting = false;
      Invalidate();
      return;
    case UIEVENT_SCROLLWHEEL:
      if (event.wParam == 1) LineDown();
      else LineUp();
      return;
    case UIEVENT_SETCURSOR:
      return;
    case UIEVENT_BUTTONUP:
      // A click into the box is a command for some windows (a search box
      // opens its results).
      if (IsEnabled() && CDuiRect(m_rcItem).Contains(event.ptMouse) && m_pManager)
        m_pManager->SendNotify(this, u"click");
      CContainerUI::DoEvent(event);
      return;
    default:
      CContainerUI::DoEvent(event);
  }
}

// Paints the container, then the hint or the text clipped to the text area, and the caret last.
// The document is laid out first, so that the picture fits the size and font of the moment.
void CRichEditUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  CContainerUI::DoPaint(hDC, rcPaint);
  QPainter* p = kit::PainterOf(hDC);
  if (!p) return;
  m_impl->Relayout();
  DrawSelection(hDC);
  RECT rc = m_impl->TextRect();
  p->save();
  p->setClipRect(kit::ToQRect(rc), Qt::IntersectClip);
  QAbstractTextDocumentLayout::PaintContext ctx;
  DWORD color = m_impl->textColor ? m_impl->textColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0);
  ctx.palette.setColor(QPalette::Text, kit::SolidColor(color));
  if (m_impl->core.Cursor().hasSelection() && m_impl->selImage.IsEmpty()) {
    QAbstractTextDocumentLayout::Selection sel;
    sel.cursor = m_impl->core.Cursor();
    sel.format.setBackground(QColor(0x33, 0x99, 0xFF));
    sel.format.setForeground(Qt::white);
    ctx.selections.append(sel);
  }
  if (m_impl->core.Length() == 0 && !m_impl->hint.IsEmpty() && (!m_bFocused || m_impl->hintOnFocus)) {
    p->setPen(kit::FillColor(m_impl->hintColor));
    p->setFont(m_impl->core.Doc().defaultFont());
    // The caret blinks at the text's start: a hint shown with it begins past it.
    QRect hintRect = kit::ToQRect(rc);
    if (m_bFocused && !m_impl->readOnly) hintRect.adjust(3, 0, 0, 0);
    p->drawText(hintRect, Qt::AlignLeft | Qt::AlignTop, kit::ToQ(m_impl->hint));
  }
  // From here on the painter works in document coordinates, with the scrolled part above the clip.
  // The clip given to the layout is in these coordinates too and lets it pass over blocks that are
  // out of view.
  p->translate(rc.left, rc.top - m_impl->scrollPos);
  ctx.clip = QRectF(0, m_impl->scrollPos, rc.right - rc.left, rc.bottom - rc.top);
  m_impl->core.Doc().documentLayout()->draw(p, ctx);
  p->restore();
  // The caret comes after restore, because it is placed in window coordinates.
  DrawCaret(hDC, rcPaint);
}

// A bar one pixel wide at the caret's line, shown with focus, on editable text and without a
// selection. It is left out when the line is wholly above or below the text area.
void CRichEditUI::DrawCaret(HDC hDC, const RECT&) {
  QPainter* p = kit::PainterOf(hDC);
  if (!p || !m_bFocused || m_impl->readOnly || m_impl->core.Cursor().hasSelection()) return;
  QPointF top;
  qreal height = 0;
  if (!m_impl->PointOf(m_impl->core.Cursor().position(), &top, nullptr, &height)) return;
  RECT rc = m_impl->TextRect();
  if (top.y() + height <= rc.top || top.y() >= rc.bottom) return;
  DWORD color = m_impl->textColor ? m_impl->textColor : 0xFF000000;
  p->fillRect(QRectF(top.x(), top.y(), 1, height), kit::SolidColor(color));
}

// Turns the attributes of a layout description into calls of the setters, with some names meaning
// the same setting. A name not known here goes to the container.
void CRichEditUI::SetAttribute(LPCTSTR n, LPCTSTR v) {
  if (kit::Equal(n, u"readonly")) SetReadOnly(kit::ParseBool(v));
  else if (kit::Equal(n, u"wanttab")) SetWantTab(kit::ParseBool(v));
  else if (kit::Equal(n, u"wantreturn")) SetWantReturn(kit::ParseBool(v));
  else if (kit::Equal(n, u"wantctrlreturn")) SetWantCtrlReturn(kit::ParseBool(v));
  else if (kit::Equal(n, u"multiline") || kit::Equal(n, u"wordwrap")) SetWordWrap(kit::ParseBool(v));
  else if (kit::Equal(n, u"font")) SetFont(kit::ParseInt(v));
  else if (kit::Equal(n, u"textcolor")) SetTextColor(static_cast<DWORD>(std::stoul(CDuiString(v).ToUtf8().substr(v[0] == u'#' ? 1 : 0), nullptr, 16)));
  else if (kit::Equal(n, u"textpadding")) SetTextPadding(kit::ParseRect(v));
  else if (kit::Equal(n, u"maxchar") || kit::Equal(n, u"limittext")) SetLimitText(kit::ParseInt(v));
  else if (kit::Equal(n, u"maxgbkchar")) SetMaxGbkChar(kit::ParseInt(v));
  else if (kit::Equal(n, u"maxreturn")) SetMaxReturn(kit::ParseInt(v));
  else if (kit::Equal(n, u"tipvalue")) SetHintText(v);
  else if (kit::Equal(n, u"tipvaluecolor")) m_impl->hintColor = CRenderEngine::ParseColor(v);
  else if (kit::Equal(n, u"selimage")) SetSelImage(v);
  else if (kit::Equal(n, u"text")) SetText(v);
  else if (kit::Equal(n, u"vscrollbar")) EnableScrollBar(kit::ParseBool(v), false);
  else CContainerUI::SetAttribute(n, v);
}

// Measures how much room the text needs when wrapped at the width given in pwidth, and returns the
// width really used and the height. A text whose widest line is 180.2 comes back as 181 for an
// allowed 300. Other modes, aspects and widths of 0 or less are refused.
HRESULT CRichEditUI::TxGetNaturalSize(DWORD dwAspect, HDC, HDC, void*, DWORD dwMode, const SIZEL*, LONG* pwidth,
                                      LONG* pheight) {
  if (!pwidth || !pheight) return E_INVALIDARG;
  if (dwAspect != DVASPECT_CONTENT || dwMode != TXTNS_FITTOCONTENT || *pwidth <= 0) return E_INVALIDARG;
  m_impl->Relayout();
  QTextDocument& doc = m_impl->core.Doc();
  // The document is laid out at the trial width and then put back, so what is shown does not
  // change. The lines are marked for counting again because they were broken differently in
  // between.
  const qreal shown = doc.textWidth();
  doc.setTextWidth(*pwidth);
  // idealWidth is the widest laid-out line; an empty text still has one line.
  const LONG width = static_cast<LONG>(std::ceil(doc.idealWidth()));
  const LONG height = static_cast<LONG>(std::ceil(doc.size().height()));
  doc.setTextWidth(shown);
  m_impl->ForgetLines(0);
  *pwidth = std::min(width, *pwidth);
  *pheight = height;
  return S_OK;
}

SIZE CRichEditUI::EstimateSize(SIZE szAvailable) { return CContainerUI::EstimateSize(szAvailable); }

namespace {
// Shows the input method's composition at the caret, inside the text's own
// layout, without putting it in the text (the commit arrives as WM_CHAR).
void ShowComposition(QTextCursor& cursor, HWND hWnd, bool composing) {
  QString text;
  if (HIMC imc = composing ? ImmGetContext(hWnd) : nullptr) {
    // The first call, without a buffer, tells the length in bytes; two bytes make one character
    // unit. The second call fetches the text. If there is no composition, the text stays empty and
    // an earlier one is taken away below.
    const LONG bytes = ImmGetCompositionStringW(imc, GCS_COMPSTR, nullptr, 0);
    if (bytes > 0) {
      std::u16string buf(static_cast<size_t>(bytes) / 2, u'\0');
      ImmGetCompositionStringW(imc, GCS_COMPSTR, buf.data(), static_cast<DWORD>(bytes));
      text = QString::fromUtf16(buf.data(), static_cast<qsizetype>(buf.size()));
    }
    ImmReleaseContext(hWnd, imc);
  }
  QTextBlock block = cursor.block();
  // Nothing to do when the layout shows the same text already, which also covers ending a
  // composition that left nothing behind.
  if (!block.layout() || block.layout()->preeditAreaText() == text) return;
  block.layout()->setPreeditArea(text.isEmpty() ? -1 : cursor.position() - block.position(), text);
  // Setting the composition does not lay out the paragraph by itself; marking it dirty does.
  cursor.document()->markContentsDirty(block.position(), block.length());
}
}  // namespace

// Sees the window's messages ahead of the controls. Keys are taken when this control has the focus
// and are then marked as handled. Mouse messages are acted on but not marked, so that the window
// goes on with its own handling.
LRESULT CRichEditUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  if (!IsVisible() || !IsEnabled() || !m_pManager) return 0;
  if (uMsg == WM_IME_COMPOSITION || uMsg == WM_IME_ENDCOMPOSITION) {
    // A composition belongs to the focused control, and read-only text does not take any.
    if (m_pManager->GetFocus() != this || IsReadOnly()) return 0;
    ShowComposition(m_impl->core.Cursor(), m_pManager->GetPaintWindow(),
                    uMsg == WM_IME_COMPOSITION && (lParam & GCS_COMPSTR));
    m_impl->ForgetLines(m_impl->core.Cursor().blockNumber());  // no contentsChange for a composition
    m_impl->Relayout();
    Invalidate();
    return 0;
  }
  if (uMsg == WM_KEYDOWN || uMsg == WM_CHAR) {
    if (m_pManager->GetFocus() != this) return 0;
    // Enter without wanting returns, and Tab without wanting tabs, stay with the window.
    if (uMsg == WM_CHAR && wParam == u'\r' && !IsWantReturn()) {
      // The window is told, so it can use Enter as a command such as sending. The character is
      // marked as handled and does not reach the text.
      m_pManager->SendNotify(this, u"return");
      bHandled = true;
      return 0;
    }
    if ((uMsg == WM_KEYDOWN && wParam == VK_TAB) || (uMsg == WM_CHAR && wParam == u'\t')) {
      // Not marked as handled, so the window may use Tab to move the focus.
      if (!IsWantTab()) return 0;
    }
    LRESULT r = 0;
    TxSendMessage(uMsg, wParam, lParam, &r);
    bHandled = true;
    return r;
  }
  if (uMsg >= WM_MOUSEMOVE && uMsg <= WM_MBUTTONUP && uMsg != WM_MOUSEWHEEL) {
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const bool inside = CDuiRect(m_impl->TextRect()).Contains(pt);
    // Remembers where the press began, so that a release outside the text can still be matched to
    // it.
    if (uMsg == WM_LBUTTONDOWN) m_bMouseDownInside = inside;
    if (uMsg == WM_LBUTTONUP || uMsg == WM_LBUTTONDBLCLK || uMsg == WM_RBUTTONDOWN) {
      if (!inside && !m_bMouseDownInside) return 0;
    }
    // While selecting, moves outside still count and extend the selection. Otherwise the mouse has
    // left the text, and the object under it is forgotten.
    if (!inside && !m_impl->selecting) {
      if (uMsg == WM_MOUSEMOVE) m_impl->hoverCp = -1;
      return 0;
    }
    CControlUI* at = m_pManager->FindControl(pt);
    // A child control over the text, such as one belonging to an embedded object, gets its own
    // clicks. Moves and releases still come through, so that a selection dragged across it goes on
    // and can end.
    if (at && at != this && at->IsMouseEnabled() && uMsg != WM_MOUSEMOVE && uMsg != WM_LBUTTONUP) return 0;
    // The focus is taken before the message is carried out, so that the press already acts on the
    // focused control.
    if (uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK || uMsg == WM_RBUTTONDOWN) SetFocus();
    LRESULT r = 0;
    TxSendMessage(uMsg, wParam, lParam, &r);
    if (uMsg == WM_LBUTTONUP) m_bMouseDownInside = false;
    return r;
  }
  return 0;
}

}  // namespace DuiLib
