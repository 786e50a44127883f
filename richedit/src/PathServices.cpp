/*
 * Forwards emoji splitting and emotion file lookup to the path manager singleton, through a
 * pointer that can be switched to another implementation.
 */
#include "PathServices.h"

#include "setvara/TVPathMgr.h"

namespace quillon {
namespace {

// The configuration library's path manager.
class PathManager : public PathServices {
 public:
  void SplitEmoji(const std::u16string& text, std::vector<std::u16string>* pieces,
                  std::vector<std::u16string>* emojis) override {
    CTVPathMgr::Instance().GetEmojiTree().FindString(text, *pieces, *emojis);
  }
  std::u16string SysEmotionFile(int emotionId) override {
    return CTVPathMgr::Instance().GetSysEmotionFileById(emotionId, 0);
  }
};

PathManager g_default;
PathServices* g_current = &g_default;

}  // namespace

PathServices& Paths() { return *g_current; }

PathServices* SetPathServicesForTesting(PathServices* services) {
  PathServices* before = g_current;
  // The replacement is not owned: it must outlive its use here, and the caller puts back the
  // returned one.
  g_current = services ? services : &g_default;
  return before;
}

}  // namespace quillon
