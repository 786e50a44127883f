#include "EditWindow.h"

#include <filesystem>
#include <string>

#include <unistd.h>

#include "TestSupport.h"
#include "richedit/ContentList.h"
#include "richedit/ReadFileMgr.h"
#include "runtime/MainThread.h"
#include "setvara/TVPathMgr.h"
#include "uikit/RenderEngine.h"
#include "KitTestSupport.h"
#include "uikit/WindowShot.h"
#include "uikit/XImage.h"

using namespace DuiLib;

namespace retest {

EditWindow::EditWindow() {
  Create(nullptr, u"edit", UI_WS_POPUP | UI_WS_VISIBLE, 0);
  input = static_cast<CRichEditExUI*>(m_PaintManager.FindControl(u"input"));
  display = static_cast<CRichEditExUI*>(m_PaintManager.FindControl(u"display"));
  m_PaintManager.UpdateLayout();
}

EditWindow::~EditWindow() {
  if (GetHWND()) SendMessage(WM_CLOSE);
}

CDuiString EditWindow::GetSkinFolder() { return CDuiString::FromUtf8(RICHEDIT_SKIN); }
CDuiString EditWindow::GetSkinFile() { return CDuiString::FromUtf8(RICHEDIT_TEST_SKIN "EditEx.xml"); }

CControlUI* EditWindow::CreateControl(LPCTSTR pstrClass) {
  if (CDuiString(pstrClass) == u"RichEditEx") return new CRichEditExUI;
  return nullptr;
}

void EditWindow::Notify(TNotifyUI& msg) {
  if (msg.sType == u"richeditexnotify") limitNotices.push_back(static_cast<int>(msg.wParam));
  if (msg.pSender == input || msg.pSender == display) {
    ContentList all;
    static_cast<CRichEditExUI*>(msg.pSender)->GetAllContent(all);
    std::u16string text;
    GetContentListText(all, text);
    notices.push_back(Notice{msg.sType.Str(), msg.wParam, msg.lParam, msg.pSender, text});
  }
  WindowImplBase::Notify(msg);
}

int EditWindow::Count(const std::u16string& type, WPARAM wParam) const {
  int n = 0;
  for (const Notice& notice : notices) n += notice.type == type && notice.wParam == wParam;
  return n;
}

QImage EditWindow::Shot() {
  // One file per process: ctest runs the test programs side by side, and a shared name let one read
  // another's half-written picture.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("quillon_shot_" + std::to_string(getpid()) + ".png")).string();
  m_PaintManager.UpdateLayout();
  if (!SaveWindowToPng(GetHWND(), CDuiString::FromUtf8(path))) return QImage();
  QImage image(QString::fromStdString(path));
  std::filesystem::remove(path);
  return image;
}

std::string EditWindow::SaveShot(const char* name) {
  std::filesystem::create_directories(RICHEDIT_SHOTS);
  m_PaintManager.UpdateLayout();
  return kittest::SavePicture(GetHWND(), CDuiString::FromUtf8(std::string(RICHEDIT_SHOTS "/") + name + ".png").Str());
}

std::string Outline(CRichEditExUI* edit) {
  ContentList all;
  edit->GetAllContent(all);
  std::string out;
  for (const auto& item : all) {
    if (item->m_type == ContentBase::kDefaultEmotion)
      out += "[" + std::to_string(static_cast<ContentDefaultEmotion*>(item.get())->GetEmotionNum()) + "]";
    else if (item->m_type == ContentBase::kImage)
      out += "<picture>";
    else if (item->m_type == ContentBase::kHideText)
      out += "<hidden>";
    else
      out += Utf8(item->GetText());
  }
  return out;
}

void UseStagedResources() { CTVPathMgr::Instance().SetAppPathForTesting(CDuiString::FromUtf8(RICHEDIT_BIN).Str()); }

namespace {
class Collector : public IReadNotify {
 public:
  void OnReadFileResult(const CRefPtr<ProtoValueCount>& r) override { result = r; }
  CRefPtr<ProtoValueCount> result;
};
template <class T>
T* At(const ProtoValue& value) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(static_cast<std::uint64_t>(value)));
}
}  // namespace

bool LoadSystemEmotions(CPaintManagerUI& pm) {
  initializeMainThread();
  CReadFileMgr& reader = CReadFileMgr::Instance();
  if (!reader.Start()) return false;
  Collector collector;
  const std::u16string zip = CTVPathMgr::Instance().GetSystemEmotionZipPath();
  bool ok = reader.UnZipFile(&collector, zip, CReadFileMgr::kUnzipImages, u"") &&
            PumpUntil([&] { return static_cast<bool>(collector.result); });
  reader.Close();
  if (!ok) return false;
  ProtoValue& value = collector.result->value;
  for (unsigned i = 0; i < value[u"files"].size(); ++i) {
    const std::u16string name = static_cast<const char16_t*>(value[u"files"][i]);
    auto* info = At<TImageInfo>(value[u"imageinfos"][i]);
    auto* bytes = At<unsigned char>(value[u"buffers"][i]);
    const auto size = static_cast<std::size_t>(static_cast<std::uint64_t>(value[u"sizes"][i]));
    if (info) {
      // The kit's decoding drops a TGA frame's alpha; keep it through CxImage.
      CxImage frame;
      if (bytes && frame.Decode(bytes, static_cast<DWORD>(size), CXIMAGE_FORMAT_TGA)) {
        pm.AddImage(CDuiString(zip + name), frame.MakeBitmap(nullptr, true), static_cast<int>(frame.GetWidth()),
                    static_cast<int>(frame.GetHeight()), true);
        CRenderEngine::FreeImage(info);
      } else {
        pm.AddImage(CDuiString(zip + name), info);
      }
      delete[] bytes;
    } else if (bytes && name.size() > 4 && name.substr(name.size() - 4) == u".spr") {
      CTVPathMgr::Instance().ParseEmotionPath(std::stoi(Utf8(name.substr(0, name.size() - 4))), bytes, size);
    } else {
      delete[] bytes;
    }
  }
  return true;
}

}  // namespace retest
