/*
 * Checks the client's requests, copies what they need out of ProtoValue objects and hands the work
 * to messra::Net as a function passed to OnNet. A true result from such a call means the request
 * was passed on, not that the server agreed. A MessraSession ties together the data, the settings,
 * the three request classes and the Impl they share. LoginMd5 starts a login, many requests are
 * refused until m_bOnline is set, and DoUnInit signs out and waits for the stream to end.
 */
#include "messra/IMMain.h"

#include "../xmpp/Xml.h"
#include "Net.h"
#include "Session.h"
#include "messra/MessageDB.h"
#include "runtime/CodeConversion.h"
#include "runtime/TraceLogger.h"
#include "setvara/AppConfig.h"

template class CSingleton<IMMain>;
template class CSingleton<IMLogin>;
template class CSingleton<IMMisc>;

namespace {

std::string U8(const std::u16string& s) { return CodeConversion::w2utf8(s); }

// 0 stands for a missing, non-integer or too large id; the callers below refuse it as no user.
std::uint32_t Uid(const ProtoValue& v) {
  const ProtoValue& u = v[u"ui32Uid"];
  return u.isInt() && u.integer() <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(u.integer()) : 0;
}

std::uint32_t U32(const ProtoValue& v, const char16_t* key, std::uint32_t def = 0) {
  const ProtoValue& u = v[key];
  // A value that does not fit gives def instead of being cut down: 4294967297 would otherwise turn
  // into 1.
  return u.isInt() && u.integer() <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(u.integer()) : def;
}

std::string Str(const ProtoValue& v, const char16_t* key) { return v[key].isString() ? U8(v[key].string()) : ""; }

bool IsHexDigest(const std::u16string& d) {
  // An MD5 digest is 16 bytes, thus 32 hex characters. Both letter cases pass here; LoginMd5
  // lowers them afterwards.
  if (d.size() != 32) return false;
  for (char16_t c : d)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
  return true;
}

// "xmpp://host:port/domain"; the domain defaults to the host, the port to 5222.
bool ParseUrl(const std::string& url, messra::LoginRequest& r) {
  std::string rest = url;
  const std::string scheme = "xmpp://";
  if (rest.compare(0, scheme.size(), scheme) == 0) rest = rest.substr(scheme.size());
  const auto slash = rest.find('/');
  std::string hostPort = rest.substr(0, slash);
  r.domain = slash == std::string::npos ? "" : rest.substr(slash + 1);
  while (!r.domain.empty() && r.domain.back() == '/') r.domain.pop_back();
  const auto colon = hostPort.rfind(':');
  r.port = 5222;
  if (colon != std::string::npos) {
    const std::uint64_t port = messra_xmpp::ParseNumber(hostPort.substr(colon + 1), 65535);
    if (!port) return false;
    r.port = static_cast<int>(port);
    hostPort = hostPort.substr(0, colon);
  }
  r.host = hostPort;
  if (r.domain.empty()) r.domain = r.host;
  // An empty host, or a domain that still holds a slash, an at sign or a space, refuses the URL.
  return !r.host.empty() && r.domain.find_first_of("/@ ") == std::string::npos;
}

// A static inside the function is built on first use, so the hook can be set or tested whatever
// the order in which other statics start.
IMMain::RequestHook& Hook() {
  static IMMain::RequestHook hook;
  return hook;
}

}  // namespace

namespace messra {

void RecordRequest(const char* name, const ProtoValue& request) {
  if (Hook()) Hook()(name, request);
}

void RecordRequest(const char* name, std::uint32_t uid) {
  // The object is built just when a hook is set, so ordinary runs do not pay for it.
  if (!Hook()) return;
  ProtoValue request(ProtoValue::ObjectType);
  request[u"ui32Uid"] = uid;
  Hook()(name, request);
}

}  // namespace messra

void IMMain::SetRequestHookForTesting(RequestHook hook) { Hook() = std::move(hook); }

// ---- MessraSession ----

MessraSession::MessraSession() : MessraSession(Options{}) {}

MessraSession::MessraSession(Options options)
    : m_options(std::move(options)),
      m_ownData(std::make_unique<CIMDataMgr>()),
      m_ownSettings(std::make_unique<CIMSysCfgMgr>()),
      m_data(m_ownData.get()),
      m_settings(m_ownSettings.get()),
      m_main(*this),
      m_login(*this),
      m_misc(*this) {
  // The settings are attached before Impl is made. Impl comes last, when the data, settings and
  // request members it can reach through the session exist.
  m_settings->AttachSession(this);
  m_impl = std::make_unique<Impl>(*this);
}

// Borrows data and settings that someone else owns; m_ownData and m_ownSettings stay empty, so the
// destructor leaves both alive.
MessraSession::MessraSession(Options options, CIMDataMgr& data, CIMSysCfgMgr& settings)
    : m_options(std::move(options)),
      m_data(&data),
      m_settings(&settings),
      m_main(*this),
      m_login(*this),
      m_misc(*this) {
  m_settings->AttachSession(this);
  m_impl = std::make_unique<Impl>(*this);
}

MessraSession::~MessraSession() {
  // Impl goes first, while the data and settings still exist; then the settings drop their pointer
  // to this session.
  m_impl.reset();
  m_settings->AttachSession(nullptr);
}

MessraSession& MessraSession::Default() {
  // Statics go at exit in the reverse order of their making: the process-wide managers and stores the
  // session uses are made before it, so they are still whole while it (and its part that holds the
  // stores) goes.
  static MessraSession& session = []() -> MessraSession& {
    CMessageDB::Instance();
    CContactDB::Instance();
    static MessraSession made(Options{}, CIMDataMgr::Instance(), CIMSysCfgMgr::Instance());
    return made;
  }();
  return session;
}

void MessraSession::SetOptions(const Options& options) { m_options = options; }

// ---- IMMain ----

IMMain::IMMain() : m_session(&MessraSession::Default()) {}

void IMMain::SetServerDebugByIMMain(bool on) {
  // Kept in Impl as well as passed on, because LoginMd5 applies it again at each sign-in.
  m_session->impl().m_debug = on;
  m_session->impl().OnNet([on](messra::Net& net) { net.SetDebug(on); });
}

bool IMMain::DoInit() { return true; }

void IMMain::DoUnInit() {
  MessraSession::Impl& impl = m_session->impl();
  // Runs the sign-out once per login: m_unInit stays set until LoginMd5 clears it. With neither a
  // connection nor a login under way there is nothing to end.
  if (impl.m_unInit || (!m_session->Data().m_bConnected && !impl.m_loggingIn)) return;
  impl.m_unInit = true;
  // Logout hands the sign-out to Net; the wait below, bounded by quitWaitMs, gives the stream time
  // to close. Running out of time is logged and the shutdown goes on.
  Logout(3);
  // What the server sent before its own closing tag is handled as any stanza is, its messages stored
  // while the stores are open.
  const int waitMs = m_session->options().quitWaitMs;
  if (!impl.WaitUntilSignedOut(waitMs))
    TraceLogger::Instance().Log(BaseLogger::kWarning, u"sign-out: the server did not close the stream within %d ms",
                                waitMs);
}

void IMMain::SetCurrentVersion(const std::u16string& version, const std::u16string& subVersion) {
  // Version 5.1 with subversion 20 becomes 5.1.20; an empty subversion adds no dot.
  std::string v = U8(version);
  if (!subVersion.empty()) v += "." + U8(subVersion);
  m_session->impl().m_version = v;
  m_session->impl().OnNet([v](messra::Net& net) { net.SetVersion(v); });
}

void IMMain::AddListener(IMEventListener* listener) { m_session->impl().AddListener(listener); }
void IMMain::RemoveListener(IMEventListener* listener) { m_session->impl().RemoveListener(listener); }

void IMMain::IMEventProcess(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) {
  m_session->impl().QueueEvent(event, param1, param2, data);
}

bool IMMain::LoginMd5(const std::u16string& url, std::uint8_t status, const std::u16string& account,
                      const std::u16string& digest, std::uint32_t uid, const std::u16string&) {
  MessraSession::Impl& impl = m_session->impl();
  // A second login, while one is running or the user is already online, would overwrite the
  // account and digest of the current one.
  if (impl.m_loggingIn || m_session->Data().m_bOnline) return false;
  messra::LoginRequest r;
  // The input is checked before the Impl fields change, so a refused login leaves the earlier
  // account in place.
  if (account.empty() || account.size() > 256 || !IsHexDigest(digest) || !ParseUrl(U8(url), r)) return false;
  r.account = U8(account);
  r.node = messra_xmpp::EscapeNode(r.account);
  // The stored digest is lower-case hex, as the client computes it.
  std::u16string lower = digest;
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
  r.digest = U8(lower);
  r.uid = uid;
  // A status other than away, busy, invisible or gaming signs in as online.
  r.status = status == IMSTATE_AWAY || status == IMSTATE_BUSY || status == IMSTATE_INVISIBLE || status == IMSTATE_GAMING
                 ? status
                 : static_cast<std::uint8_t>(IMSTATE_ONLINE);
  r.reconnect = impl.m_reconnect;
  // The process's own session trusts the CA the application settings name.
  r.caFile = m_session->options().caFile;
  if (r.caFile.empty() && m_session == &MessraSession::Default())
    r.caFile = U8(CAppConfig::Instance().GetLSServerCaFile());
  impl.m_account = account;
  impl.m_digest = lower;
  // Set before the request is handed over, so a second LoginMd5 is refused and Logout or DoUnInit
  // can already end this attempt.
  impl.m_loggingIn = true;
  impl.m_unInit = false;
  // Copies for the lambda, which can then run without reading Impl. Net gets debug and version
  // before Login, so they hold from the start of the connection.
  const bool debug = impl.m_debug;
  const std::string version = impl.m_version;
  impl.OnNet([r, debug, version](messra::Net& net) {
    net.SetDebug(debug);
    net.SetVersion(version);
    net.Login(r);
  });
  return true;
}

bool IMMain::Logout(int reason) {
  // Other reasons fall back to 3. The request is recorded before the connection check, so the hook
  // also sees a sign-out that returns false.
  if (reason != 3 && reason != 4) reason = 3;
  {
    ProtoValue request(ProtoValue::ObjectType);
    request[u"ui32Reason"] = static_cast<unsigned int>(reason);
    messra::RecordRequest("Logout", request);
  }
  MessraSession::Impl& impl = m_session->impl();
  if (!m_session->Data().m_bConnected && !impl.m_loggingIn) return false;
  impl.OnNet([reason](messra::Net& net) { net.Logout(reason); });
  return true;
}

bool IMMain::StartHeartBit(const ProtoValue&) {
  if (!m_session->Data().m_bConnected) return false;
  const int interval = m_session->options().pingIntervalMs, timeout = m_session->options().pingTimeoutMs;
  m_session->impl().OnNet([interval, timeout](messra::Net& net) { net.StartPing(interval, timeout); });
  return true;
}

std::u16string IMMain::GetAccount() const { return m_session->impl().m_account; }
std::u16string IMMain::GetPswMd5() const { return m_session->impl().m_digest; }

bool IMMain::ModifyState(std::uint8_t state) {
  if (state != IMSTATE_ONLINE && state != IMSTATE_AWAY && state != IMSTATE_BUSY && state != IMSTATE_INVISIBLE &&
      state != IMSTATE_GAMING)
    return false;
  if (!m_session->Data().m_bOnline) return false;
  m_session->impl().OnNet([state](messra::Net& net) { net.SetState(state); });
  return true;
}

bool IMMain::ModifyState(const ProtoValue& r) {
  messra::RecordRequest("ModifyState", r);
  // Checked before the cast, since 256 would otherwise become state 0.
  if (!r[u"ui8State"].isInt() || r[u"ui8State"].integer() > 0xFF) return false;
  const auto state = static_cast<std::uint8_t>(r[u"ui8State"].integer());
  // Gaming is handled here because it carries a game id and roles; the other states go to the
  // plain overload, which checks them.
  if (state != IMSTATE_GAMING) return ModifyState(state);
  if (!m_session->Data().m_bOnline) return false;
  const std::uint64_t game = r[u"ui16OnlineGameId"].isInt() ? r[u"ui16OnlineGameId"].integer() : 0;
  if (game > 0xFFFF) return false;
  const ProtoValue roles = r[u"objOnlineGameRoles"].type() == ProtoValue::ObjectType ? r[u"objOnlineGameRoles"] : ProtoValue(ProtoValue::ObjectType);
  m_session->impl().OnNet([state, game, roles](messra::Net& net) {
    net.SetState(state, static_cast<std::uint16_t>(game), roles);
  });
  return true;
}

// Ends the calling method on both paths, so it has to be the last statement and argument checks
// must come before it. It takes one argument: a comma in a lambda's capture list would split it,
// which is why the callers capture with [=] or a single name.
#define MESSRA_ONLINE_CALL(body)                    \
  if (!m_session->Data().m_bOnline) return false; \
  m_session->impl().OnNet(body);                  \
  return true

bool IMMain::GetUserOnlineRole(std::uint32_t uid, bool) {
  messra::RecordRequest("GetUserOnlineRole", uid);
  MESSRA_ONLINE_CALL([uid](messra::Net& net) { net.OnlineRole(uid); });
}

bool IMMain::AddFriendApply(const ProtoValue& r) {
  messra::RecordRequest("AddFriendApply", r);
  // Values are read out here and captured by value, so the lambda does not depend on r once the
  // call has returned.
  const std::uint32_t uid = Uid(r), fg = U32(r, u"ui32FgId", kDefaultFriendType), game = U32(r, u"ui32GameId");
  const std::string text = Str(r, u"strApplyInfo"), role = Str(r, u"strRole");
  if (!uid) return false;
  MESSRA_ONLINE_CALL([=](messra::Net& net) { net.Apply(uid, text, fg, game, role); });
}

bool IMMain::AddFriendReply(const ProtoValue& r) {
  messra::RecordRequest("AddFriendReply", r);
  const std::uint32_t uid = Uid(r), fg = U32(r, u"ui32FgId", kDefaultFriendType);
  // 0 accepts and other numbers decline; a missing ui8Reply reads as 0 and so accepts as well.
  const bool accept = U32(r, u"ui8Reply") == 0;
  if (!uid) return false;
  MESSRA_ONLINE_CALL([=](messra::Net& net) { net.Reply(uid, accept, fg); });
}

bool IMMain::ModifyFriendRemark(const ProtoValue& r) {
  messra::RecordRequest("ModifyFriendRemark", r);
  const std::uint32_t uid = Uid(r);
  const std::string remark = Str(r, u"strRemark");
  if (!uid) return false;
  MESSRA_ONLINE_CALL([=](messra::Net& net) { net.SetRemark(uid, remark); });
}

bool IMMain::SetFriendStarFlag(const ProtoValue& r) {
  messra::RecordRequest("SetFriendStarFlag", r);
  const std::uint32_t uid = Uid(r);
  const bool star = U32(r, u"ui8StarFlag") != 0;
  if (!uid) return false;
  MESSRA_ONLINE_CALL([=](messra::Net& net) { net.SetStar(uid, star); });
}

bool IMMain::DeleteFriend(const ProtoValue& r) {
  messra::RecordRequest("DeleteFriend", r);
  const std::uint32_t uid = Uid(r);
  if (!uid) return false;
  MESSRA_ONLINE_CALL([=](messra::Net& net) { net.DeleteFriend(uid); });
}

bool IMMain::MoveFriend(const ProtoValue& r) {
  const std::uint32_t uid = Uid(r), fg = U32(r, u"ui32FgId", kDefaultFriendType);
  if (!uid) return false;
  MESSRA_ONLINE_CALL([=](messra::Net& net) { net.MoveFriend(uid, fg); });
}

bool IMMain::AddFriendType(const ProtoValue& r) {
  const std::string name = Str(r, u"strName");
  if (name.empty()) return false;
  MESSRA_ONLINE_CALL([=](messra::Net& net) { net.AddCategory(name); });
}

bool IMMain::ModifyFriendType(const ProtoValue& r) {
  const std::uint32_t id = U32(r, u"ui32FgId");
  const std::string name = Str(r, u"strName");
  if (!id || name.empty()) return false;
  MESSRA_ONLINE_CALL([=](messra::Net& net) { net.RenameCategory(id, name); });
}

bool IMMain::DeleteFriendType(const ProtoValue& r) {
  const std::uint32_t id = U32(r, u"ui32FgId");
  // The default category has to stay, since CIMDataMgr::FriendTypeWithIn falls back to it for
  // friends whose own category is gone.
  if (!id || id == kDefaultFriendType) return false;
  MESSRA_ONLINE_CALL([=](messra::Net& net) { net.DeleteCategory(id); });
}

bool IMMain::GetUserInfoEx(std::uint32_t uid, int) {
  messra::RecordRequest("GetUserInfoEx", uid);
  if (!uid) return false;
  MESSRA_ONLINE_CALL([=](messra::Net& net) { net.FetchUser(uid); });
}

bool IMMain::ModifySelfInfo(const ProtoValue& changes) {
  messra::RecordRequest("ModifySelfInfo", changes);
  if (changes.type() != ProtoValue::ObjectType) return false;
  MESSRA_ONLINE_CALL([=](messra::Net& net) { net.ModifySelf(changes); });
}

bool IMMain::GetUserExpStr(bool) {
  // 0u selects the uid overload, so the record holds ui32Uid 0.
  messra::RecordRequest("GetUserExpStr", 0u);
  MESSRA_ONLINE_CALL([](messra::Net& net) { net.FetchSelf(true); });
}

bool IMMain::GetUserFriends(const ProtoValue& r) {
  messra::RecordRequest("GetUserFriends", r);
  const std::uint32_t uid = Uid(r);
  if (!uid) return false;
  MESSRA_ONLINE_CALL([=](messra::Net& net) { net.UserFriends(uid); });
}

bool IMMain::GetUserSkin(std::uint32_t uid) {
  messra::RecordRequest("GetUserSkin", uid);
  if (!uid) return false;
  MESSRA_ONLINE_CALL([=](messra::Net& net) { net.UserSkin(uid); });
}

bool IMMain::FindFriends(const ProtoValue& r) {
  messra::RecordRequest("FindFriends", r);
  std::string text = Str(r, u"strSearch");
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  // Tested after trimming, so a search made of spaces alone is refused before it reaches Net.
  if (text.empty()) return false;
  MESSRA_ONLINE_CALL([=](messra::Net& net) { net.Find(text); });
}

// Answered without Net, so it works offline too: the failure is queued as an event with code 1,
// and true means just that.
bool IMMain::GetLastZoneTips() {
  ProtoValue data(ProtoValue::ObjectType);
  data[u"ui8Code"] = 1u;
  data[u"strMsg"] = u"用户空间不可用";
  IMEventProcess(IMEVT_ZONE_TIPS_RESULT, 0, 0, data);
  return true;
}

bool IMMain::GetLastZoneTips(const ProtoValue&) { return GetLastZoneTips(); }

// ---- IMLogin ----

IMLogin::IMLogin() : m_session(&MessraSession::Default()) {}
// LoginMd5 copies the flag into its request, so it must be set before signing in to count for that
// login.
void IMLogin::SetReconnect(bool reconnect) { m_session->impl().m_reconnect = reconnect; }
bool IMLogin::IsReconnect() const { return m_session->impl().m_reconnect; }
std::vector<std::u16string> IMLogin::GetAudioServers() const { return m_session->impl().m_audioServers; }

// ---- IMMisc ----

IMMisc::IMMisc() : m_session(&MessraSession::Default()) {}

bool IMMisc::ZoneSigComment(const ProtoValue& request) {
  messra::RecordRequest("ZoneSigComment", request);
  ProtoValue data(ProtoValue::ObjectType);
  data[u"strMsg"] = u"用户空间暂不可用，无法评论签名。";
  // The event gives the user the reason; the caller gets false as well, unlike with
  // GetLastZoneTips.
  m_session->impl().QueueEvent(IMEVT_OPERATION_FAILED, 1, 0, data);
  return false;
}
