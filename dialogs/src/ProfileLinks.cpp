#include "ProfileLinks.h"

#include "runtime/FileLogger.h"

namespace profile_links {

// TODO(#39): the profile and add-friend windows come with the profile rows of the dialog manager.
void OpenUserInfo(std::uint32_t uid) {
  FileLogger::Instance().Log(BaseLogger::kWarning, u"panelora: no profile window for %u yet", uid);
}

void OpenAddFriend(std::uint32_t uid) {
  FileLogger::Instance().Log(BaseLogger::kWarning, u"panelora: no add-friend window for %u yet", uid);
}

}  // namespace profile_links
