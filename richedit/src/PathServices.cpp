#include "PathServices.h"

namespace quillon {
namespace {

// Until the configuration library offers its word tree: no emoji, no files.
class NoPaths : public PathServices {
 public:
  void SplitEmoji(const std::u16string&, std::vector<std::u16string>* pieces,
                  std::vector<std::u16string>* emojis) override {
    pieces->clear();
    emojis->clear();
  }
  std::u16string SysEmotionFile(int) override { return {}; }
};

NoPaths g_default;
PathServices* g_current = &g_default;

}  // namespace

PathServices& Paths() { return *g_current; }

PathServices* SetPathServicesForTesting(PathServices* services) {
  PathServices* before = g_current;
  g_current = services ? services : &g_default;
  return before;
}

}  // namespace quillon
