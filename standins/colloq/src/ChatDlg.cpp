#include "colloq/ChatDlg.h"

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <list>
#include <sstream>

#include "colloq/ChatDlgMap.h"
#include "dialogs/BubbleTip.h"
#include "dialogs/CommonDlgMgr.h"
#include "fundra/CodeConversionEx.h"
#include "fundra/Md5.h"
#include "messra/GroupInfo.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "platform/FileSystem.h"
#include "richedit/PictureOleObject.h"
#include "richedit/ContentList.h"
#include "richedit/OleObjects.h"
#include "richedit/UIRichEditEx.h"
#include "runtime/CodeConversion.h"
#include "setvara/TVPathMgr.h"
#include "uikit/ButtonUI.h"
#include "uikit/LabelUI.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"

#include "ContentJson.h"
#include "EmotionFrames.h"

using namespace DuiLib;

namespace {

// Heads are drawn at 36 and 48 pixels: the 60-pixel pictures scale down
// cleanly.
constexpr int kHeadSize = 60;

std::u16string TimeText(std::uint32_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return CodeConversion::utf82w(buf);
}

bool IsFile(const std::u16string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::NativePath(path), ec);
}

// The digest name a picture is stored under.
std::u16string DigestName(const std::u16string& path) {
  FILE* file = std::fopen(platform::NativePath(path).c_str(), "rb");
  if (!file) return u"";
  CMd5 md5(file);
  return md5.good() ? CodeConversion::Base64EncodeEx(md5.raw_digest()) : std::u16string();
}

// The presence as the main window's list marks it.
std::u16string StateText(std::uint32_t uid) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const user_info* u = data.GetUserInfo(uid);
  if (!u || data.IsShownOffline(uid)) return u"[离线]";
  switch (u->ui8State) {
    case IMSTATE_AWAY: return u"[离开]";
    case IMSTATE_BUSY: return u"[忙碌]";
    case IMSTATE_GAMING: return u"[游戏中]";
    default: return u"[在线]";
  }
}

// A label that takes its text's width is laid out again when the text changes.
void SetFittedText(CLabelUI* label, const std::u16string& text) {
  if (!label || label->GetText() == text.c_str()) return;
  label->SetText(text.c_str());
  label->NeedParentUpdate();
}

}  // namespace

CChatDlg::CChatDlg(int kind, std::uint32_t id) : m_kind(kind), m_id(id) {}

CChatDlg::~CChatDlg() {
  *m_alive = false;
  colloq::EmotionFrames::Instance().Unsubscribe(this);
}

CDuiString CChatDlg::GetSkinFile() { return CDuiString(u"xml\\ChatDlg.xml"); }

CControlUI* CChatDlg::CreateControl(LPCTSTR pstrClass) {
  if (CDuiString(pstrClass) == u"RichEditEx") return new CRichEditExUI;
  return nullptr;
}

void CChatDlg::InitIMWindow() {
  m_pName = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lbl_name"));
  m_pSign = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lbl_sign"));
  m_pState = static_cast<CLabelUI*>(m_PaintManager.FindControl(u"lbl_state"));
  m_pHead = m_PaintManager.FindControl(u"btn_head");
  m_pHistory = static_cast<CRichEditExUI*>(m_PaintManager.FindControl(u"re_history"));
  m_pInput = static_cast<CRichEditExUI*>(m_PaintManager.FindControl(u"re_input"));
  if (m_pHistory) m_pHistory->SetReadOnly(true);
  if (m_pInput) {
    m_pInput->SetImageFolder(ImageFolder());
    // What one message may carry.
    m_pInput->SetLimitText(1500);
    m_pInput->SetLimitEmotion(50);
    m_pInput->SetLimitPicture(10);
  }
  IMMain::Instance().AddListener(this);
  colloq::EmotionFrames::Instance().Load();
  colloq::EmotionFrames::Instance().Subscribe(this, [this] {
    ShowEmotions(m_pHistory);
    ShowEmotions(m_pInput);
  });
  UpdateHeader();
  LoadHistory();
}

void CChatDlg::ShowEmotions(CRichEditExUI* edit) {
  if (!edit) return;
  std::set<int> missing;
  for (const auto& [pos, object] : edit->GetOleMap()) {
    auto* picture = dynamic_cast<CPictureOleObject*>(object);
    const EmotionPath* path = picture && picture->IsEmotion()
                                  ? CTVPathMgr::Instance().GetEmotionPathById(picture->GetEmotionId())
                                  : nullptr;
    if (path && !path->frames.empty() && !m_PaintManager.GetImage(path->frames.front().c_str()))
      missing.insert(picture->GetEmotionId());
  }
  for (int id : missing)
    if (colloq::EmotionFrames::Instance().AddFrames(m_PaintManager, id)) edit->ReloadEmotion(id);
}

void CChatDlg::UpdateHeader() {
  CIMDataMgr& data = CIMDataMgr::Instance();
  const user_info* u = data.GetUserInfo(m_id);
  SetFittedText(m_pName, data.GetUserNameW(m_id));
  if (m_pSign) m_pSign->SetText(u ? u->strSign.c_str() : u"");
  SetFittedText(m_pState, StateText(m_id));
  if (m_pHead) m_pHead->SetBkImage(HeadImageOf(m_id).c_str());
  SetWindowTextW(m_hWnd, data.GetUserNameW(m_id).c_str());
}

std::u16string CChatDlg::HeadImageOf(std::uint32_t uid) {
  CIMDataMgr& data = CIMDataMgr::Instance();
  // The user's own picture (downloaded, or the numbered one chosen); ours
  // where neither is here, as for a member the list has not loaded.
  if (const user_info* u = data.GetUserInfo(uid)) {
    const std::u16string head = CTVPathMgr::Instance().GetUserHeadPath(u->ui16IconId, u->strIconFile, kHeadSize);
    if (IsFile(head)) return head;
  }
  return data.IsSelf(uid) ? u"chat/head_self.png" : u"chat/head_peer.png";
}

// The name line over a message names its sender on either side.
std::u16string CChatDlg::SenderName(const im_message& message) {
  return CIMDataMgr::Instance().GetUserNameW(message.ui32Uid);
}

std::u16string CChatDlg::ImageFolder() {
  const std::u16string folder = CTVPathMgr::Instance().GetUserDataPath() + u"/image";
  std::error_code ec;
  std::filesystem::create_directories(platform::NativePath(folder), ec);
  return folder;
}

void CChatDlg::LoadHistory() {
  constexpr unsigned int kShown = 20;
  std::weak_ptr<bool> alive = m_alive;
  const auto kind = static_cast<std::uint8_t>(m_kind);
  // What came live meanwhile stays below, and shows at once: an answer may
  // be slow, or never come.
  auto show = [this, alive](const std::vector<im_message>& messages) {
    if (alive.expired()) return;
    for (const im_message& m : messages) ShowNow(m, true);
  };
  // A conversation the store does not hold (another computer, a store
  // lost) comes from the server's archive.
  auto fromArchive = [this, kind, show] {
    if (!IMMain::Instance().QueryArchiveHistory(kind, m_id, kShown, show)) show({});
  };
  const bool asked = IMMain::Instance().QueryChatHistory(
      kind, m_id, 0, kShown, [alive, show, fromArchive](const std::vector<im_message>& messages) {
        if (alive.expired()) return;
        if (messages.empty()) return fromArchive();
        show(messages);
      });
  if (!asked) fromArchive();
}

void CChatDlg::ShowMessage(const im_message& message) { ShowNow(message, false); }

bool CChatDlg::MarkShown(const im_message& message, bool own) {
  // The archive and the live stream may both bring one message, in either
  // order. Own ones are known by the id they went with too: the archive
  // gives them back under an id of its own, which this window never learnt
  // for those it sent.
  const bool byArchive = !message.strMsgId.empty() && m_shownIds.count(message.strMsgId) != 0;
  const bool bySent = own && !message.strLocalId.empty() && m_sentIds.count(message.strLocalId) != 0;
  if (!message.strMsgId.empty()) m_shownIds.insert(message.strMsgId);
  if (own && !message.strLocalId.empty()) m_sentIds.insert(message.strLocalId);
  return !byArchive && !bySent;
}

void CChatDlg::ShowNow(const im_message& message, bool history) {
  if (!m_pHistory) return;
  CIMDataMgr& data = CIMDataMgr::Instance();
  const bool own = message.bSelf || data.IsSelf(message.ui32Uid);
  if (!MarkShown(message, own)) return;
  ContentList items;
  std::vector<std::u16string> urls;
  colloq::ReadPeerContent(message.strJson, items, &urls);
  if (items.empty()) items.push_back(new ContentString(message.strContent));
  const std::vector<std::u16string> refused = FetchPictures(items, urls);
  // A friend message names the conversation, not its sender: an own one is the user's.
  const std::uint32_t sender = own ? data.m_ui32SelfUid : message.ui32Uid;
  const int end = WriteMessage(std::move(items), sender, own, message.ui32MsgTime, m_nextKey++,
                               own ? std::u16string() : SenderName(message), history ? m_historyEnd : -1);
  if (history) m_historyEnd = end;
  for (const std::u16string& path : refused) UpdatePictures(path, path, false);
}

void CChatDlg::AppendNotice(const std::u16string& text) {
  ParaInfo para;
  para.kind = 2;
  para.textColor = 0x999999;
  para.spaceBefore = 6;
  para.spaceAfter = 6;
  const int start = m_pHistory->GetTextLength();
  ContentList line{new ContentString(text + u"\n")};
  m_pHistory->SetSel(start, start);
  m_pHistory->ReplaceContent(line);
  para.firstPos = start;
  para.lastPos = m_pHistory->GetTextLength() - 1;
  m_pHistory->GetParaList().push_back(para);
}

int CChatDlg::WriteMessage(ContentList items, std::uint32_t sender, bool own, std::uint32_t time, int msgKey,
                           const std::u16string& nameLine, int at) {
  // The name and time line, then the bubble. The history stays read-only:
  // the input's limits never cut what is shown.
  ParaInfo nameP;
  // Own lines go right like the bubble under them (a kind-1 paragraph
  // without bubble); the peer's stay left.
  nameP.kind = own ? 1 : -1;
  nameP.nameLine = true;
  nameP.textColor = own ? 0x8A6A2E : 0x2E8A3C;
  nameP.fontSize = 12;
  nameP.leftIndent = own ? 0 : 62;
  nameP.rightIndent = own ? 62 : 0;
  nameP.spaceBefore = 8;
  const std::u16string who = own ? CIMDataMgr::Instance().GetUserNameW(sender) : nameLine;
  // The name line and the body go in as one edit: the text is laid out once
  // for the message, not after each insertion.
  ITextDocument* doc = m_pHistory->GetTextDocument();
  if (doc) doc->Freeze(nullptr);
  const int length = m_pHistory->GetTextLength();
  const int start = at < 0 || at > length ? length : at;
  std::list<ParaInfo>& paras = m_pHistory->GetParaList();
  // The records of what stands below, usually none.
  auto below = paras.end();
  while (below != paras.begin() && std::prev(below)->firstPos >= start) --below;
  ContentList line{new ContentString((who.empty() ? std::u16string() : who + u"  ") + TimeText(time) + u"\n")};
  nameP.firstPos = start;
  nameP.lastPos = start + PutContent(start, line) - 1;

  ParaInfo para;
  para.kind = own ? 1 : 0;
  para.msgKey = msgKey;
  para.contentFlag = 1;
  para.requestBubbleId = 1;
  // A received bubble's tail takes the first 8 pixels of its box (48 from
  // the edge): the text starts 14 pixels inside its border, as in a sent one.
  para.leftIndent = own ? 80 : 70;
  para.rightIndent = own ? 62 : 80;
  // The bubble reaches its top padding above the text: this space leaves the
  // name line (Chinese glyphs reach lowest) 5 pixels clear of the bubble's
  // top edge.
  para.spaceBefore = 11;
  para.spaceAfter = 8;
  para.bubbleSideMargin = 48;
  para.bubblePadding = RECT{14, 9, 14, 9};
  para.headImage = HeadImageOf(sender).c_str();
  para.headSize = SIZE{36, 36};
  para.headSideMargin = 6;
  para.headTopOffset = -9;
  para.headTag = static_cast<int>(sender);
  para.detectLinks = true;
  for (auto& item : items) {
    item->m_msgKey = msgKey;
    if (item->m_type == ContentBase::kDefaultEmotion)
      colloq::EmotionFrames::Instance().AddFrames(m_PaintManager,
                                                  static_cast<ContentDefaultEmotion*>(item.get())->GetEmotionNum());
    // Pictures at hand are read now; the read-only display would otherwise
    // wait for a reader this window does not run. One whose file is gone
    // waits, to be marked failed, whatever the input showed of it.
    if (item->m_type != ContentBase::kImage) continue;
    const std::u16string& path = static_cast<ContentImage*>(item.get())->m_localPath;
    if (path.empty()) continue;
    if (IsFile(path)) {
      m_PaintManager.AddxImage(path.c_str());
      m_PaintManager.AddImage(path.c_str());
    } else {
      m_PaintManager.RemovexImage(path.c_str());
      m_PaintManager.RemoveImage(path.c_str());
    }
  }
  items.push_back(new ContentString(u"\n"));
  para.firstPos = nameP.lastPos + 1;
  para.lastPos = para.firstPos + PutContent(para.firstPos, items) - 1;
  const int added = para.lastPos + 1 - start;
  for (auto it = below; it != paras.end(); ++it) {
    it->firstPos += added;
    if (it->lastPos >= 0) it->lastPos += added;
  }
  paras.insert(below, nameP);
  paras.insert(below, para);
  if (doc) doc->Unfreeze(nullptr);
  // The objects below moved: the map follows before anything looks them up.
  if (below != paras.end()) m_pHistory->RecountOleMap(start);
  // Messages that come together are laid out together.
  m_pHistory->UpdateLayoutSoon();
  m_pHistory->SetScrollToEndPending();
  m_pHistory->Invalidate();
  return para.lastPos + 1;
}

int CChatDlg::PutContent(int at, ContentList& items) {
  const int before = m_pHistory->GetTextLength();
  m_pHistory->SetSel(at, at);
  m_pHistory->ReplaceContent(items);
  return m_pHistory->GetTextLength() - before;
}

bool CChatDlg::SendContent(int msgKey) {
  IMMain& im = IMMain::Instance();
  Sent& out = m_sent[msgKey];
  out.sentId.clear();
  bool sent = false;
  switch (m_kind) {
    case CHAT_FRIEND:
      sent = im.SendFriendMsg(m_id, out.text, out.json, &out.sentId);
      break;
    case CHAT_GROUP:
      sent = im.SendGroupMsg(m_id, out.text, out.json, &out.sentId);
      break;
    case CHAT_TMP_GROUP:
      sent = im.SendTmpGroupMsg(m_id, out.text, out.json, &out.sentId);
      break;
    case CHAT_FACTION:
      sent = im.SendFactionMsg(m_id, out.text, out.json, &out.sentId);
      break;
  }
  // Shown already: its copy from the archive is not shown again.
  if (!out.sentId.empty()) m_sentIds.insert(out.sentId);
  return sent;
}

bool CChatDlg::SendInput() {
  if (!m_pInput || !m_pHistory) return false;
  ContentList items;
  m_pInput->GetAllContent(items);
  if (!HaveRealContent(items)) return false;
  CIMDataMgr& data = CIMDataMgr::Instance();
  if (!data.m_bOnline) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"服务器连接已断开！");
    return false;
  }
  // Pictures go as their digest name and, once up, their address.
  std::vector<std::u16string> pictures, originals, missing;
  const std::u16string folder = ImageFolder();
  for (auto& item : items) {
    if (item->m_type != ContentBase::kImage) continue;
    auto* image = static_cast<ContentImage*>(item.get());
    if (image->m_hash.empty()) {
      image->m_originalPath = image->m_localPath;
      image->m_localPath.clear();
    }
    originals.push_back(image->m_originalPath);
    if (image->CopyImage(folder)) {
      pictures.push_back(image->m_localPath);
      continue;
    }
    // Gone before sending: shown failed where it stood, and stored again
    // when it is resent.
    pictures.emplace_back();
    image->m_localPath = image->m_originalPath;
    if (!image->m_localPath.empty()) missing.push_back(image->m_localPath);
  }
  auto value = std::make_shared<Json::Value>();
  GetContentListJson(items, *value, false, true);
  const std::u16string summary = GetContentSummary(colloq::WriteJson(*value));
  const int key = m_nextKey++;
  Sent& out = m_sent[key];
  out.text = summary;
  out.value = value;
  out.pictures = pictures;
  out.originals = originals;
  WriteMessage(std::move(items), data.m_ui32SelfUid, true, data.GetServerTime(), key, u"");
  for (const std::u16string& file : missing) UpdatePictures(file, file, false);
  bool sent;
  if (pictures.empty()) {
    out.json = colloq::WriteJson(*value);
    sent = SendContent(key);
    m_state[key] = sent ? 0 : 2;
  } else {
    m_state[key] = 1;
    sent = StartUploads(key);
  }
  if (!sent) MarkFailed(key);
  m_pInput->Clear();
  return sent;
}

bool CChatDlg::Resend(int msgKey) {
  const auto it = m_sent.find(msgKey);
  if (it == m_sent.end() || m_state[msgKey] != 2) return false;
  if (!CIMDataMgr::Instance().m_bOnline) {
    CBubbleTip::Instance().ShowTips(m_hWnd, u"服务器连接已断开！");
    return false;
  }
  if (it->second.json.empty()) {
    // Its pictures never got up: they go first.
    m_state[msgKey] = 1;
    m_pHistory->UpdateParaConfirm(msgKey, 2, 0);
    if (StartUploads(msgKey)) return true;
    MarkFailed(msgKey);
    return false;
  }
  if (!SendContent(msgKey)) return false;
  m_state[msgKey] = 0;
  m_pHistory->UpdateParaConfirm(msgKey, 2, 0);
  return true;
}

void CChatDlg::OnRefused(const ProtoValue& data) {
  const std::string sentId = CodeConversion::w2utf8(data[u"strLocalId"].string());
  for (auto& [key, out] : m_sent) {
    if (sentId.empty() || out.sentId != sentId) continue;
    // The server took it first: it goes again as it stands, pictures up.
    if (m_state[key] == 0) MarkFailed(key);
    return;
  }
}

void CChatDlg::MarkFailed(int msgKey) {
  // Never shown as sent: the resend button offers it again.
  m_state[msgKey] = 2;
  if (m_pHistory) m_pHistory->UpdateParaConfirm(msgKey, 0, 2);
}

void CChatDlg::StorePictures(Sent& out) {
  const std::u16string folder = ImageFolder();
  for (std::size_t i = 0; i < out.pictures.size() && i < out.originals.size(); ++i) {
    if ((!out.pictures[i].empty() && IsFile(out.pictures[i])) || out.originals[i].empty()) continue;
    CRefPtr<ContentImage> image = new ContentImage;
    image->m_originalPath = out.originals[i];
    if (!image->CopyImage(folder)) continue;
    out.pictures[i] = image->m_localPath;
    // Its digest may differ from what was first sent for it.
    colloq::SetPicture(*out.value, i, image->GetJValue(true, false));
    UpdatePictures(out.originals[i], image->m_localPath, true);
  }
}

void CChatDlg::UpdatePictures(const std::u16string& file, const std::u16string& shown, bool good) {
  if (!m_pHistory) return;
  if (good) {
    m_PaintManager.AddxImage(shown.c_str());
    m_PaintManager.AddImage(shown.c_str());
  }
  bool resized = false, failed = false;
  for (const auto& [pos, object] : m_pHistory->GetOleMap()) {
    auto* picture = dynamic_cast<CPictureOleObject*>(object);
    // Only those still waiting: one already shown stays as it is.
    if (!picture || !picture->IsLoadingImage() || picture->GetImageFile() != DuiLib::CDuiString(file)) continue;
    if (shown != file) {
      picture->SetPictureFile(shown.c_str());
      resized = true;
    }
    if (good) {
      picture->SetIsLoadingImage(false);
    } else {
      picture->SetLoadFail(true);
      failed = true;
    }
  }
  // The failed mark has a size of its own: the layout gives it room.
  if (failed && !resized) m_pHistory->UpdateLayout();
  if (resized) {
    // A picture of another size is put in afresh by the layout, and starts
    // loading again: it is here already.
    m_pHistory->UpdateLayout();
    for (const auto& [pos, object] : m_pHistory->GetOleMap()) {
      auto* picture = dynamic_cast<CPictureOleObject*>(object);
      if (picture && picture->IsLoadingImage() && picture->GetImageFile() == DuiLib::CDuiString(shown))
        picture->SetIsLoadingImage(false);
    }
  }
  m_pHistory->Invalidate();
}

bool CChatDlg::StartUploads(int msgKey) {
  Sent& out = m_sent[msgKey];
  StorePictures(out);
  ++out.round;
  out.urls.assign(out.pictures.size(), std::u16string());
  out.waiting = out.pictures.size();
  for (std::size_t i = 0; i < out.pictures.size(); ++i) {
    ProtoValue userdata(ProtoValue::ObjectType);
    userdata[u"i32Kind"] = m_kind;
    userdata[u"ui32Id"] = m_id;
    userdata[u"i32Key"] = msgKey;
    userdata[u"ui32Index"] = static_cast<unsigned int>(i);
    userdata[u"ui32Round"] = out.round;
    if (out.pictures[i].empty() ||
        !IMMain::Instance().UploadImg(out.pictures[i], static_cast<std::uint8_t>(m_kind), m_id, kChatPictureCall,
                                      userdata)) {
      ++out.round;  // what did start is not waited for
      return false;
    }
  }
  return true;
}

void CChatDlg::OnUploaded(const ProtoValue& data, unsigned int result) {
  const ProtoValue& userdata = data[u"userdata"];
  const int key = userdata[u"i32Key"];
  const auto it = m_sent.find(key);
  if (it == m_sent.end() || m_state[key] != 1) return;
  Sent& out = it->second;
  const unsigned int index = userdata[u"ui32Index"];
  if (static_cast<unsigned int>(userdata[u"ui32Round"]) != out.round || index >= out.urls.size()) return;
  const std::u16string url = data[u"strUrl"].string();
  if (result != 0 || url.empty()) {
    ++out.round;
    return MarkFailed(key);
  }
  if (!out.urls[index].empty()) return;
  out.urls[index] = url;
  if (--out.waiting != 0) return;
  colloq::SetPictureUrls(*out.value, out.urls);
  out.json = colloq::WriteJson(*out.value);
  if (SendContent(key))
    m_state[key] = 0;
  else
    MarkFailed(key);
}

std::vector<std::u16string> CChatDlg::FetchPictures(ContentList& items, const std::vector<std::u16string>& urls) {
  std::vector<std::u16string> refused;
  const std::u16string folder = ImageFolder();
  std::size_t index = 0;
  for (auto& item : items) {
    if (item->m_type != ContentBase::kImage) continue;
    const std::u16string url = index < urls.size() ? urls[index] : std::u16string();
    ++index;
    auto* image = static_cast<ContentImage*>(item.get());
    // Names the file under the picture's digest; true when it is here.
    if (image->CopyImage(folder) || image->m_localPath.empty() || url.empty()) continue;
    if (!m_fetching.insert(image->m_localPath).second) continue;
    ProtoValue userdata(ProtoValue::ObjectType);
    userdata[u"i32Kind"] = m_kind;
    userdata[u"ui32Id"] = m_id;
    userdata[u"strHash"] = image->m_hash;
    if (!IMMain::Instance().DownloadFromFileService(url, image->m_localPath, 0, kChatPictureCall, userdata)) {
      m_fetching.erase(image->m_localPath);
      refused.push_back(image->m_localPath);
    }
  }
  return refused;
}

void CChatDlg::OnDownloaded(const ProtoValue& data, unsigned int result) {
  const std::u16string path = data[u"strFilePath"].string();
  if (m_fetching.erase(path) == 0 || !m_pHistory) return;
  // The file must be the picture the message names, not whatever the
  // address gave.
  const bool good = result == 0 && DigestName(path) == data[u"userdata"][u"strHash"].string();
  std::error_code ec;
  if (!good && result == 0) std::filesystem::remove(platform::NativePath(path), ec);
  // A picture is fetched whole or not at all: no part waits for a later try.
  if (result != 0) std::filesystem::remove(platform::NativePath(path + u".download"), ec);
  UpdatePictures(path, path, good);
}

int CChatDlg::GetSendState(int msgKey) const {
  const auto it = m_state.find(msgKey);
  return it == m_state.end() ? -1 : it->second;
}

LRESULT CChatDlg::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // The input's own filter would take Enter as a line break, so the window
  // sees the key first.
  bHandled = wParam == VK_RETURN && m_pInput && m_PaintManager.GetFocus() == m_pInput &&
             GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0;
  if (bHandled) SendInput();
  return 0;
}

void CChatDlg::Notify(TNotifyUI& msg) {
  const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
  if (msg.sType == u"click") {
    if (name == u"btn_send") return void(SendInput());
    if (name == u"btn_close" || name == u"btn_close2") return Close(1);
    if (name == u"btn_min") return void(ShowWindow(m_hWnd, SW_MINIMIZE));
    if (name == u"btn_profile" || name == u"btn_head") {
      if (m_kind == CHAT_FRIEND) CCommonDlgMgr::Instance().ShowUserInfoDlg(m_id, m_hWnd);
      return;
    }
    if (name == u"btn_history") return void(CChatDlgMap::Instance().ShowMsgMgrDlg(m_kind, m_id, 0));
    if (msg.pSender && msg.pSender->GetKindCode() == quillon::kFlagResend)
      return void(Resend(static_cast<int>(msg.pSender->GetTag())));
  }
  if (msg.sType == u"return" && msg.pSender == m_pInput) return void(SendInput());
  if (msg.sType == u"textchanged" && msg.pSender == m_pInput) ShowEmotions(m_pInput);
  CIMWindowBase::Notify(msg);
}

void CChatDlg::OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) {
  if ((event == IMEVT_UPLOAD_IMG_RESULT || event == IMEVT_DOWNLOAD_COMPLETE) &&
      static_cast<unsigned int>(data[u"calltype"]) == kChatPictureCall) {
    const ProtoValue& userdata = data[u"userdata"];
    if (static_cast<int>(userdata[u"i32Kind"]) != m_kind || static_cast<unsigned int>(userdata[u"ui32Id"]) != m_id)
      return;
    if (event == IMEVT_UPLOAD_IMG_RESULT) return OnUploaded(data, param1);
    return OnDownloaded(data, param1);
  }
  if (event == IMEVT_MSG_SEND_FAILED && static_cast<int>(param1) == m_kind &&
      static_cast<std::uint32_t>(param2) == m_id)
    return OnRefused(data);
  if (event == IMEVT_USER_INFO_CHANGED && m_kind == CHAT_FRIEND && static_cast<std::uint32_t>(param2) == m_id)
    UpdateHeader();
}

void CChatDlg::OnFinalMessage(HWND hWnd) {
  EndFinalMessage(hWnd, [this] {
    IMMain::Instance().RemoveListener(this);
    colloq::EmotionFrames::Instance().Unsubscribe(this);
    CChatDlgMap::Instance().Forget(this);
  });
}
