/*
 * Turns an XML layout into a tree of controls. Create reads a file and CreateFromText takes the
 * text itself; both parse it with pugixml and give the document to a Parser, which applies the
 * settings of a Window root to the paint manager and then builds the controls recursively. The
 * settings have to come first, because default attribute lists are read while each control is
 * made. A layout that can't be opened or parsed, or has no root, returns null and leaves a message
 * in m_sError.
 */
#include "uikit/DialogBuilder.h"

#include <QFile>
#include <map>
#include <pugixml.hpp>

#include "KitInternal.h"
#include "uikit/ButtonUI.h"
#include "uikit/ContainerUI.h"
#include "uikit/EditUI.h"
#include "uikit/LabelUI.h"
#include "uikit/OptionUI.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/PictureUI.h"
#include "uikit/ProgressUI.h"
#include "uikit/RenderEngine.h"

namespace DuiLib {
namespace {

// Filled on first use, so RegisterControl can be called as early as static initialisation. One
// table serves the whole process.
std::map<std::u16string, CDialogBuilder::ControlFactory>& Factories() {
  static std::map<std::u16string, CDialogBuilder::ControlFactory> f = {
      {u"Control", []() -> CControlUI* { return new CControlUI; }},
      {u"Container", []() -> CControlUI* { return new CContainerUI; }},
      {u"VerticalLayout", []() -> CControlUI* { return new CVerticalLayoutUI; }},
      {u"HorizontalLayout", []() -> CControlUI* { return new CHorizontalLayoutUI; }},
      {u"TabLayout", []() -> CControlUI* { return new CTabLayoutUI; }},
      {u"Label", []() -> CControlUI* { return new CLabelUI; }},
      {u"Edit", []() -> CControlUI* { return new CEditUI; }},
      {u"RichEdit", []() -> CControlUI* { return new CRichEditUI; }},
      {u"Text", []() -> CControlUI* { return new CTextUI; }},
      {u"Button", []() -> CControlUI* { return new CButtonUI; }},
      {u"Option", []() -> CControlUI* { return new COptionUI; }},
      {u"CheckBox", []() -> CControlUI* { return new CCheckBoxUI; }},
      {u"Progress", []() -> CControlUI* { return new CProgressUI; }},
      {u"Slider", []() -> CControlUI* { return new CSliderUI; }},
      {u"Picture", []() -> CControlUI* { return new CPictureUI; }},
      {u"GifAnim", []() -> CControlUI* { return new CGifAnimUI; }},
      {u"ImagePlayer", []() -> CControlUI* { return new CImagePlayerUI; }},
  };
  return f;
}

CDuiString U(const char* utf8) { return CDuiString::FromUtf8(utf8 ? utf8 : ""); }

class Parser {
 public:
  Parser(IDialogBuilderCallback* cb, CPaintManagerUI* pm, CDuiString& error) : m_cb(cb), m_pm(pm), m_error(error) {}

  CControlUI* Build(const pugi::xml_document& doc, CControlUI* parent) {
    pugi::xml_node root = doc.document_element();
    if (!root) {
      m_error = u"layout has no root element";
      return nullptr;
    }
    // A root other than Window is itself a control, so the walk starts at its parent, the document
    // node, and finds that root as a child. A Window makes no control, so there the walk starts at
    // its children.
    if (std::string_view(root.name()) != "Window") return ParseControls(root.parent(), parent);
    ApplyWindow(root);
    CControlUI* tree = ParseControls(root, parent);
    // Colour 0 counts as unset on both sides: the window's bkcolor only fills in for a first
    // control that has no colour of its own.
    if (tree && m_rootBkColor && !tree->GetBkColor()) tree->SetBkColor(m_rootBkColor);
    return tree;
  }

 private:
  // Without a paint manager nothing is kept, not even bkcolor, because the method returns before
  // it reads the attributes.
  void ApplyWindow(pugi::xml_node w) {
    for (pugi::xml_node child : w.children()) {
      std::string_view n = child.name();
      if (n == "Font") AddFont(child);
      if (n == "Image" && m_pm) m_pm->AddImage(U(child.attribute("name").value()), static_cast<LPCTSTR>(nullptr),
                                                CRenderEngine::ParseColor(U(child.attribute("mask").value())));
      if (n == "Default" && m_pm)
        m_pm->AddDefaultAttributeList(U(child.attribute("name").value()), U(child.attribute("value").value()));
    }
    if (!m_pm) return;
    for (pugi::xml_attribute a : w.attributes()) {
      std::string_view n = a.name();
      CDuiString v = U(a.value());
      if (n == "size") {
        SIZE s = kit::ParseSize(v);
        m_pm->SetInitSize(s.cx, s.cy);
      } else if (n == "sizebox") {
        m_pm->SetSizeBox(kit::ParseRect(v));
      } else if (n == "caption") {
        m_pm->SetCaptionRect(kit::ParseRect(v));
      } else if (n == "roundcorner") {
        SIZE s = kit::ParseSize(v);
        m_pm->SetRoundCorner(s.cx, s.cy);
      } else if (n == "mininfo") {
        SIZE s = kit::ParseSize(v);
        m_pm->SetMinInfo(s.cx, s.cy);
      } else if (n == "maxinfo") {
        SIZE s = kit::ParseSize(v);
        m_pm->SetMaxInfo(s.cx, s.cy);
      } else if (n == "alpha") {
        m_pm->SetTransparent(kit::ParseInt(v));
      } else if (n == "bktrans") {
        m_pm->SetBackgroundTransparent(kit::ParseBool(v));
      } else if (n == "defaultfontcolor") {
        m_pm->SetDefaultFontColor(CRenderEngine::ParseColor(v));
      } else if (n == "disabledfontcolor") {
        m_pm->SetDefaultDisabledColor(CRenderEngine::ParseColor(v));
      } else if (n == "bkcolor") {
        m_rootBkColor = CRenderEngine::ParseColor(v);
      }
    }
  }

  void AddFont(pugi::xml_node f) {
    if (!m_pm) return;
    CDuiString name = U(f.attribute("name").value());
    int size = f.attribute("size").as_int(12);
    bool bold = f.attribute("bold").as_bool(), underline = f.attribute("underline").as_bool(),
         italic = f.attribute("italic").as_bool();
    // id and default are independent: a font may have both, one or neither. The id is tested for
    // presence, not value, so an id of 0 is registered too.
    if (f.attribute("id")) m_pm->AddFont(f.attribute("id").as_int(), name, size, bold, underline, italic);
    if (f.attribute("default").as_bool()) m_pm->SetDefaultFont(name, size, bold, underline, italic);
  }

  // Builds the control children of a node; returns the first one made.
  CControlUI* ParseControls(pugi::xml_node node, CControlUI* parent) {
    CControlUI* first = nullptr;
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      std::string_view tag = child.name();
      // ApplyWindow has already dealt with these under a Window root. Skipping them keeps their
      // names from reaching the callback as control classes.
      if (tag == "Font" || tag == "Image" || tag == "Default") continue;
      CControlUI* c = nullptr;
      if (tag == "Include") {
        // The nested build has already added the included controls to parent, so AddTo must not
        // run on them again. c is the first of them, or null if none was built, and then a later
        // sibling can become first.
        c = ParseInclude(child, parent);
      } else {
        c = Make(child);
        // An unknown class drops its whole subtree, as children are parsed only after their
        // control exists.
        if (!c) continue;
        // Children go in before the control joins its parent: for a Label inside a Container, the
        // Label is added to the Container first, then the Container to parent.
        ParseControls(child, c);
        // If parent is no container or refuses the control, nobody has taken ownership of it, so
        // it is deleted here.
        if (parent && !AddTo(parent, c)) {
          delete c;
          continue;
        }
      }
      if (!first) first = c;
    }
    return first;
  }

  CControlUI* ParseInclude(pugi::xml_node inc, CControlUI* parent) {
    if (++m_depth > 8) {  // guards against a layout that includes itself
      --m_depth;
      return nullptr;
    }
    CDialogBuilder builder;
    CControlUI* c = builder.Create(U(inc.attribute("source").value()), nullptr, m_cb, m_pm, parent);
    --m_depth;
    return c;
  }

  static bool AddTo(CControlUI* parent, CControlUI* c) {
    auto* box = static_cast<IContainerUI*>(parent->GetInterface(u"IContainer"));
    return box && box->Add(c);
  }

  CControlUI* Make(pugi::xml_node el) {
    const CDuiString cls = U(el.name());
    // The table wins over the callback, which sees only names the table lacks. Replacing a kit
    // class therefore takes RegisterControl, which overwrites the entry.
    CControlUI* c = CDialogBuilder::CreateKitControl(cls);
    if (!c && m_cb) c = m_cb->CreateControl(cls);
    if (!c) return nullptr;
    if (m_pm) {
      // Defaults go first so that the element's own attributes, set afterwards in document order,
      // can override them.
      if (LPCTSTR defaults = m_pm->GetDefaultAttributeList(cls)) c->ApplyAttributeList(defaults);
    }
    for (pugi::xml_attribute a : el.attributes()) c->SetAttribute(U(a.name()), U(a.value()));
    return c;
  }

  IDialogBuilderCallback* m_cb;
  CPaintManagerUI* m_pm;
  CDuiString& m_error;
  DWORD m_rootBkColor = 0;
  int m_depth = 0;
};

}  // namespace

CControlUI* CDialogBuilder::CreateKitControl(LPCTSTR pstrClass) {
  auto& f = Factories();
  auto it = f.find(pstrClass ? pstrClass : u"");
  return it == f.end() ? nullptr : it->second();
}

void CDialogBuilder::RegisterControl(LPCTSTR pstrClass, ControlFactory factory) {
  if (pstrClass && factory) Factories()[pstrClass] = factory;
}

CControlUI* CDialogBuilder::Create(LPCTSTR pstrXml, LPCTSTR, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent) {
  CDuiString path(pstrXml);
  path.Replace(u"\\", u"/");
  // Without a manager the path is opened as given, so a relative one depends on the working
  // directory.
  if (pManager) path = pManager->ResolvePath(path);
  QFile file(kit::ToQ(path));
  if (!file.open(QIODevice::ReadOnly)) {
    m_sError = CDuiString(u"cannot open layout ") + path;
    return nullptr;
  }
  const QByteArray bytes = file.readAll();
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
  if (!r) {
    m_sError = CDuiString(u"malformed layout ") + path + u": " + CDuiString::FromUtf8(r.description());
    return nullptr;
  }
  // The parser holds m_sError by reference, so a missing root found in Build is reported through
  // this builder.
  Parser parser(pCallback, pManager, m_sError);
  return parser.Build(doc, pParent);
}

CControlUI* CDialogBuilder::CreateFromText(LPCTSTR pstrXmlText, IDialogBuilderCallback* pCallback,
                                           CPaintManagerUI* pManager, CControlUI* pParent) {
  const std::string utf8 = CDuiString(pstrXmlText).ToUtf8();
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(utf8.data(), utf8.size());
  if (!r) {
    m_sError = CDuiString(u"malformed layout: ") + CDuiString::FromUtf8(r.description());
    return nullptr;
  }
  Parser parser(pCallback, pManager, m_sError);
  return parser.Build(doc, pParent);
}

}  // namespace DuiLib
