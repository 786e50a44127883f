/*
 * Turns the system emotion archive into pictures that each chat window can draw. Load asks the
 * background reader for the archive, and OnReadFileResult later sorts its entries into
 * descriptions for CTVPathMgr and raw frame bytes for m_frames. AddFrames then joins the two: the
 * description lists the frame keys, and the bytes under those keys are decoded into the window's
 * manager. Callers that come before the result wait in m_waiting.
 */
#include "EmotionFrames.h"

#include <charconv>
#include <cstdint>

#include "setvara/TVPathMgr.h"
#include "uikit/PaintManagerUI.h"
#include "uikit/RenderEngine.h"
#include "uikit/XImage.h"

namespace colloq {

namespace {

// Addresses travel through ProtoValue as 64-bit integers; a stored 0 comes back as a null pointer,
// which the callers test for.
template <class T>
T* At(const ProtoValue& value) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(static_cast<std::uint64_t>(value)));
}

// "<id>.spr" at the top of the archive describes emotion id.
bool DescriptionId(const std::u16string& name, int* id) {
  if (name.size() <= 4 || name.compare(name.size() - 4, 4, u".spr") != 0) return false;
  std::string digits;
  for (std::size_t i = 0; i + 4 < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9') return false;
    digits += static_cast<char>(name[i]);
  }
  // Both checks matter: a number too large for int gives an error, so "99999999999.spr" is
  // refused, while "12.spr" gives 12.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *id);
  return error == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

EmotionFrames& EmotionFrames::Instance() {
  // Never destroyed: the reader may still hold it as a receiver at exit.
  static EmotionFrames* frames = new EmotionFrames;
  return *frames;
}

bool EmotionFrames::Load() {
  if (m_asked) return true;
  const std::u16string zip = CTVPathMgr::Instance().GetSystemEmotionZipPath();
  m_asked = CReadFileMgr::Instance().UnZipFile(this, zip, CReadFileMgr::kUnzipImages, u"");
  return m_asked;
}

void EmotionFrames::OnReadFileResult(const CRefPtr<ProtoValueCount>& result) {
  if (!result) return;
  ProtoValue& value = result->value;
  const std::u16string zip = CTVPathMgr::Instance().GetSystemEmotionZipPath();
  ProtoValue& files = value[u"files"];
  ProtoValue& buffers = value[u"buffers"];
  ProtoValue& infos = value[u"imageinfos"];
  for (unsigned i = 0; i < files.size(); ++i) {
    const std::u16string name = static_cast<const char16_t*>(files[i]);
    // The bitmaps decoded in the background lose a frame's alpha: the bytes
    // are decoded again per window instead.
    if (auto* info = At<DuiLib::TImageInfo>(infos[i])) DuiLib::CRenderEngine::FreeImage(info);
    infos[i] = std::uint64_t{0};
    auto* bytes = At<unsigned char>(buffers[i]);
    // Zeroing the slot takes the buffer out of the result, so from here this loop must delete it
    // or pass it on.
    buffers[i] = std::uint64_t{0};
    if (!bytes) continue;
    const auto size = static_cast<std::size_t>(static_cast<std::uint64_t>(value[u"sizes"][i]));
    int id = 0;
    if (DescriptionId(name, &id)) {
      // The main window may have read it already.
      if (!CTVPathMgr::Instance().GetEmotionPathById(id)) {
        // The buffer goes to ParseEmotionPath, so the continue skips the delete[] below.
        CTVPathMgr::Instance().ParseEmotionPath(id, bytes, size);
        continue;
      }
    } else {
      // The key is archive path plus entry name, the form in which AddFrames must find it in
      // path->frames.
      m_frames[zip + name].assign(bytes, bytes + size);
    }
    delete[] bytes;
  }
  m_loaded = true;
  // The list is moved out and m_loaded set first, so a callback may call Subscribe without
  // disturbing this loop.
  auto waiting = std::move(m_waiting);
  m_waiting.clear();
  for (auto& [key, loaded] : waiting) loaded();
}

bool EmotionFrames::AddFrames(DuiLib::CPaintManagerUI& pm, int id) const {
  const EmotionPath* path = CTVPathMgr::Instance().GetEmotionPathById(id);
  if (!path) return false;
  bool all = true;
  for (const std::u16string& key : path->frames) {
    if (pm.GetImage(key.c_str())) continue;
    const auto it = m_frames.find(key);
    DuiLib::CxImage frame;
    if (it == m_frames.end() ||
        !frame.Decode(it->second.data(), static_cast<DWORD>(it->second.size()), DuiLib::CXIMAGE_FORMAT_TGA)) {
      // One missing or undecodable frame does not stop the others; a later call tries only those
      // the manager still lacks.
      all = false;
      continue;
    }
    pm.AddImage(key.c_str(), frame.MakeBitmap(nullptr, true), static_cast<int>(frame.GetWidth()),
                static_cast<int>(frame.GetHeight()), true);
  }
  return all;
}

void EmotionFrames::Subscribe(const void* key, std::function<void()> loaded) {
  if (m_loaded) return loaded();
  m_waiting[key] = std::move(loaded);
}

void EmotionFrames::Unsubscribe(const void* key) { m_waiting.erase(key); }

}  // namespace colloq
