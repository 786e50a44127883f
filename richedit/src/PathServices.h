#pragma once
// What the library asks of the configuration library's path manager: the
// emoji word tree and the picture files of the built-in emotions. One narrow
// seam, so the calls sit in one place.

#include <string>
#include <vector>

namespace quillon {

class PathServices {
 public:
  virtual ~PathServices() = default;
  // Splits text by the emoji word tree: the pieces in text order, where each
  // emoji found stands as an empty piece, and the emoji texts found. Both
  // stay empty when the text holds no emoji.
  virtual void SplitEmoji(const std::u16string& text, std::vector<std::u16string>* pieces,
                          std::vector<std::u16string>* emojis) = 0;
  // The picture file of a built-in emotion; empty when there is none.
  virtual std::u16string SysEmotionFile(int emotionId) = 0;
};

PathServices& Paths();
// Installs a replacement (null restores the default); returns the one before.
PathServices* SetPathServicesForTesting(PathServices* services);

}  // namespace quillon
