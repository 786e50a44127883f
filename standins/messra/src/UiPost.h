#pragma once
// Work handed to the user-interface thread from the library's own threads (network, stores,
// transfers). A closure whose owner is gone (the token is false) is dropped unrun.

#include <functional>
#include <memory>

namespace messra {

void PostToUi(const std::shared_ptr<bool>& alive, std::function<void()> fn);

}  // namespace messra
