#pragma once
// Kind codes the client's list rows and row buttons carry, so that the main
// window can tell what was clicked without knowing the row classes.

enum ListKindCode : int {
  kKindNone = 0,
  kKindFriendRow = 2,
  kKindListHeader = 4,
  kKindFriendHead = 5,
  kKindFriendIgnore = 6,
};
