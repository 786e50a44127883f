// IMMain's requests for groups, discussions, factions, messages, recommendations and the services
// this server does not offer; the session's stores.

#include <atomic>
#include <chrono>

#include "Net.h"
#include "Session.h"
#include "Talk.h"
#include "TalkShared.h"
#include "TalkUi.h"
#include "messra/IMMain.h"
#include "messra/MessageDB.h"

namespace messra {

namespace {
// Declared early because TalkUi's constructor uses it in a callback; its body comes further down.
bool StartCatchUp(MessraSession& s, std::uint8_t kind);
}

// Chooses the message and contact stores and wires them to the session: the default session shares
// the process-wide ones, while another session owns a private pair that goes with it.
TalkUi::TalkUi(MessraSession& s) : session(s) {
  // The process-wide stores are made before the default session (see Default), so they outlive it and
  // this part of it, which lets go of them in its destructor.
  if (&s == &MessraSession::Default()) {
    messages = &CMessageDB::Instance();
    contacts = &CContactDB::Instance();
  } else {
    ownMessages = std::make_unique<CMessageDB>();
    ownContacts = std::make_unique<CContactDB>();
    messages = ownMessages.get();
    contacts = ownContacts.get();
  }
  // From here on the data manager can reach the message store; the destructor takes the pointer
  // back.
  s.Data().SetMessageDB(messages);
  s.Main().AddListener(this);
  // What arrived while the store could not write comes back from the archives.
  messages->OnWritableAgain([this] {
    // StartCatchUp notes in caughtUp the kinds it was asked for, and those are fetched again here.
    for (std::uint8_t kind : caughtUp) StartCatchUp(session, kind);
  });
}

TalkUi::~TalkUi() {
  // The callback captures this, so it is removed before anything else is torn down.
  messages->OnWritableAgain(nullptr);
  *alive = false;
  // Joined before the store pointer is cleared and the members go, since destroying a std::thread
  // that is still joinable ends the program.
  for (std::thread& t : transfers)
    if (t.joinable()) t.join();
  session.Data().SetMessageDB(nullptr);
}

// param1 is the local faction id and param2 the role id. The role id is compared with the user's
// own roles in the faction to find the member key, which SetFactionRole takes instead of the
// number. An unknown faction, or a role that is not the user's, changes nothing.
void TalkUi::OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue&) {
  if (event != IMEVT_FACTION_ROLE_CHOSEN) return;
  // The dialogs tell the library which of the user's roles speaks in a faction.
  const fac_group_info* f = session.Data().GetFacGroupInfo(param1);
  if (!f) return;
  const auto roleId = static_cast<std::uint32_t>(param2);
  for (const std::u16string& key : f->vctMyRoles) {
    const fac_group_member_info* m = f->GetMemberInfo(key);
    if (!m || m->ui32RoleId != roleId) continue;
    // Strings of their own, so the lambda does not hold pointers into the faction record.
    const std::string node = talk::U8(f->strKey), chosen = talk::U8(key);
    session.impl().OnNet([node, chosen](Net& net) { net.talk().SetFactionRole(node, chosen); });
    return;
  }
}

TalkUi& UiOf(MessraSession& s) {
  auto& slot = s.impl().m_talkUi;
  // Made on first use: the first caller triggers the TalkUi constructor with its stores and
  // listener, and later callers get the same object.
  if (!slot) slot = std::make_shared<TalkUi>(s);
  return *slot;
}

// Walks the factions one by one, since the map is keyed by local id; 0 means none has this key.
std::uint32_t FactionIdOfKey(CIMDataMgr& data, const std::u16string& key) {
  for (const auto& [id, f] : data.FacGroups())
    if (f->strKey == key) return id;
  return 0;
}

}  // namespace messra

using messra::RoomKind;
using messra::talk::U8;

// The reference leads into a store held through the session's TalkUi, so callers should not keep
// it beyond the session.
CMessageDB& MessraSession::MessageDB() { return *messra::UiOf(*this).messages; }
CContactDB& MessraSession::ContactDB() { return *messra::UiOf(*this).contacts; }

namespace {

std::uint32_t U32(const ProtoValue& v, const char16_t* key, std::uint32_t def = 0) {
  const ProtoValue& u = v[key];
  return u.isInt() && u.integer() <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(u.integer()) : def;
}

std::string Str(const ProtoValue& v, const char16_t* key) { return v[key].isString() ? U8(v[key].string()) : ""; }

std::vector<std::uint32_t> Uids(const ProtoValue& items) {
  std::vector<std::uint32_t> out;
  // A value that is not an array gives an empty list, and reading stops once 500 ids are accepted.
  // Skipped items do not count towards that, and duplicates are kept.
  for (unsigned int i = 0; items.isArray() && i < items.size() && out.size() < 500; ++i) {
    const ProtoValue& it = items[i];
    // Items may be plain numbers or objects: [7, {ui32Uid: 9}, 0] gives 7 and 9, the 0 being
    // dropped as no user.
    const std::uint64_t uid = it.isInt() ? it.integer() : it[u"ui32Uid"].isInt() ? it[u"ui32Uid"].integer() : 0;
    if (uid && uid <= 0xFFFFFFFFu) out.push_back(static_cast<std::uint32_t>(uid));
  }
  return out;
}

}  // namespace

// Both paths return, so code after it does not run; whatever must happen regardless of the
// connection belongs before it. Being variadic, it lets capture lists hold commas.
#define MESSRA_TALK_CALL(...)                       \
  if (!m_session->Data().m_bOnline) return false; \
  m_session->impl().OnNet(__VA_ARGS__);                \
  return true

// ---- groups ----

bool IMMain::CreateGroup(const ProtoValue& request) {
  // The type is tested first, so the name is looked up just in an object; a group without a name
  // is refused.
  if (request.type() != ProtoValue::ObjectType || Str(request, u"strGrpName").empty()) return false;
  MESSRA_TALK_CALL([request](messra::Net& net) { net.talk().CreateRoom(RoomKind::Group, request); });
}

bool IMMain::ModifyGroup(const ProtoValue& r) {
  messra::RecordRequest("ModifyGroup", r);
  const std::uint32_t grp = U32(r, u"ui32GrpId");
  if (!grp) return false;
  MESSRA_TALK_CALL([grp, r](messra::Net& net) { net.talk().ModifyGroup(grp, r); });
}

bool IMMain::ModifyGroupMemInfo(const ProtoValue& r) {
  messra::RecordRequest("ModifyGroupMemInfo", r);
  const std::uint32_t grp = U32(r, u"ui32GrpId"), uid = U32(r, u"ui32Uid");
  // At least one of nickname and remark has to be present as a string; an empty string passes this
  // test.
  if (!grp || !uid || (!r[u"strNick"].isString() && !r[u"strRemark"].isString())) return false;
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().ModifyMember(grp, uid, r); });
}

bool IMMain::GetGroupMemInfo(const ProtoValue& r) {
  const std::uint32_t grp = U32(r, u"ui32GrpId"), uid = U32(r, u"ui32Uid");
  if (!grp || !uid) return false;
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().QueryMember(grp, uid); });
}

bool IMMain::GetGroupLastChat(const ProtoValue& r) {
  messra::RecordRequest("GetGroupLastChat", r);
  const std::uint32_t grp = U32(r, u"ui32GrpId");
  if (!grp) return false;
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().LastChats(grp); });
}

bool IMMain::KickGroupMem(const ProtoValue& r) {
  messra::RecordRequest("KickGroupMem", r);
  const std::uint32_t grp = U32(r, u"ui32GrpId"), uid = U32(r, u"ui32Uid");
  if (!grp || !uid) return false;
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().Kick(RoomKind::Group, grp, uid); });
}

bool IMMain::SetGroupMemType(const ProtoValue& r) {
  messra::RecordRequest("SetGroupMemType", r);
  const std::uint32_t grp = U32(r, u"ui32GrpId"), uid = U32(r, u"ui32Uid");
  // Anything but GROUP_ROLE_ADMIN, a missing type included, is sent as not admin.
  const bool admin = U32(r, u"ui8Type") == GROUP_ROLE_ADMIN;
  if (!grp || !uid) return false;
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().SetRole(grp, uid, admin); });
}

bool IMMain::QuitGroup(const ProtoValue& r) {
  messra::RecordRequest("QuitGroup", r);
  const std::uint32_t grp = U32(r, u"ui32GrpId");
  if (!grp) return false;
  // Leaving and dismissing go to separate calls, Leave here and Destroy in DismissGroup; the kind
  // tells groups from discussions.
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().Leave(RoomKind::Group, grp); });
}

bool IMMain::DismissGroup(const ProtoValue& r) {
  messra::RecordRequest("DismissGroup", r);
  const std::uint32_t grp = U32(r, u"ui32GrpId");
  if (!grp) return false;
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().Destroy(RoomKind::Group, grp); });
}

bool IMMain::ApplyGroup(const ProtoValue& r) {
  messra::RecordRequest("ApplyGroup", r);
  const std::uint32_t grp = U32(r, u"ui32GrpId");
  const std::string text = Str(r, u"strApplyInfo");
  // Members have nothing to apply for. Membership is judged from the local data, without asking
  // the server.
  if (!grp || m_session->Data().IsGroupMember(grp)) return false;
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().Apply(grp, text); });
}

bool IMMain::AgreeMemJoinGroup(const ProtoValue& r) {
  messra::RecordRequest("AgreeMemJoinGroup", r);
  const std::uint32_t grp = U32(r, u"ui32GrpId"), uid = U32(r, u"ui32Uid");
  if (!grp || !uid) return false;
  // Agreeing and refusing share AnswerApply and differ just in this last flag.
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().AnswerApply(grp, uid, true); });
}

bool IMMain::RefuseMemJoinGroup(const ProtoValue& r) {
  messra::RecordRequest("RefuseMemJoinGroup", r);
  const std::uint32_t grp = U32(r, u"ui32GrpId"), uid = U32(r, u"ui32Uid");
  if (!grp || !uid) return false;
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().AnswerApply(grp, uid, false); });
}

bool IMMain::InviteMemJoinGroup(const ProtoValue& r) {
  messra::RecordRequest("InviteMemJoinGroup", r);
  const std::uint32_t grp = U32(r, u"ui32GrpId");
  const std::vector<std::uint32_t> uids = Uids(r[u"vctItm"]);
  // Uids may have dropped all the entries, so the list is tested after filtering.
  if (!grp || uids.empty()) return false;
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().Invite(RoomKind::Group, grp, uids); });
}

bool IMMain::AgreeGroupInvite(const ProtoValue& r) {
  messra::RecordRequest("AgreeGroupInvite", r);
  const std::uint32_t grp = U32(r, u"ui32GrpId");
  if (!grp) return false;
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().AnswerInvite(grp, true); });
}

bool IMMain::RefuseGroupInvite(const ProtoValue& r) {
  messra::RecordRequest("RefuseGroupInvite", r);
  const std::uint32_t grp = U32(r, u"ui32GrpId");
  if (!grp) return false;
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().AnswerInvite(grp, false); });
}

bool IMMain::ModifyGroupMsgRecvMode(std::uint32_t grpId, std::uint8_t mode) {
  {
    ProtoValue seen(ProtoValue::ObjectType);
    seen[u"ui32Id"] = grpId;
    seen[u"ui8Mode"] = static_cast<unsigned int>(mode);
    // Recorded before the checks, so the hook also sees modes that are then refused.
    messra::RecordRequest("ModifyGroupMsgRecvMode", seen);
  }
  if (!grpId || mode > RECV_MODE_REFUSED) return false;
  // SetMode takes a text node for the three room kinds: the id in decimal for groups and
  // discussions, the key for factions.
  const std::string node = std::to_string(grpId);
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().SetMode(RoomKind::Group, node, mode); });
}

// ---- discussion groups ----

bool IMMain::CreateTmpGroup(const ProtoValue& r) {
  messra::RecordRequest("CreateTmpGroup", r);
  // The connection is checked here as well as in the macro, so no list is built for a request that
  // cannot go out.
  if (r.type() != ProtoValue::ObjectType || !m_session->Data().m_bOnline) return false;
  ProtoValue request = r;
  ProtoValue uids(ProtoValue::ArrayType);
  // The member list is rewritten as plain numbers, so CreateRoom gets neither the object form, nor
  // zeros, nor more than 500 entries. An empty list is let through.
  for (std::uint32_t uid : Uids(r[u"vctItm"])) uids.append(uid);
  request[u"vctItm"] = uids;
  MESSRA_TALK_CALL([request](messra::Net& net) { net.talk().CreateRoom(RoomKind::Tmp, request); });
}

bool IMMain::InviteMemJoinTmpGroup(const ProtoValue& r) {
  messra::RecordRequest("InviteMemJoinTmpGroup", r);
  const std::uint32_t id = U32(r, u"ui32GrpId");
  const std::vector<std::uint32_t> uids = Uids(r[u"vctItm"]);
  if (!id || uids.empty()) return false;
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().Invite(RoomKind::Tmp, id, uids); });
}

bool IMMain::ExitTmpGroup(const ProtoValue& r) {
  messra::RecordRequest("ExitTmpGroup", r);
  const std::uint32_t id = U32(r, u"ui32GrpId");
  if (!id) return false;
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().Leave(RoomKind::Tmp, id); });
}

bool IMMain::DeleteTmpGroup(const ProtoValue& r) {
  messra::RecordRequest("DeleteTmpGroup", r);
  const std::uint32_t id = U32(r, u"ui32GrpId");
  if (!id) return false;
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().Destroy(RoomKind::Tmp, id); });
}

bool IMMain::ModifyTmpGroupMsgRecvMode(std::uint32_t id, std::uint8_t mode) {
  {
    ProtoValue seen(ProtoValue::ObjectType);
    seen[u"ui32Id"] = id;
    seen[u"ui8Mode"] = static_cast<unsigned int>(mode);
    messra::RecordRequest("ModifyTmpGroupMsgRecvMode", seen);
  }
  if (!id || mode > RECV_MODE_REFUSED) return false;
  const std::string node = std::to_string(id);
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().SetMode(RoomKind::Tmp, node, mode); });
}

// ---- factions ----

bool IMMain::SetFactionMsgMode(std::uint32_t localId, std::uint8_t mode) {
  {
    ProtoValue seen(ProtoValue::ObjectType);
    seen[u"ui32Id"] = localId;
    seen[u"ui8Mode"] = static_cast<unsigned int>(mode);
    messra::RecordRequest("SetFactionMsgMode", seen);
  }
  // The local id is looked up first, because SetMode needs the faction's key; an unknown id is
  // refused.
  const fac_group_info* f = m_session->Data().GetFacGroupInfo(localId);
  if (!f || mode > RECV_MODE_REFUSED) return false;
  const std::string node = U8(f->strKey);
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().SetMode(RoomKind::Faction, node, mode); });
}

bool IMMain::ModifyFactionHead(const ProtoValue& r) {
  const std::uint32_t game = U32(r, u"ui32GameId"), serv = U32(r, u"ui32ServId"), fac = U32(r, u"ui32FacId");
  // Here a faction is named by game, server and faction id together, while the map is keyed by
  // local id, so the entries are compared in turn.
  for (const auto& [id, f] : m_session->Data().FacGroups()) {
    if (f->ui32GameId != game || f->ui32ServId != serv || f->ui32FacId != fac) continue;
    const std::string node = U8(f->strKey);
    // The macro returns, so the loop ends at the first match and the false below is reached just
    // when nothing matched.
    MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().ModifyFactionHead(node, r); });
  }
  return false;
}

// ---- messages ----

namespace {

// The id an own message is sent with; its archived copy carries it back.
std::string NewLocalId() {
  // The counter keeps ids apart that are made within the same clock tick, as in m1000-1 and
  // m1000-2; being atomic, it gives two threads different numbers.
  static std::atomic<unsigned> counter{0};
  return "m" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "-" +
         std::to_string(++counter);
}

}  // namespace

bool IMMain::SendFriendMsg(std::uint32_t uid, const std::u16string& text, const std::u16string& json,
                           std::string* sentId) {
  // The online check comes before the store write, so a message refused here leaves no waiting
  // record behind.
  if (!uid || text.empty() || !m_session->Data().m_bOnline) return false;
  const std::string localId = NewLocalId();
  // Filled in once the message has passed the checks; on the early false above the caller's string
  // is left untouched.
  if (sentId) *sentId = localId;
  im_message m;
  m.ui8Kind = MSG_KIND_FRIEND;
  m.ui32MsgTime = m_session->Data().GetServerTime();
  m.strContent = text;
  m.strJson = json;
  m.ui32Uid = uid;  // the conversation; the store records the user as its sender
  m.bSelf = true;
  m.strLocalId = localId;
  messra::TalkUi& ui = messra::UiOf(*m_session);
  // Stored as waiting before it is handed to Net, so the record is there when a confirmation
  // arrives. A closed store does not stop the message from going out.
  if (ui.messages->IsOpen()) ui.messages->SaveMessage(m, CONFIRM_WAITING);
  const std::string t = U8(text), j = U8(json);
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().SendChat(uid, localId, t, j); });
}

namespace {

// Common to groups, discussions and factions: builds and stores the record, then returns the id
// that must go to SendRoom, so that the copy coming back can be matched. Unlike in a friend
// message, ui32Uid is the user's own id, and the room goes in ui32GrpId.
std::string SaveOwnRoomMessage(MessraSession& s, std::uint8_t kind, std::uint32_t id, const std::u16string& key,
                               const std::u16string& text, const std::u16string& json) {
  im_message m;
  m.ui8Kind = kind;
  m.ui32MsgTime = s.Data().GetServerTime();
  m.strContent = text;
  m.strJson = json;
  m.ui32Uid = s.Data().m_ui32SelfUid;
  m.ui32GrpId = id;
  m.strFactionKey = key;
  m.bSelf = true;
  m.strLocalId = NewLocalId();
  messra::TalkUi& ui = messra::UiOf(s);
  // Waiting until the room sends it back with its archive id.
  if (ui.messages->IsOpen()) ui.messages->SaveMessage(m, CONFIRM_WAITING);
  // Returned even when the store is closed, since sending needs the id anyway.
  return m.strLocalId;
}

}  // namespace

bool IMMain::SendGroupMsg(std::uint32_t grpId, const std::u16string& text, const std::u16string& json,
                          std::string* sentId) {
  // Membership, text and connection are tested before SaveOwnRoomMessage, as in SendFriendMsg: a
  // refused message must not be stored as waiting.
  if (!m_session->Data().IsGroupMember(grpId) || text.empty() || !m_session->Data().m_bOnline) return false;
  const std::string localId = SaveOwnRoomMessage(*m_session, MSG_KIND_GROUP, grpId, u"", text, json);
  if (sentId) *sentId = localId;
  const std::string node = std::to_string(grpId), t = U8(text), j = U8(json);
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().SendRoom(RoomKind::Group, node, grpId, localId, t, j); });
}

bool IMMain::SendTmpGroupMsg(std::uint32_t id, const std::u16string& text, const std::u16string& json,
                             std::string* sentId) {
  if (!m_session->Data().IsTmpGroupMember(id) || text.empty() || !m_session->Data().m_bOnline) return false;
  const std::string localId = SaveOwnRoomMessage(*m_session, MSG_KIND_TMP_GROUP, id, u"", text, json);
  if (sentId) *sentId = localId;
  const std::string node = std::to_string(id), t = U8(text), j = U8(json);
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().SendRoom(RoomKind::Tmp, node, id, localId, t, j); });
}

bool IMMain::SendFactionMsg(std::uint32_t localId_, const std::u16string& text, const std::u16string& json,
                            std::string* sentId) {
  const fac_group_info* f = m_session->Data().GetFacGroupInfo(localId_);
  if (!f || text.empty() || !m_session->Data().m_bOnline) return false;
  // localId_ is the faction's number in the local data, localId the id of this one message;
  // SendRoom gets both. The key is stored too, and QueryChatHistory passes it when it looks
  // faction messages up.
  const std::string localId = SaveOwnRoomMessage(*m_session, MSG_KIND_FACTION, localId_, f->strKey, text, json);
  if (sentId) *sentId = localId;
  const std::string node = U8(f->strKey), t = U8(text), j = U8(json);
  MESSRA_TALK_CALL(
      [=](messra::Net& net) { net.talk().SendRoom(RoomKind::Faction, node, localId_, localId, t, j); });
}

bool IMMain::QueryChatHistory(std::uint8_t kind, std::uint32_t id, std::uint32_t beforeTime, unsigned int limit,
                              std::function<void(const std::vector<im_message>&)> done) {
  messra::TalkUi& ui = messra::UiOf(*m_session);
  // Reads the local store, so it needs that to be open but no connection.
  if (!ui.messages->IsOpen() || kind < MSG_KIND_FRIEND || kind > MSG_KIND_FACTION || !done) return false;
  std::u16string key;
  if (kind == MSG_KIND_FACTION) {
    const fac_group_info* f = m_session->Data().GetFacGroupInfo(id);
    if (!f) return false;
    key = f->strKey;
  }
  // A limit of 0 means 20. The messages go to done; true says just that the query was passed to
  // the store.
  ui.messages->QueryHistory(kind, id, key, beforeTime, limit ? limit : 20, std::move(done));
  return true;
}

bool IMMain::QueryArchiveHistory(std::uint8_t kind, std::uint32_t id, unsigned int limit,
                                 std::function<void(const std::vector<im_message>&)> done) {
  if (kind < MSG_KIND_FRIEND || kind > MSG_KIND_FACTION || !id || !done) return false;
  // Asks the archive through Net, so unlike QueryChatHistory it needs a connection and not an open
  // store. The node is the id in decimal, except for factions, which use their key.
  std::string node = std::to_string(id);
  if (kind == MSG_KIND_FACTION) {
    const fac_group_info* f = m_session->Data().GetFacGroupInfo(id);
    if (!f) return false;
    node = U8(f->strKey);
  }
  if (!limit) limit = 20;
  MESSRA_TALK_CALL([=](messra::Net& net) {
    net.talk().ArchiveHistory(kind, id, node, limit, done);
  });
}

namespace messra {
namespace {

bool StartCatchUp(MessraSession& s, std::uint8_t kind) {
  if (!s.Data().m_bOnline) return false;
  TalkUi& ui = UiOf(s);
  // Noted before the query, so that the callback set in TalkUi's constructor repeats this catch-up
  // when the store becomes writable again.
  ui.caughtUp.insert(kind);
  // The kind is copied, but the session is held by reference and has to outlive a query still
  // running.
  auto run = [&s, kind](const std::map<std::string, std::string>& ids, std::uint64_t since) {
    s.impl().OnNet([kind, ids, since](Net& net) { net.talk().CatchUp(kind, ids, since); });
  };
  if (!ui.messages->IsOpen()) {
    // Without an open store there are no known positions, so CatchUp gets an empty map and 0 as
    // its start.
    run({}, 0);
    return true;
  }
  // After everything stored so far, so the positions are current.
  ui.messages->QueryCatchUpStart(run);
  return true;
}

}  // namespace
}  // namespace messra

using messra::StartCatchUp;

// The four calls differ in the kind alone; false means the user is not online.
bool IMMain::AddFriendChatOffMsg() { return StartCatchUp(*m_session, MSG_KIND_FRIEND); }
bool IMMain::AddGroupChatOffMsg() { return StartCatchUp(*m_session, MSG_KIND_GROUP); }
bool IMMain::AddTmpGroupChatOffMsg() { return StartCatchUp(*m_session, MSG_KIND_TMP_GROUP); }
bool IMMain::AddFactionChatOffMsg() { return StartCatchUp(*m_session, MSG_KIND_FACTION); }

bool IMMain::MarkFriendMsgAsRead(std::uint32_t uid) {
  if (!uid) return false;
  messra::TalkUi& ui = messra::UiOf(*m_session);
  // The local mark is made before the macro tests the connection, so offline the store is still
  // updated although the call returns false.
  if (ui.messages->IsOpen()) ui.messages->MarkRead(MSG_KIND_FRIEND, uid);
  MESSRA_TALK_CALL([=](messra::Net& net) { net.talk().MarkDisplayed(uid); });
}

bool IMMain::MarkMsgAsRead(int kind, std::uint32_t id) {
  if (kind < MSG_KIND_FRIEND || kind > MSG_KIND_FACTION || !id) return false;
  messra::TalkUi& ui = messra::UiOf(*m_session);
  // Works on the store and passes nothing to Net, so a closed store is the failure here, not a
  // missing connection.
  if (!ui.messages->IsOpen()) return false;
  ui.messages->MarkRead(static_cast<std::uint8_t>(kind), id);
  return true;
}
