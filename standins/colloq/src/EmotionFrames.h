#pragma once
// The system emotions' frames for the chat windows. Each window has its own
// paint manager, so the frames are unpacked once for the process (in the
// background reader) and kept as their picture bytes; a window decodes the
// frames of the emotions it shows into its own manager.
//
// User-interface thread. Lives until the process ends.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "richedit/ReadFileMgr.h"

namespace DuiLib {
class CPaintManagerUI;
}

namespace colloq {

class EmotionFrames : public IReadNotify {
 public:
  static EmotionFrames& Instance();

  // Starts unpacking the archive unless done or under way; false when the
  // reader does not run (asked again on the next call).
  bool Load();
  bool IsLoaded() const { return m_loaded; }
  // Puts the frames of emotion `id` into `pm`; false while any is missing.
  bool AddFrames(DuiLib::CPaintManagerUI& pm, int id) const;
  // Called once the frames are here; the key takes the call back out.
  void Subscribe(const void* key, std::function<void()> loaded);
  void Unsubscribe(const void* key);

  void OnReadFileResult(const CRefPtr<ProtoValueCount>& result) override;

 private:
  EmotionFrames() = default;
  ~EmotionFrames() = default;

  bool m_asked = false;
  bool m_loaded = false;
  std::map<std::u16string, std::vector<unsigned char>> m_frames;  // frame key -> TGA bytes
  std::map<const void*, std::function<void()>> m_waiting;
};

}  // namespace colloq
