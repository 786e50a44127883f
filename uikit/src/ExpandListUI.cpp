/*
 * Shows a tree as a flat list: nodes own their children, and each node points to the list row that
 * displays it. Structural changes go through both sides, so the row order follows the tree depth
 * first and no row keeps a pointer to a freed node. Sorting and reordering change the tree first
 * and then rebuild the row order from it. Collapsing removes nothing; it only hides rows, and the
 * hiding is applied again whenever the list itself is shown.
 */
#include "uikit/ExpandListUI.h"

#include <algorithm>

#include "KitInternal.h"
#include "uikit/DialogBuilder.h"

namespace DuiLib {
namespace {

const bool kRegistered = [] {
  CDialogBuilder::RegisterControl(u"ExpandList", []() -> CControlUI* { return new CExpandListUI; });
  return true;
}();

}  // namespace

CExpandNode* CExpandNode::GetChild(int i) const {
  return i >= 0 && i < GetChildCount() ? m_children[static_cast<size_t>(i)].get() : nullptr;
}

CExpandListUI::CExpandListUI() = default;
CExpandListUI::~CExpandListUI() {
  // Rows go with the body; they must not point at freed nodes meanwhile.
  for (int i = 0; i < GetCount(); ++i)
    if (auto* row = static_cast<CListContainerElementUI*>(GetItemAt(i)->GetInterface(u"ListContainerElement")))
      row->SetNode(nullptr);
}

LPCTSTR CExpandListUI::GetClass() const { return u"ExpandListUI"; }
void* CExpandListUI::GetInterface(LPCTSTR pstrName) {
  return kit::Equal(pstrName, u"ExpandList") ? this : CListUI::GetInterface(pstrName);
}

CExpandNode* CExpandListUI::GetRoot(int i) const {
  return i >= 0 && i < GetRootCount() ? m_roots[static_cast<size_t>(i)].get() : nullptr;
}

// Returns the vector that owns the node, which for a node without a parent is the root list. It
// reads the node, so call it before the node is freed.
std::vector<std::unique_ptr<CExpandNode>>& CExpandListUI::SiblingsOf(CExpandNode* pNode) {
  return pNode->m_pParent ? pNode->m_pParent->m_children : m_roots;
}

void CExpandListUI::CollectRows(const CExpandNode* pNode, std::vector<CControlUI*>& out) const {
  out.push_back(pNode->m_pRow);
  for (auto& c : pNode->m_children) CollectRows(c.get(), out);
}

// Follows the last child down to the deepest one, whose row closes the subtree. With A at row 0,
// its child B at 1 and B's child C at 2, the result for A is 3.
int CExpandListUI::EndOf(const CExpandNode* pNode) const {
  const CExpandNode* last = pNode;
  while (!last->m_children.empty()) last = last->m_children.back().get();
  return GetItemIndex(last->m_pRow) + 1;
}

// The row must be new: one that already has a parent or a node is refused, as is a parent node
// whose row is not in this list. A null pParent adds a root after all present rows.
CExpandNode* CExpandListUI::AddNode(void* pData, CExpandNode* pParent, CListContainerElementUI* pRow) {
  if (!pRow || pRow->GetParent() || pRow->GetNode()) return nullptr;
  if (pParent && GetItemIndex(pParent->m_pRow) < 0) return nullptr;
  const int at = pParent ? EndOf(pParent) : GetCount();
  auto node = std::make_unique<CExpandNode>();
  node->m_pData = pData;
  node->m_pParent = pParent;
  node->m_pRow = pRow;
  pRow->SetNode(node.get());  // before the row's DoInit, which runs inside AddAt
  if (!CListUI::AddAt(pRow, at)) {
    // The node is freed on return, so the row must let go of it first.
    pRow->SetNode(nullptr);
    return nullptr;
  }
  // Taken before the move below empties the pointer. The node itself stays at its address, so the
  // row's link remains valid.
  CExpandNode* result = node.get();
  (pParent ? pParent->m_children : m_roots).push_back(std::move(node));
  if (pParent && !IsOpen(pParent)) pRow->SetInternVisible(false);
  return result;
}

// Removes the node with its whole subtree. The rows are gathered while the tree is intact, then
// unlinked and removed, and only then are the nodes freed. pNode and its descendants are invalid
// afterwards.
bool CExpandListUI::RemoveNode(CExpandNode* pNode) {
  if (!pNode || GetItemIndex(pNode->m_pRow) < 0) return false;
  std::vector<CControlUI*> rows;
  CollectRows(pNode, rows);
  for (CControlUI* r : rows) {
    static_cast<CListContainerElementUI*>(r)->SetNode(nullptr);
    CListUI::Remove(r);
  }
  auto& siblings = SiblingsOf(pNode);
  siblings.erase(std::find_if(siblings.begin(), siblings.end(), [&](auto& n) { return n.get() == pNode; }));
  return true;
}

// Sets the rows below pNode, not its own. A collapsed child stays visible while its descendants
// are hidden, and their own expansion flags are kept, so reopening it restores the earlier
// picture.
void CExpandListUI::ApplyExpansion(CExpandNode* pNode, bool bShown) {
  for (auto& c : pNode->m_children) {
    c->m_pRow->SetInternVisible(bShown);
    ApplyExpansion(c.get(), bShown && c->m_bExpanded);
  }
}

// Only collapsing hides rows below a node. A row hidden on its own (the
// group list's kind headers never show) keeps its children in view.
bool CExpandListUI::IsOpen(const CExpandNode* pNode) const {
  for (const CExpandNode* n = pNode; n; n = n->m_pParent)
    if (!n->m_bExpanded) return false;
  return true;
}

void CExpandListUI::ExpandNode(CExpandNode* pNode, bool bExpand) {
  if (!pNode || pNode->m_bExpanded == bExpand) return;
  pNode->m_bExpanded = bExpand;
  pNode->m_pRow->Expand(bExpand);
  // With the list hidden only the flag changes here; ReapplyExpansion brings the rows in line when
  // the list is shown.
  if (IsVisible()) ApplyExpansion(pNode, IsOpen(pNode));
  GetList()->NeedUpdate();
}

// Showing the list again (its own flag, or a tab page above it) makes every
// row visible; rows under collapsed nodes are hidden once more.
void CExpandListUI::ReapplyExpansion() {
  if (!IsVisible()) return;
  for (auto& r : m_roots) ApplyExpansion(r.get(), r->m_bExpanded);
}
void CExpandListUI::SetVisible(bool bVisible) {
  // The base call must come first, since it would undo any hiding done before it.
  CListUI::SetVisible(bVisible);
  ReapplyExpansion();
}
void CExpandListUI::SetInternVisible(bool bVisible) {
  CListUI::SetInternVisible(bVisible);
  ReapplyExpansion();
}

// Sorts siblings among themselves, level by level, so children stay with their parent. The
// callback receives the two row pointers, not the nodes' data, and equal rows keep their order.
bool CExpandListUI::SortItems(PULVCompareFunc pfnCompare, UINT_PTR dwData) {
  if (!pfnCompare) return false;
  auto less = [&](const std::unique_ptr<CExpandNode>& a, const std::unique_ptr<CExpandNode>& b) {
    return pfnCompare(reinterpret_cast<UINT_PTR>(a->m_pRow), reinterpret_cast<UINT_PTR>(b->m_pRow), dwData) < 0;
  };
  std::vector<std::vector<std::unique_ptr<CExpandNode>>*> levels{&m_roots};
  while (!levels.empty()) {
    auto* v = levels.back();
    levels.pop_back();
    std::stable_sort(v->begin(), v->end(), less);
    // Sorting moves the owning pointers and not the nodes, so these addresses of child vectors
    // stay valid on the stack.
    for (auto& n : *v) levels.push_back(&n->m_children);
  }
  return RelayRows();
}

// Accepts only a full permutation of the parent's children, or of the roots for a null parent. For
// children A and B, the order A, A fails because the second A is no longer marked.
bool CExpandListUI::SetChildOrder(CExpandNode* pParent, const std::vector<CExpandNode*>& order) {
  if (pParent && GetItemIndex(pParent->m_pRow) < 0) return false;
  auto& children = pParent ? pParent->m_children : m_roots;
  if (order.size() != children.size()) return false;
  for (auto& c : children) c->m_bMarked = true;
  // Marks are set only on this parent's children and each is taken once.
  bool valid = true;
  for (CExpandNode* n : order) {
    if (!n || !n->m_bMarked) {
      valid = false;
      break;
    }
    n->m_bMarked = false;
  }
  if (!valid) {
    // A mark left behind would let this node pass as a child of another parent in a later call.
    for (auto& c : children) c->m_bMarked = false;
    return false;
  }
  // Resetting the slots without this release would delete nodes that are still waiting in the
  // order.
  for (auto& c : children) c.release();  // owned again below, in the new order
  for (std::size_t i = 0; i < order.size(); ++i) children[i].reset(order[i]);
  return RelayRows();
}

bool CExpandListUI::RelayRows() {
  // The rows follow the tree depth first; rows added without a node stay last.
  std::vector<CControlUI*> order;
  order.reserve(static_cast<std::size_t>(GetCount()));
  for (auto& r : m_roots) CollectRows(r.get(), order);
  const std::size_t treeRows = order.size();
  std::vector<CControlUI*>& items = GetList()->Items();
  if (treeRows != items.size()) {
    for (CControlUI* c : items) {
      auto* row = static_cast<CListContainerElementUI*>(c->GetInterface(u"ListContainerElement"));
      if (!row || !row->GetNode()) order.push_back(c);
    }
  }
  if (order.size() != items.size()) return false;  // never expected: every row is listed once
  // The selection is remembered as a control, because its index may change with the new order.
  CControlUI* selected = GetItemAt(m_iCurSel);
  items = std::move(order);
  // Tree rows are list elements: no interface look-up per row.
  for (std::size_t i = 0; i < treeRows; ++i)
    static_cast<CListContainerElementUI*>(items[i])->SetIndex(static_cast<int>(i));
  Reindex(static_cast<int>(treeRows));
  m_iCurSel = selected ? GetItemIndex(selected) : -1;
  GetList()->NeedUpdate();
  return true;
}

void CExpandListUI::RemoveAll() {
  for (int i = 0; i < GetCount(); ++i)
    if (auto* row = static_cast<CListContainerElementUI*>(GetItemAt(i)->GetInterface(u"ListContainerElement")))
      row->SetNode(nullptr);
  m_roots.clear();
  CListUI::RemoveAll();
}

// Removing a row that has a node takes the rows of all its descendants along. A single RemoveAt
// can therefore shorten the list by more than one row.
bool CExpandListUI::Remove(CControlUI* pControl) {
  auto* row = pControl ? static_cast<CListContainerElementUI*>(pControl->GetInterface(u"ListContainerElement"))
                       : nullptr;
  if (row && row->GetNode()) return RemoveNode(row->GetNode());
  return CListUI::Remove(pControl);
}

bool CExpandListUI::RemoveAt(int iIndex) { return Remove(GetItemAt(iIndex)); }

}  // namespace DuiLib
