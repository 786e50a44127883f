// Copy, cut, paste, drag data and drops of the chat control: content lists
// in the clipboard manager's formats, never rich-edit text.
#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ImageNames.h"
#include "fundra/CodeConversionEx.h"
#include "fundra/Md5.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "richedit/ContentList.h"
#include "richedit/HtmlParse.h"
#include "richedit/IMCliboardManager.h"
#include "richedit/SdkDataObject.h"
#include "richedit/UIRichEditEx.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "runtime/FileLogger.h"
#include "uikit/XImage.h"

using namespace DuiLib;

namespace {

// A leading hidden-text item only marks the message; it is not copied when
// something else is.
void DropLeadingHideText(ContentList& list) {
  if (list.size() > 1 && list.front()->m_type == ContentBase::kHideText) list.pop_front();
}

std::string JsonOf(ContentList& list) {
  Json::Value value;
  GetContentListJson(list, value, true, false);
  Json::StreamWriterBuilder writer;
  return Json::writeString(writer, value);
}

// The content list of clipboard or drag JSON; false when it does not parse.
bool ParseList(const std::string& json, ContentList& list) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(json.data(), json.data() + json.size(), &value, &errors)) return false;
  GetContentListFromJson(list, value);
  return true;
}

// Line breaks as the mirror keeps them: LF alone.
std::u16string Normalised(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r') out += text[i];
    else if (i + 1 < text.size() && text[i + 1] == u'\n') continue;
  }
  return out;
}

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
  if (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\')) return folder + name;
  return folder + u"/" + name;
}

void LogError(const char16_t* format, const std::u16string& path) {
  CSingleton<FileLogger>::Instance().Log(BaseLogger::kError, __LINE__, u"" __FILE__, format, path.c_str());
}

HGLOBAL GlobalCopy(const void* bytes, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
  if (!block) return nullptr;
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  return block;
}

// Hands a block over to the data object; false when it was refused.
bool Put(IDataObject* data, CLIPFORMAT format, const void* bytes, size_t size) {
  FORMATETC f{format, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL};
  STGMEDIUM m{};
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = GlobalCopy(bytes, size);
  if (!m.hGlobal) return false;
  if (data->SetData(&f, &m, TRUE) == S_OK) return true;
  GlobalFree(m.hGlobal);
  return false;
}

// The bytes of a format up to its first zero unit; false when absent.
bool Read(IDataObject* data, CLIPFORMAT format, std::string& out) {
  FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  if (!data || data->GetData(&f, &m) != S_OK) return false;
  const auto* p = static_cast<const char*>(GlobalLock(m.hGlobal));
  if (p) out.assign(p, GlobalSize(m.hGlobal));
  GlobalUnlock(m.hGlobal);
  ReleaseStgMedium(&m);
  return p != nullptr;
}

bool ReadText(IDataObject* data, CLIPFORMAT format, std::u16string& out) {
  std::string bytes;
  if (!Read(data, format, bytes)) return false;
  out.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  out = out.substr(0, out.find(u'\0'));
  return true;
}

bool ReadBytes(IDataObject* data, CLIPFORMAT format, std::string& out) {
  if (!Read(data, format, out)) return false;
  out = out.substr(0, out.find('\0'));
  return true;
}

bool IsLocalFile(const std::u16string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(platform::NativePath(path), error);
}

// A picture from the clipboard or a drop gets a copy of its own in the image
// folder now. Its path was checked when the content was read, but the file
// under it may change before the message is sent (a link to another file put
// in its place): only the copy taken here is ever sent.
bool StoreForeignImage(ContentImage* image, const std::u16string& folder) {
  const std::u16string checked = quillon::IsPictureHash(image->m_hash) ? image->m_hash : std::u16string();
  if (!image->m_localPath.empty()) {
    image->m_originalPath = image->m_localPath;
    image->m_localPath.clear();
  }
  if (!image->CopyImage(folder)) return false;
  // Changed since it was checked: not the picture the content named.
  return checked.empty() || image->m_hash == checked;
}

std::u16string Decimal(long long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

void CRichEditExUI::Copy() {
  ContentList list;
  GetSelContent(list);
  // An empty selection leaves the clipboard as it is.
  if (list.empty()) return;
  DropLeadingHideText(list);
  std::u16string text;
  GetContentListText(list, text);
  std::string html;
  HtmlParse::CodeHtml(html, list);
  IMCliboardManager& clipboard = IMCliboardManager::Instance();
  clipboard.SetText(text);
  clipboard.SetGbkText(CodeConversion::t2s(text));
  clipboard.SetBinaryData(JsonOf(list));
  clipboard.SetHtmlString(html);
  clipboard.Copy();
}

void CRichEditExUI::Cut() {
  Copy();
  if (!m_readOnly) ActionReplaceText(u"", true);
}

void CRichEditExUI::InsertForeign(ContentList& list) {
  for (auto it = list.begin(); it != list.end();) {
    auto* image = (*it)->m_type == ContentBase::kImage ? static_cast<ContentImage*>(it->get()) : nullptr;
    // Without a folder a picture would be stored at the file-system root:
    // only pictures that already are local files stay.
    const bool stored =
        image && (m_imageFolder.empty() ? IsLocalFile(image->m_localPath) : StoreForeignImage(image, m_imageFolder));
    if (image && !stored)
      it = list.erase(it);
    else
      ++it;
  }
  if (list.empty()) return;
  long start, end;
  ClampedSel(start, end);
  ReplaceContent(list);
}

void CRichEditExUI::InsertPlainText(std::u16string text) {
  text = Normalised(text);
  if (!text.empty()) ActionReplaceText(text, true);
}

void CRichEditExUI::Paste() {
  if (m_readOnly) return;
  IMCliboardManager& clipboard = IMCliboardManager::Instance();
  // A format that yields nothing counts as absent: a paste never only deletes.
  std::string bytes;
  ContentList list;
  if (clipboard.GetBinaryData(bytes) && ParseList(bytes, list) && !list.empty()) {
    ContentConvertRandom(list);
    InsertForeign(list);
    SetFocus();
    return;
  }
  list.clear();
  if (clipboard.GetHtmlString(bytes) && HtmlParse::ParseToContent(bytes.data(), bytes.size(), list, 0) &&
      !list.empty()) {
    InsertForeign(list);
    SetFocus();
    return;
  }
  std::u16string text;
  std::string gbk;
  if (clipboard.GetText(text) || (clipboard.GetGbkText(gbk) && !(text = CodeConversion::s2t(gbk)).empty())) {
    InsertPlainText(text);
    SetFocus();
    return;
  }
  HBITMAP bitmap = nullptr;
  if (!m_imageFolder.empty() && clipboard.GetBitMap(bitmap)) PasteBitmap(bitmap);
}

void CRichEditExUI::PasteBitmap(HBITMAP bitmap) {
  std::error_code error;
  if (!std::filesystem::is_directory(platform::NativePath(m_imageFolder), error) &&
      !CommonUtils::CreateDir(m_imageFolder)) {
    LogError(u"创建文件夹失败：%s", m_imageFolder);
    return;
  }
  CxImage image;
  std::vector<BYTE> png;
  if (!image.CreateFromHBITMAP(bitmap) || !image.Encode(png, CXIMAGE_FORMAT_PNG) || png.empty()) return;
  // The name depends only on the picture's bytes: the same picture is stored once.
  const std::u16string name = CodeConversion::Base64EncodeEx(CMd5(png.data(), png.size()).raw_digest());
  const std::u16string path = Join(m_imageFolder, name + u".png");
  {
    std::ofstream file(platform::NativePath(path), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!file.flush()) {
      LogError(u"保存图片失败：%s", path);
      return;
    }
  }
  ActionReplaceImage(path, name, u".png", true);
  SetFocus();
}

HRESULT CRichEditExUI::GetClipboardData(CHARRANGE*, DWORD, IDataObject** data) {
  if (!data) return E_INVALIDARG;
  *data = nullptr;
  long start, end;
  GetSel(start, end);
  if (start == end) return S_OK;
  ContentList list;
  GetSelContent(list);
  // The items are shared with the mirror: fixing random faces changes copies.
  for (auto& item : list) {
    if (item->m_type != ContentBase::kDefaultEmotion) continue;
    auto* source = static_cast<ContentDefaultEmotion*>(item.get());
    auto* fixed = new ContentDefaultEmotion;
    fixed->SetEmotionNum(source->GetEmotionNum());
    fixed->m_gbkLength = source->m_gbkLength;
    fixed->m_msgKey = source->m_msgKey;
    item = fixed;
  }
  ContentConvertRandom(list);
  DropLeadingHideText(list);
  std::u16string text;
  GetContentListText(list, text);
  const std::string json = JsonOf(list);
  GetSel(start, end);
  m_dragStart = static_cast<int>(start);
  m_dragEnd = static_cast<int>(end);
  m_dragOut = true;

  IMCliboardManager& clipboard = IMCliboardManager::Instance();
  const std::u16string mark = Decimal(GetCurrentProcessId()) + u"|" + Decimal(m_serialNumber);
  auto* object = new SdkDataObject;
  Put(object, CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  Put(object, static_cast<CLIPFORMAT>(clipboard.BinaryFormat()), json.c_str(), json.size() + 1);
  Put(object, static_cast<CLIPFORMAT>(clipboard.ProcessFormat()), mark.c_str(), (mark.size() + 1) * sizeof(char16_t));
  *data = object;
  return S_OK;
}

bool CRichEditExUI::IsSelfOleData(IDataObject* data) {
  std::u16string mark;
  if (!ReadText(data, static_cast<CLIPFORMAT>(IMCliboardManager::Instance().ProcessFormat()), mark)) return false;
  const size_t bar = mark.find(u'|');
  if (bar == std::u16string::npos || mark.find(u'|', bar + 1) != std::u16string::npos) return false;
  return mark.substr(0, bar) == Decimal(GetCurrentProcessId()) &&
         mark.substr(bar + 1) == Decimal(m_serialNumber);
}

void CRichEditExUI::InsertOleData(int position, IDataObject* data) {
  // A read-only display shows messages: nothing is dropped into it.
  if (m_readOnly || !data) return;
  position = std::clamp(position, 0, static_cast<int>(GetTextLength()));
  std::string json;
  ContentList list;
  if (ReadBytes(data, static_cast<CLIPFORMAT>(IMCliboardManager::Instance().BinaryFormat()), json) &&
      ParseList(json, list) && !list.empty()) {
    SetSel(position, position);
    InsertForeign(list);
    return;
  }
  std::u16string text;
  if (ReadText(data, CF_UNICODETEXT, text)) {
    SetSel(position, position);
    InsertPlainText(text);
  }
}
