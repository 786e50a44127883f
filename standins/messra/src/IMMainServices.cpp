// IMMain's recommendations, group search, reports, and the web services this server does not offer.

#include "Net.h"
#include "Session.h"
#include "Talk.h"
#include "TalkShared.h"
#include "TalkUi.h"
#include "messra/IMMain.h"

namespace {

std::uint32_t U32(const ProtoValue& v, const char16_t* key, std::uint32_t def = 0) {
  const ProtoValue& u = v[key];
  // Values past 32 bits give def. For ids that is 0, which the callers below refuse.
  return u.isInt() && u.integer() <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(u.integer()) : def;
}

// A request that has no server here: its event says it failed, never a made-up success.
void Unavailable(MessraSession& s, unsigned long event, const ProtoValue& request, const char16_t* what) {
  ProtoValue data(ProtoValue::ObjectType);
  data[u"ui8Result"] = 1u;
  data[u"strUrl"] = u"";
  data[u"strMsg"] = what;
  // These keys are copied back from the request, so the receiver can tell which request the
  // failure belongs to; a key the request lacks is left out.
  for (const char16_t* key : {u"ui8Type", u"ui32Seq", u"ui32Type", u"ui32Flag"})
    if (request[key].isInt()) data[key] = request[key];
  s.impl().QueueEvent(event, 1, 0, data);
}

}  // namespace

// Variadic, so commas inside the lambda do not split the argument. It returns on both paths and
// must come last in a method.
#define MESSRA_SERVICE_CALL(...)                    \
  if (!m_session->Data().m_bOnline) return false; \
  m_session->impl().OnNet(__VA_ARGS__);                \
  return true

bool IMMain::GetGameFriend(const ProtoValue& r) {
  messra::RecordRequest("GetGameFriend", r);
  const std::uint32_t since = U32(r, u"ui32UpdateTime");
  MESSRA_SERVICE_CALL([=](messra::Net& net) { net.talk().GameFriends(since); });
}

bool IMMain::GameFriendIgnore(const ProtoValue& r) {
  messra::RecordRequest("GameFriendIgnore", r);
  const std::uint32_t uid = U32(r, u"ui32Uid");
  if (!uid) return false;
  MESSRA_SERVICE_CALL([=](messra::Net& net) { net.talk().IgnoreGameFriend(uid); });
}

bool IMMain::FriendRecommend(const ProtoValue& r) {
  messra::RecordRequest("FriendRecommend", r);
  // Without paging keys this asks for page 0 with four entries.
  const unsigned page = U32(r, u"ui16Page"), per = U32(r, u"ui8NumPerPage", 4);
  MESSRA_SERVICE_CALL([=](messra::Net& net) { net.talk().FriendRecommend(page, per); });
}

bool IMMain::GroupRecommend(const ProtoValue& r) {
  messra::RecordRequest("GroupRecommend", r);
  const unsigned page = U32(r, u"ui16Page"), per = U32(r, u"ui8NumPerPage", 4);
  // The same call SearchGroup makes, but with no text, with 100 as in that method's default type,
  // and with true as the last argument.
  MESSRA_SERVICE_CALL([=](messra::Net& net) { net.talk().SearchRooms("", 100, page, per, true); });
}

bool IMMain::SearchGroup(const ProtoValue& r) {
  messra::RecordRequest("SearchGroup", r);
  std::string text = r[u"strSearch"].isString() ? messra::talk::U8(r[u"strSearch"].string()).substr(0, 256) : "";
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  // A type above 255 would wrap in the cast, 300 becoming 44, so it is replaced with 100 first.
  // Text left empty by the trimming is still sent, unlike in FindFriends.
  const auto type = static_cast<std::uint8_t>(U32(r, u"ui8GrpType", 100) > 255 ? 100 : U32(r, u"ui8GrpType", 100));
  const unsigned page = U32(r, u"ui16Page"), per = U32(r, u"ui8NumPerPage", 4);
  MESSRA_SERVICE_CALL([=](messra::Net& net) { net.talk().SearchRooms(text, type, page, per, false); });
}

bool IMMain::Report(const ProtoValue& r) {
  if (!m_session->Data().m_bOnline || !U32(r, u"ui32TargetId")) return false;
  // With no abuse address there is nowhere to send the report, so the user is told by an event and
  // the caller gets false.
  if (messra::UiOf(*m_session).abuseAddress.empty()) {
    ProtoValue data(ProtoValue::ObjectType);
    data[u"strMsg"] = u"服务器不接受举报";
    m_session->impl().QueueEvent(IMEVT_OPERATION_FAILED, 1, 0, data);
    return false;
  }
  MESSRA_SERVICE_CALL([=](messra::Net& net) { net.talk().Report(r); });
}

bool IMMain::WebLogin(const ProtoValue& r) {
  messra::RecordRequest("WebLogin", r);
  // True here means the failure event was queued, not that a login took place. Nothing goes to
  // Net, so the answer comes offline too.
  Unavailable(*m_session, IMEVT_WEB_LOGIN_RESULT, r, u"此服务器没有网页登录服务");
  return true;
}

bool IMMain::LoginFeedBack(const ProtoValue& r) {
  messra::RecordRequest("LoginFeedBack", r);
  // A copy, because r is const and the type may have to be filled in; a request that is not an
  // object starts as an empty one. Unavailable then returns the type in the event.
  ProtoValue request = r.type() == ProtoValue::ObjectType ? r : ProtoValue(ProtoValue::ObjectType);
  if (!request[u"ui8Type"].isInt()) request[u"ui8Type"] = 1u;  // the feedback forum
  Unavailable(*m_session, IMEVT_WEB_LOGIN_RESULT, request, u"此服务器没有反馈论坛");
  return true;
}

bool IMMain::EmailAutoLogin(const ProtoValue& r) {
  messra::RecordRequest("EmailAutoLogin", r);
  ProtoValue request = r.type() == ProtoValue::ObjectType ? r : ProtoValue(ProtoValue::ObjectType);
  // Overwrites what the caller gave, so the event carries type 87 in any case.
  request[u"ui32Type"] = 87u;
  Unavailable(*m_session, IMEVT_MAIL_LOGIN_RESULT_EX, request, u"此服务器没有邮箱服务");
  return true;
}

bool IMMain::GameLogin(const ProtoValue& r) {
  messra::RecordRequest("GameLogin", r);
  Unavailable(*m_session, IMEVT_GAME_LOGIN_RESULT, r, u"此服务器没有游戏登录服务");
  return true;
}
