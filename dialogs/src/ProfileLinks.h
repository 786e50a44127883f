#pragma once
// Where the small windows (hover card, group card) open a user's profile and
// the add-friend request: one place, so that both follow the dialog manager's
// profile windows.

#include <cstdint>

namespace profile_links {

// The user's profile window, no owner.
void OpenUserInfo(std::uint32_t uid);
// The add-friend request to the user, no owner (nothing for a friend).
void OpenAddFriend(std::uint32_t uid);

}  // namespace profile_links
