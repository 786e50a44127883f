/*
 * Lets the client's embedded web pages call into the program through script functions that read
 * and change appearance settings, start downloads and drive the live, chat and user windows.
 * BindScriptFunctions hands the table of functions to the script engine, which calls them as pages
 * run. Each function first compares the host of the calling page with the configured ones, checks
 * its arguments where it takes any, and then acts through the application's singletons. The
 * setters store a value only when it differs from what the matching getter would report, so both
 * sides must keep the same setting id and default.
 */
#include "App/JsFunc.h"

#include <json/json.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>

#include "colloq/ChatDlgMap.h"
#include "colloq/GroupChatDlg.h"
#include "dialogs/AlterSurfaceDlg.h"
#include "dialogs/ApplyCommonDlg.h"
#include "dialogs/CommonDlgMgr.h"
#include "dialogs/MivoraLiveDlg.h"
#include "fundra/CodeConversionEx.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "messra/IMSysCfgMgr.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "runtime/CommonUtils.h"
#include "runtime/WebLogger.h"
#include "setvara/AppConfig.h"
#include "setvara/BubbleConfig.h"
#include "setvara/SkinConfig.h"
#include "setvara/TVPathMgr.h"
#include "uikit/WinInput.h"
#include "uikit/WinUser.h"
#include "uikit/WinUserCodes.h"

#include "App/ParlixLog.h"

namespace {

// Setting ids, used by both the getter and the setter of a value; changing one changes both sides
// together.
constexpr unsigned kSettingBubble = 262;
constexpr unsigned kSettingSkin = 263;
constexpr unsigned kSettingOwnSkin = 273;
constexpr unsigned kSettingFontSize = 274;
constexpr int kDefaultFontSize = 13;
constexpr unsigned kFileTypeBubble = 7;
constexpr unsigned kFileTypeFace = 9;
constexpr unsigned long kEventCommunityRefresh = 89;
constexpr unsigned long kEventLiveTip = 99;
// SC_MOVE (0xF010) with HTCAPTION (2) in its low bits: the system then moves the window as if the
// user had pressed the mouse on its title bar.
constexpr WPARAM kScMoveByCaption = 0xF012;

CIMSysCfgMgr& Settings() { return CIMSysCfgMgr::Instance(); }

// The count must match exactly, but only the first argument's type is tested.
bool IsTextArg(jsExecState es, int count) { return jsArgCount(es) == count && jsIsString(jsArg(es, 0)); }
bool IsNumberArg(jsExecState es) { return jsArgCount(es) == 1 && jsIsNumber(jsArg(es, 0)); }

// Copies the text at once, so the result does not depend on how long the engine keeps its buffer;
// a null pointer becomes empty text.
std::u16string ArgText(jsExecState es, int i) {
  const WCHAR* text = jsToStringW(es, jsArg(es, i));
  return text ? std::u16string(text) : std::u16string();
}

// Decimal text as the page sends ids: the low 32 bits of the 64-bit value.
std::uint32_t ArgId(jsExecState es) {
  // "4294967297" gives 1 and "-1" gives 4294967295. Text without leading digits gives 0, which the
  // download functions treat as no id unless an entry for 0 exists.
  return static_cast<std::uint32_t>(_wtoi64(ArgText(es, 0).c_str()));
}

// Keeps the low eight bits, so 257 addresses channel 1 and -1 channel 255.
std::uint8_t ArgChannel(jsExecState es, int i) { return static_cast<std::uint8_t>(jsToInt(es, jsArg(es, i)) & 0xFF); }

jsValue Text(jsExecState es, const std::u16string& text) {
  return jsString(es, platform::WideToUtf8(text).c_str());
}

// Every function starts here: a page outside the configured hosts gets false.
bool Refused(jsExecState es, const char16_t* name) {
  // A page whose address the engine does not report is refused as well.
  const WCHAR* page = jsGetPageUrlW(es);
  if (page && jsfunc::IsTrustedPage(page)) return false;
  PLX_FILE_LOG(BaseLogger::kWarning, u"js %s refused for page %s", name, page ? page : u"");
  return true;
}

// Returns from the function it stands in, so it has to be the first statement there and needs the
// state to be called es. The name must be a string literal, because it is joined to u"" to become
// wide text.
#define JS_GUARD(name)                                \
  if (Refused(es, u"" name)) return jsBoolean(false)

jsValue JsLocalLog(jsExecState es) {
  JS_GUARD("localLog");
  if (IsTextArg(es, 1))
    WebLogger::Instance().Write(ArgText(es, 0) + u"\n");
  else
    PLX_FILE_LOG(BaseLogger::kInfo, u"js_webLocalLog Arg err");
  // Wrong arguments are logged but still answered with true; the page sees false only when it is
  // refused.
  return jsBoolean(true);
}

// The appearance functions that change something work only while the skin dialog exists, since the
// downloads report their result to it.
bool SkinDialogOpen(const char16_t* failLog) {
  if (CCommonDlgMgr::Instance().GetAlterSurfaceDlg()) return true;
  PLX_FILE_LOG(BaseLogger::kInfo, failLog);
  return false;
}

jsValue JsDownloadSkin(jsExecState es) {
  JS_GUARD("downloadSkin");
  if (!SkinDialogOpen(u"js_downloadSkin false")) return jsBoolean(false);
  CAlterSurfaceDlg* dlg = CCommonDlgMgr::Instance().GetAlterSurfaceDlg();
  const bool given = IsTextArg(es, 1);
  const std::uint32_t id = given ? ArgId(es) : 0;
  // The dialog's second argument is the result: 0 for a skin that is already known, 1 for a
  // failure. Id 0 fails only when no skin info exists for it.
  if (CSkinConfig::Instance().GetSkinInfo(static_cast<int>(id))) {
    dlg->DownloadSkinComplete(id, 0);
  } else if (id == 0) {
    dlg->DownloadSkinComplete(0, 1);
    PLX_FILE_LOG(BaseLogger::kInfo, u"js_downloadSkin false");
    return jsBoolean(false);
  }
  // Writes, sends to the server and redraws only on a real change. With nothing stored the current
  // skin counts as 1, so asking for "1" then does none of this. The value has to be stored before
  // ApplySkin, which is given no id.
  if (given && static_cast<std::int64_t>(id) != Settings().GetInt64Value(kSettingSkin, 1)) {
    Settings().SetValue(kSettingSkin, ProtoValue(static_cast<std::int64_t>(id)));
    Settings().UpdateServer();
    CSkinConfig::Instance().ApplySkin();
  }
  PLX_FILE_LOG(BaseLogger::kInfo, u"js_downloadSkin true");
  return jsBoolean(true);
}

jsValue JsDownloadBubble(jsExecState es) {
  JS_GUARD("downloadBubble");
  if (!SkinDialogOpen(u"js_downloadBubble false")) return jsBoolean(false);
  CAlterSurfaceDlg* dlg = CCommonDlgMgr::Instance().GetAlterSurfaceDlg();
  const bool given = IsTextArg(es, 1);
  const std::uint32_t id = given ? ArgId(es) : 0;
  // Three outcomes: a bubble that loads is reported to the dialog at once, id 0 that does not load
  // is reported as failed, and another id starts a download whose user data carries the id.
  if (CBubbleConfig::Instance().Load(static_cast<int>(id))) {
    dlg->DownloadBubbleComplete(id, 0);
  } else if (id == 0) {
    dlg->DownloadBubbleComplete(0, 1);
    PLX_FILE_LOG(BaseLogger::kInfo, u"js_downloadBubble false");
    return jsBoolean(false);
  } else {
    ProtoValue user(ProtoValue::ObjectType);
    user[u"id"] = id;
    user[u"callProgress"] = 1u;
    const CTVPathMgr& paths = CTVPathMgr::Instance();
    IMMain::Instance().DownloadFile(paths.GetCommonBubbleUrl(static_cast<int>(id)),
                                    paths.GetCommonBubbleImageZipPath(static_cast<int>(id)), 0, kFileTypeBubble,
                                    user);
  }
  // After starting a download the choice is stored straight away, without looking at how the
  // download ends. An unset bubble counts as 1, as in getBubbleId.
  if (given && static_cast<std::int64_t>(id) != Settings().GetInt64Value(kSettingBubble, 1)) {
    Settings().SetValue(kSettingBubble, ProtoValue(static_cast<std::int64_t>(id)));
    Settings().UpdateServer();
  }
  PLX_FILE_LOG(BaseLogger::kInfo, u"js_downloadBubble true");
  return jsBoolean(true);
}

// Pages receive numbers as decimal text, so a font size of 13 arrives as the string "13". The
// format passed in must hold exactly one %s, for that text.
jsValue Getter(jsExecState es, const char16_t* logFormat, std::int64_t value) {
  const std::u16string text = platform::FormatW(u"%I64d", value);
  PLX_FILE_LOG(BaseLogger::kInfo, logFormat, text.c_str());
  return Text(es, text);
}

jsValue JsGetUseSelfSkin(jsExecState es) {
  JS_GUARD("getUseSelfSkin");
  return Getter(es, u"js_getUseSelfSkin %s", Settings().GetBoolValue(kSettingOwnSkin, false) ? 1 : 0);
}

jsValue JsGetSkinId(jsExecState es) {
  JS_GUARD("getSkinId");
  return Getter(es, u"js_getSkinId %s", Settings().GetInt64Value(kSettingSkin, 1));
}

jsValue JsGetBubbleId(jsExecState es) {
  JS_GUARD("getBubbleId");
  return Getter(es, u"js_getBubbleId %s", Settings().GetInt64Value(kSettingBubble, 1));
}

jsValue JsGetFontSize(jsExecState es) {
  JS_GUARD("getFontSize");
  return Getter(es, u"js_getFontSize %s", Settings().GetInt64Value(kSettingFontSize, kDefaultFontSize));
}

jsValue JsGetUserLevel(jsExecState es) {
  JS_GUARD("getUserLevel");
  const user_info* self = CIMDataMgr::Instance().GetSelfInfo();
  // Level 0 is reported while there is no information on the user's own account.
  return Getter(es, u"js_getUserLevel %s", self ? self->ui16Level : 0);
}

jsValue JsSetUseSelfSkin(jsExecState es) {
  JS_GUARD("setUseSelfSkin");
  if (!SkinDialogOpen(u"js_setUseSelfSkin false")) return jsBoolean(false);
  if (!IsTextArg(es, 1)) {
    PLX_FILE_LOG(BaseLogger::kInfo, u"js_setUseSelfSkin false");
    return jsBoolean(false);
  }
  // Any text that parses to a number other than 0 means on: "2" is on, while "0", "" and "abc" are
  // off.
  const bool own = _wtoi64(ArgText(es, 0).c_str()) != 0;
  if (own != Settings().GetBoolValue(kSettingOwnSkin, false)) {
    Settings().SetValue(kSettingOwnSkin, ProtoValue(own ? 1 : 0));
    Settings().UpdateServer();
    CSkinConfig::Instance().ApplySkin();
  }
  PLX_FILE_LOG(BaseLogger::kInfo, u"js_setUseSelfSkin true");
  return jsBoolean(true);
}

jsValue JsSetFontSize(jsExecState es) {
  JS_GUARD("setFontSize");
  if (!SkinDialogOpen(u"js_setFontSize false")) return jsBoolean(false);
  // A missing argument, one that is not text and text that is not a number all become 0, which the
  // next test rejects; the stored size is then left as it was.
  const std::int64_t size = IsTextArg(es, 1) ? _wtoi64(ArgText(es, 0).c_str()) : 0;
  if (size == 0) {
    PLX_FILE_LOG(BaseLogger::kInfo, u"js_setFontSize false");
    return jsBoolean(false);
  }
  if (size != Settings().GetInt64Value(kSettingFontSize, kDefaultFontSize)) {
    Settings().SetValue(kSettingFontSize, ProtoValue(size));
    Settings().UpdateServer();
  }
  PLX_FILE_LOG(BaseLogger::kInfo, u"js_setFontSize true");
  return jsBoolean(true);
}

jsValue JsDownLoad(jsExecState es) {
  JS_GUARD("DownLoad");
  if (!IsTextArg(es, 1)) return jsBoolean(true);
  const std::u16string name = ArgText(es, 0);
  // The name comes from the page and becomes part of both a download address and a local path, so
  // it must be a bare file name before either is built.
  if (!jsfunc::IsPlainFileName(name)) {
    PLX_FILE_LOG(BaseLogger::kWarning, u"js DownLoad: not a package name: %s", name.c_str());
    // From here on the functions answer true even when they did nothing, so a page cannot tell a
    // rejected argument from success; false means the page was refused.
    return jsBoolean(true);
  }
  ProtoValue user(ProtoValue::ObjectType);
  user[u"id"] = 1u;
  user[u"callProgress"] = 1u;
  const CTVPathMgr& paths = CTVPathMgr::Instance();
  IMMain::Instance().DownloadFile(paths.GetCommonFaceUrl(name), paths.GetCommonFaceZipPath(name), 0, kFileTypeFace,
                                  user);
  return jsBoolean(true);
}

jsValue JsMivoraQuanRefresh(jsExecState es) {
  JS_GUARD("MivoraQuanRefresh");
  ProtoValue data(ProtoValue::ObjectType);
  data[u"ui8Result"] = 0u;
  IMMain::Instance().IMEventProcess(kEventCommunityRefresh, 0, 0, data);
  return jsBoolean(true);
}

jsValue JsNoticeReturn(jsExecState es) {
  JS_GUARD("NoticeReturn");
  if (!IsTextArg(es, 1)) return jsBoolean(true);
  // The group id comes as text, unlike the user ids further down, which come as numbers. Without a
  // chat window for that group nothing happens.
  if (CGroupChatDlg* chat = CChatDlgMap::Instance().GetGroupChatDlg(ArgId(es))) chat->GotoChatInterface();
  return jsBoolean(true);
}

// The caller says which argument holds the channel: it is the first for most window functions but
// the second for Maximize. The result can be null, so callers test it.
CMivoraLiveDlg* LiveWindow(jsExecState es, int channelArg) {
  return CCommonDlgMgr::Instance().GetMivoraLiveDlg(ArgChannel(es, channelArg));
}

jsValue JsMoveWindow(jsExecState es) {
  JS_GUARD("MoveWindow");
  if (!IsNumberArg(es)) return jsBoolean(true);
  if (CMivoraLiveDlg* live = LiveWindow(es, 0)) {
    // The mouse press in the page may have captured the mouse; the capture has to be released
    // before the system can follow the mouse for the move. With the default window handling,
    // SendMessageW returns only when the drag is over.
    ReleaseCapture();
    SendMessageW(live->GetHWND(), WM_SYSCOMMAND, kScMoveByCaption, 0);
  }
  return jsBoolean(true);
}

jsValue JsMinimize(jsExecState es) {
  JS_GUARD("Minimize");
  if (!IsNumberArg(es)) return jsBoolean(true);
  if (CMivoraLiveDlg* live = LiveWindow(es, 0)) SendMessageW(live->GetHWND(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  return jsBoolean(true);
}

jsValue JsMaximize(jsExecState es) {
  JS_GUARD("Maximize");
  if (jsArgCount(es) != 2 || !jsIsNumber(jsArg(es, 1))) return jsBoolean(true);
  const jsValue first = jsArg(es, 0);
  // Only a boolean true maximises; a number such as 1, or text, restores the window instead.
  const bool maximise = jsIsBoolean(first) && jsToBoolean(es, first);
  if (CMivoraLiveDlg* live = LiveWindow(es, 1))
    SendMessageW(live->GetHWND(), WM_SYSCOMMAND, maximise ? SC_MAXIMIZE : SC_RESTORE, 0);
  return jsBoolean(true);
}

jsValue JsClose(jsExecState es) {
  JS_GUARD("Close");
  if (!IsNumberArg(es)) return jsBoolean(true);
  if (CMivoraLiveDlg* live = LiveWindow(es, 0)) live->Close(1);
  return jsBoolean(true);
}

jsValue JsMivoraLiveOpenRoom(jsExecState es) {
  JS_GUARD("MivoraLiveOpenRoom");
  if (jsArgCount(es) != 2 || !jsIsString(jsArg(es, 0)) || !jsIsNumber(jsArg(es, 1))) return jsBoolean(true);
  const char* utf8 = jsToString(es, jsArg(es, 0));
  const std::string text = utf8 ? utf8 : "";
  const std::uint8_t channel = ArgChannel(es, 1);
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  Json::Value root;
  std::string errors;
  std::istringstream in(text);
  // The argument is an object in JSON text. Text that does not parse is logged and opens no
  // window.
  if (!Json::parseFromStream(builder, in, &root, &errors)) {
    PLX_LOG(BaseLogger::kError, u"解析 js_MivoraLiveOpenRoom json失败，data:%s error:%s",
            platform::Utf8ToWide(text).c_str(), platform::AnsiToWide(errors).c_str());
    return jsBoolean(true);
  }
  // The object test comes first because looking up a key in an array or a plain value is an error
  // in the JSON library. A missing or non-text member becomes empty text, and the window is still
  // opened.
  const auto member = [&](const char* key) {
    return root.isObject() && root[key].isString() ? platform::Utf8ToWide(root[key].asString()) : std::u16string();
  };
  const std::u16string url = member("url");
  const std::u16string title = member("title");
  // The range test keeps asInt from throwing: 3000000000 does not fit in 32 bits and becomes 0,
  // while 3.5 becomes 3.
  const std::int32_t id =
      root.isObject() && root["id"].isNumeric() && root["id"].isConvertibleTo(Json::intValue) ? root["id"].asInt() : 0;
  CCommonDlgMgr::Instance().ShowMivoraLiveDlg(channel, url.c_str(), id, nullptr);
  // Only channel 1 also raises the live tip event, which carries the title; on other channels the
  // title is not used.
  if (channel == 1) {
    ProtoValue data(ProtoValue::ObjectType);
    data[u"strTitle"] = title;
    IMMain::Instance().IMEventProcess(kEventLiveTip, 0, 0, data);
  }
  return jsBoolean(true);
}

jsValue JsOpenVideoCapture(jsExecState es) {
  JS_GUARD("OpenVideoCapture");
  if (!IsTextArg(es, 1)) return jsBoolean(true);
  const char* utf8 = jsToString(es, jsArg(es, 0));
  // Base64 text contains no quotes or spaces, so whatever the page sent stays a single quoted
  // argument on the command line built below.
  const std::u16string encoded = CodeConversion::Base64Encode(utf8 ? utf8 : "");
  const std::u16string path = CTVPathMgr::Instance().GetTVLiveCapturePath();
  const std::u16string cmd = platform::FormatW(u"\"%s\" --webapi \"%s\"", path.c_str(), encoded.c_str());
  PROCESS_INFORMATION info{};
  const int ret = CommonUtils::RunProcess(path, cmd, &info, nullptr);
  if (ret == 0) {
    // Closing the handles does not end the started program; it only gives up this process's
    // references to it. The comparison avoids closing the same handle twice if both fields hold
    // one value.
    CloseHandle(info.hProcess);
    if (info.hThread != info.hProcess) CloseHandle(info.hThread);
  }
  PLX_LOG(BaseLogger::kInfo, u"OpenVideoCapture， ret:%d", ret);
  return jsBoolean(true);
}

// Takes a number, where ArgId parses text; a negative number wraps, so -1 becomes 4294967295.
std::uint32_t ArgUid(jsExecState es) { return static_cast<std::uint32_t>(jsToInt(es, jsArg(es, 0))); }

jsValue JsShowUserInfoDlg(jsExecState es) {
  JS_GUARD("ShowUserInfoDlg");
  if (IsNumberArg(es)) CCommonDlgMgr::Instance().ShowUserInfoDlg(ArgUid(es), nullptr);
  return jsBoolean(true);
}

jsValue JsAddFriend(jsExecState es) {
  JS_GUARD("AddFriend");
  if (!IsNumberArg(es)) return jsBoolean(true);
  const std::uint32_t uid = ArgUid(es);
  // The dialog may be null. When there is one, its origin is set before the user data is filled
  // in, and that data holds nothing but the uid.
  if (CApplyCommonDlg* dlg = CCommonDlgMgr::Instance().ShowAddFriendDlg(uid, nullptr)) {
    dlg->SetOrigin(0);
    ProtoValue user(ProtoValue::ObjectType);
    user[u"ui32Uid"] = uid;
    dlg->InitData(user);
  }
  return jsBoolean(true);
}

jsValue JsSendMessage(jsExecState es) {
  JS_GUARD("SendMessage");
  if (IsNumberArg(es)) CChatDlgMap::Instance().OpenUserChatDlg(ArgUid(es));
  return jsBoolean(true);
}

#undef JS_GUARD

struct Binding {
  const char* name;
  jsNativeFunction fn;
  unsigned args;
};

// The names are what page scripts call, with their exact upper and lower case. The last column is
// the argument count given to the engine; the functions still check the count themselves, so a
// change has to be made in both places.
constexpr Binding kBindings[] = {
    {"localLog", &JsLocalLog, 1},
    {"downloadSkin", &JsDownloadSkin, 1},
    {"downloadBubble", &JsDownloadBubble, 1},
    {"getUseSelfSkin", &JsGetUseSelfSkin, 0},
    {"getSkinId", &JsGetSkinId, 0},
    {"getBubbleId", &JsGetBubbleId, 0},
    {"getFontSize", &JsGetFontSize, 0},
    {"setUseSelfSkin", &JsSetUseSelfSkin, 1},
    {"setFontSize", &JsSetFontSize, 1},
    {"getUserLevel", &JsGetUserLevel, 0},
    {"DownLoad", &JsDownLoad, 1},
    {"MivoraQuanRefresh", &JsMivoraQuanRefresh, 0},
    {"NoticeReturn", &JsNoticeReturn, 1},
    {"MoveWindow", &JsMoveWindow, 1},
    {"Minimize", &JsMinimize, 1},
    {"Maximize", &JsMaximize, 2},
    {"Close", &JsClose, 1},
    {"MivoraLiveOpenRoom", &JsMivoraLiveOpenRoom, 2},
    {"OpenVideoCapture", &JsOpenVideoCapture, 1},
    {"ShowUserInfoDlg", &JsShowUserInfoDlg, 1},
    {"AddFriend", &JsAddFriend, 1},
    {"SendMessage", &JsSendMessage, 1},
};

}  // namespace

void BindScriptFunctions() {
  for (const Binding& b : kBindings) jsBindFunction(b.name, b.fn, b.args);
}

namespace jsfunc {

// Returns the lower-case host without user data or port, or empty text for anything but http and
// https. Host names ignore case, so both sides of a comparison go through here. Only A to Z are
// folded, independent of the locale.
std::u16string HostOf(const std::u16string& url) {
  std::u16string lower = url;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; });
  std::size_t start;
  if (lower.rfind(u"http://", 0) == 0)
    start = 7;
  else if (lower.rfind(u"https://", 0) == 0)
    start = 8;
  else
    return u"";
  // A backslash ends the host part too, because browsers read it as a slash in such addresses.
  // Without it, text after the backslash that contains "@" would be taken for the host.
  const std::size_t end = lower.find_first_of(u"/?#\\", start);
  std::u16string authority = lower.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
  // Credentials before "@" are not the host.
  if (const std::size_t at = authority.rfind(u'@'); at != std::u16string::npos) authority.erase(0, at + 1);
  // A bracketed IPv6 host contains colons itself, so it is cut at the closing bracket and not at
  // the first colon: "[a:b]:80" gives "[a:b]". Without a closing bracket there is no host.
  if (!authority.empty() && authority[0] == u'[') {
    const std::size_t close = authority.find(u']');
    return close == std::u16string::npos ? u"" : authority.substr(0, close + 1);
  }
  // With no colon, find returns npos and substr keeps the whole text.
  return authority.substr(0, authority.find(u':'));
}

bool IsTrustedPage(const std::u16string& url) {
  const std::u16string host = HostOf(url);
  // Needed because a configured address that is empty or not http also yields an empty host, and
  // two empty hosts would compare equal.
  if (host.empty()) return false;
  const CAppConfig& config = CAppConfig::Instance();
  // The whole host must match, so a subdomain of a configured host is refused; scheme, port and
  // path play no part. The configuration is read on each call, so changed addresses count from the
  // next call.
  for (const std::u16string* allowed : {&config.m_strWebCommunityUrl, &config.m_strLiveUrl, &config.m_strLiveRoomUrl,
                                        &config.m_strSkinPageUrl})
    if (HostOf(*allowed) == host) return true;
  return false;
}

// Rejects separators and colons, which could name another folder, a drive or a file stream, and
// ".." anywhere in the name, so "a..b" is refused too while "a.zip" passes.
bool IsPlainFileName(const std::u16string& name) {
  return !name.empty() && name != u"." && name.find(u"..") == std::u16string::npos &&
         name.find_first_of(u"/\\:") == std::u16string::npos;
}

}  // namespace jsfunc
