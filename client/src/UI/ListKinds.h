#pragma once
// Kind codes the client's list rows and row buttons carry, so that the main
// window can tell what was clicked without knowing the row classes.

enum ListKindCode : int {
  kKindNone = 0,
  // Friend list.
  kKindFriendRow = 2,
  kKindListHeader = 4,
  kKindFriendHead = 5,
  kKindFriendIgnore = 6,
  // Group list.
  kKindGroupRow = 4098,
  kKindGroupHeader = 4099,
  kKindGroupIgnore = 4100,
  kKindTmpGroupRow = 4101,
  kKindTmpOrFactionHeader = 4102,
  kKindFactionRow = 4107,
  // Recent-contact list.
  kKindRecentFriend = 8194,
  kKindRecentGroup = 8195,
  kKindRecentTmpGroup = 8196,
  kKindRecentFaction = 8197,
  kKindRecentFriendHead = 8198,
  kKindRecentIgnore = 8199,
  kKindRecentRecommend = 8200,
};

// Contact types, shared with the alert queue and the saved recent contacts.
enum ContactType : int {
  CONTACT_FRIEND = 1,
  CONTACT_GROUP = 2,
  CONTACT_TMP_GROUP = 3,
  CONTACT_FACTION = 4,
  CONTACT_RECOMMEND = 20,
};
