#pragma once
// One found user of the find dialog: a row of the card list whose children
// the dialog builds (and rebuilds when the user's record changes).

#include "uikit/ListUI.h"

class CFriendCardUI : public DuiLib::CListContainerElementUI {
 public:
  LPCTSTR GetClass() const override { return u"FriendCardUI"; }
};
