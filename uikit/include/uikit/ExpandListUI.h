#pragma once
// A tree list: rows hang on nodes, each node holds the caller's data pointer
// and may have child nodes whose rows follow it in the list. Collapsing a
// node hides the rows below it. The friend and group lists of the IM client
// keep a record per node and find it again from the row (row->GetNode()).
// Lives on the user-interface thread; the list owns its nodes and rows.

#include <memory>
#include <vector>

#include "uikit/ListUI.h"

namespace DuiLib {

class CExpandNode {
 public:
  void* GetData() const { return m_pData; }
  void SetData(void* pData) { m_pData = pData; }
  CExpandNode* GetParent() const { return m_pParent; }
  int GetChildCount() const { return static_cast<int>(m_children.size()); }
  CExpandNode* GetChild(int i) const;
  CListContainerElementUI* GetRow() const { return m_pRow; }
  bool IsExpanded() const { return m_bExpanded; }

 private:
  friend class CExpandListUI;
  void* m_pData = nullptr;                             // the caller's; never owned
  CExpandNode* m_pParent = nullptr;                    // null for a root node
  CListContainerElementUI* m_pRow = nullptr;           // owned by the list
  std::vector<std::unique_ptr<CExpandNode>> m_children;
  bool m_bExpanded = true;
  bool m_bMarked = false;  // only inside SetChildOrder
};

class CExpandListUI : public CListUI {
 public:
  CExpandListUI();
  ~CExpandListUI() override;

  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  // Adds a node with its row under pParent (null: a root node), after the
  // parent's other descendants; null when the row is missing or already in
  // a list, or the parent is not a node of this list.
  CExpandNode* AddNode(void* pData, CExpandNode* pParent, CListContainerElementUI* pRow);
  // Removes a node, its descendants and their rows.
  bool RemoveNode(CExpandNode* pNode);
  int GetRootCount() const { return static_cast<int>(m_roots.size()); }
  CExpandNode* GetRoot(int i) const;
  // Shows or hides the rows below a node. Hiding a node's own row does not
  // hide its children.
  void ExpandNode(CExpandNode* pNode, bool bExpand);

  // Sorts the children of every node with the caller's comparison of rows;
  // children stay under their parent.
  bool SortItems(PULVCompareFunc pfnCompare, UINT_PTR dwData);
  // Puts the children of pParent (null: the root nodes) in the given order,
  // for a caller that sorts on keys of its own: a comparison per pair of rows
  // reaches its data through row and node, which a large list cannot keep in
  // cache. False, and nothing moved, unless the order holds each child once.
  bool SetChildOrder(CExpandNode* pParent, const std::vector<CExpandNode*>& order);

  void RemoveAll() override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;

 private:
  // The node and all its ancestors are expanded.
  bool IsOpen(const CExpandNode* pNode) const;
  void ReapplyExpansion();
  // Index after the last row of the node and its descendants.
  int EndOf(const CExpandNode* pNode) const;
  void CollectRows(const CExpandNode* pNode, std::vector<CControlUI*>& out) const;
  // Lays the rows out in tree order after the nodes moved; rows added
  // without a node stay last.
  bool RelayRows();
  void ApplyExpansion(CExpandNode* pNode, bool bShown);
  std::vector<std::unique_ptr<CExpandNode>>& SiblingsOf(CExpandNode* pNode);

  std::vector<std::unique_ptr<CExpandNode>> m_roots;
};

}  // namespace DuiLib
