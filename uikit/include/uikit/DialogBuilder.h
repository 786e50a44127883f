#pragma once
// Builds a control tree from a layout file (XML). The root <Window> element
// sets the window's attributes on the paint manager (size, caption, sizebox,
// roundcorner, mininfo, maxinfo, bkcolor, alpha, ...); <Font>, <Image> and
// <Default> children register fonts, images and default attribute lists; the
// first control element becomes the root of the tree.

#include "uikit/ControlUI.h"

namespace DuiLib {

class CDialogBuilder {
 public:
  // Loads a file (relative paths start at the manager's skin folder) and
  // builds the tree; null when the file is missing or malformed.
  CControlUI* Create(LPCTSTR pstrXml, LPCTSTR type = nullptr, IDialogBuilderCallback* pCallback = nullptr,
                     CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
  // Builds from the text of a layout instead of a file.
  CControlUI* CreateFromText(LPCTSTR pstrXmlText, IDialogBuilderCallback* pCallback = nullptr,
                             CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
  // Why the last Create returned null, for logs.
  const CDuiString& GetLastErrorMessage() const { return m_sError; }

  // Makes a control of a kit class by its layout name ("Button",
  // "VerticalLayout", ...); null for an unknown name.
  static CControlUI* CreateKitControl(LPCTSTR pstrClass);
  // Adds a control kind that layouts can name (lists, edits ... register
  // themselves here); a later registration of a name replaces the earlier.
  using ControlFactory = CControlUI* (*)();
  static void RegisterControl(LPCTSTR pstrClass, ControlFactory factory);

 private:
  CDuiString m_sError;
};

}  // namespace DuiLib
