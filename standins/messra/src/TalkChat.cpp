// Messages: chat with friends and groupchat in rooms, read markers, and the catch-up from the
// archives (the own one for friends, each room's for groups, discussions and factions).

#include <algorithm>
#include <ctime>

#include "Net.h"
#include "Talk.h"
#include "TalkShared.h"
#include "TalkUi.h"
#include "messra/IMDefine.h"
#include "runtime/TraceLogger.h"

namespace messra {

using namespace talk;

namespace {

constexpr int kMaxArchivePages = 400;
// Own messages a late refusal can still name; older ones are forgotten.
constexpr std::size_t kOwnKept = 500;
constexpr char kPageSize[] = "100";
// Messages asked for in one page of a history; the server may send fewer (Prosody: 50).
constexpr std::size_t kHistoryPage = 100;

// The archive id a trusted party stamped on the message; empty when there is none.
std::string StanzaId(xmpp_stanza_t* message, const std::string& by) {
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(message); c; c = xmpp_stanza_get_next(c)) {
    const char* ns = xmpp_stanza_get_ns(c);
    if (Is(c, "stanza-id") && ns && std::strcmp(ns, kNsStanzaId) == 0 && Attr(c, "by") == by)
      return Attr(c, "id").substr(0, 128);
  }
  return {};
}

// The id the sender gave a message: its origin id (XEP-0359) when it has one, else the stanza's.
std::string SenderId(xmpp_stanza_t* message) {
  const std::string origin = Attr(Child(message, "origin-id", kNsStanzaId), "id");
  return (origin.empty() ? Attr(message, "id") : origin).substr(0, 128);
}

// One message however many copies arrive (resent, kept, archived): the conversation, its sender,
// the sender's id for it and its text. Empty when the sender gave it no id.
std::string CopyKey(const std::string& conversation, const std::string& sender, const std::string& id,
                    const std::u16string& text) {
  if (id.empty()) return {};
  return conversation + "\n" + sender + "\n" + id + "\n" + std::to_string(std::hash<std::u16string>()(text));
}

// Nothing a bubble could show: no text but spaces, and no content items.
bool NothingToShow(const im_message& m) {
  auto blank = [](const std::u16string& s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) {
      return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
             (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
             c == 0x3000 || c == 0xFEFF;
    });
  };
  return blank(m.strContent) && blank(m.strJson);
}

void LogCut(const char16_t* way, const std::string& peer, std::size_t size, std::size_t kept) {
  TraceLogger::Instance().Log(BaseLogger::kWarning, u"message %s %s cut from %u to %u bytes", way,
                              W(peer).c_str(), static_cast<unsigned>(size), static_cast<unsigned>(kept));
}

// What goes out of a body past the limit: its head, cut at a whole character.
std::string OutgoingBody(const std::string& text, const std::string& to) {
  std::string body = CutUtf8(text, kMaxBody);
  if (body.size() < text.size()) LogCut(u"to", to, text.size(), body.size());
  return body;
}

}  // namespace

std::u16string talk::Body(xmpp_stanza_t* message) {
  const std::string text = ChildText(message, "body");
  const std::string kept = CutUtf8(text, kMaxBody);
  if (kept.size() < text.size()) LogCut(u"from", Attr(message, "from"), text.size(), kept.size());
  return CodeConversion::utf82w(kept);
}

void Talk::PostMessage(const im_message& m, unsigned long event, bool live, bool shown) {
  // Shown once per run, whichever copy comes first (kept offline, live, archived); every copy still
  // goes to the store, which keeps one per archive id.
  const bool repeat = (!m.strMsgId.empty() && !m_seen.insert(m.strMsgId).second) || shown;
  m_net.Post([m, event, live, repeat](MessraSession& s) {
    im_message record = m;
    if (record.ui8Kind == MSG_KIND_FACTION) record.ui32GrpId = FactionIdOfKey(s.Data(), record.strFactionKey);
    TalkUi& ui = UiOf(s);
    // Valid during the call only: the listeners read it, the library owns it.
    auto raise = [&s, event](im_message& r) { s.impl().Raise(event, 0, reinterpret_cast<long>(&r)); };
    const std::uint8_t confirm = record.bSelf ? CONFIRM_DONE : CONFIRM_UNREAD;
    if (!ui.messages->IsOpen()) {
      if (!repeat) raise(record);
      return;
    }
    // Shown in the order they came: a live message behind others still waiting for the store's
    // answer waits for its own, which the store gives in the same order.
    if (live && ui.raisesAtStore == 0) {
      ui.messages->SaveMessage(record, confirm);
      if (!repeat) raise(record);
      return;
    }
    // From an archive or kept offline: what the store already holds (seen live before) is not shown
    // again. An answer dropped with a closed store stays counted: later live messages then wait for
    // the store too, still in order.
    ++ui.raisesAtStore;
    ui.messages->SaveMessage(record, confirm, [&s, record, raise, repeat, live](bool fresh) mutable {
      --UiOf(s).raisesAtStore;
      if (!repeat && (live || (fresh && s.Data().m_bOnline))) raise(record);
    });
  });
}

void Talk::LivePosition(const std::string& archive, const std::string& archiveId) {
  if (archiveId.empty()) return;
  if (m_liveDuring.count(archive)) {
    // Newer than anything the running query can return: it becomes the position when that ends.
    m_liveDuring[archive] = archiveId;
    return;
  }
  if (!m_caughtUp.count(archive)) return;  // the catch-up to come starts from the older position
  PositionAfterSaves([this, archive, archiveId] {
    m_net.Post([archive, archiveId](MessraSession& s) {
      TalkUi& ui = UiOf(s);
      if (ui.messages->IsOpen()) ui.messages->SetLastArchiveId(archive, archiveId);
    });
  });
}

void Talk::PositionAfterSaves(std::function<void()> write) {
  // Saves and position writes reach the store in the order they are posted.
  if (m_waitingSenders == 0) return write();
  m_heldPositions.push_back(std::move(write));
}

void Talk::WaitedMessageDone(unsigned epoch) {
  if (epoch != m_epoch || m_waitingSenders == 0 || --m_waitingSenders > 0) return;
  std::vector<std::function<void()>> held;
  held.swap(m_heldPositions);
  for (auto& write : held) write();
}

void Talk::SendChat(std::uint32_t uid, const std::string& localId, const std::string& text, const std::string& json) {
  m_net.ResolveUid(uid, [this, uid, localId, text, json](const std::string& jid) {
    if (jid.empty() || jid == m_net.m_ownJid) return m_net.Failed("没有这个用户");
    TrackOwn(localId, {MSG_KIND_FRIEND, uid, jid});
    m_net.Send("<message type='chat' to='" + Escape(jid) + "' id='" + Escape(localId) + "'><body>" +
               Escape(OutgoingBody(text, jid)) + "</body>" +
               (json.empty() ? std::string() : "<x xmlns='" + std::string(kNsMsg) + "'>" + Escape(json.substr(0, kMaxJson)) + "</x>") +
               "<markable xmlns='" + kNsMarkers + "'/></message>");
    // The server handles stanzas in order: the answer to this ping means it took the message.
    m_net.Iq("<iq type='get' to='" + Escape(m_net.m_req.domain) + "'><ping xmlns='urn:xmpp:ping'/></iq>",
             [this, localId](xmpp_stanza_t* a) {
               // A refusal comes before the answer: it stays failed.
               const auto own = m_own.find(localId);
               if (!a || (own != m_own.end() && own->second.refused)) return;
               m_net.Post([localId](MessraSession& s) {
                 TalkUi& ui = UiOf(s);
                 if (ui.messages->IsOpen()) ui.messages->ConfirmSent(localId, "");
               });
             });
  });
}

void Talk::TrackOwn(const std::string& localId, OwnMessage own) {
  if (!m_own.emplace(localId, std::move(own)).second) return;
  m_ownOrder.push_back(localId);
  if (m_ownOrder.size() <= kOwnKept) return;
  m_own.erase(m_ownOrder.front());
  m_ownOrder.pop_front();
}

bool Talk::HandleRefusal(xmpp_stanza_t* message) {
  const auto it = m_own.find(Attr(message, "id"));
  // Only the address the message went to may refuse it.
  if (it == m_own.end() || BareJid(Attr(message, "from")) != it->second.to) return false;
  if (it->second.refused) return true;
  it->second.refused = true;
  xmpp_stanza_t* error = Child(message, "error");
  std::string reason = ChildText(error, "text");
  for (xmpp_stanza_t* c = error ? xmpp_stanza_get_children(error) : nullptr; c && reason.empty();
       c = xmpp_stanza_get_next(c))
    if (xmpp_stanza_is_tag(c)) reason = xmpp_stanza_get_name(c);
  const std::string localId = it->first;
  const std::uint8_t kind = it->second.kind;
  const std::uint32_t conversation = it->second.conversation;
  const std::u16string text = W(reason.substr(0, 256));
  m_net.Post([localId, kind, conversation, text](MessraSession& s) {
    TalkUi& ui = UiOf(s);
    if (ui.messages->IsOpen()) ui.messages->MarkSendFailed(localId);
    ProtoValue data(ProtoValue::ObjectType);
    data[u"strLocalId"] = W(localId);
    data[u"ui8Kind"] = static_cast<unsigned int>(kind);
    data[u"ui32Id"] = static_cast<unsigned int>(conversation);
    data[u"strMsg"] = text;
    s.impl().Raise(IMEVT_MSG_SEND_FAILED, kind, P2(conversation), data);
  });
  return true;
}

void Talk::SendRoom(RoomKind kind, const std::string& node, std::uint32_t conversation, const std::string& localId,
                    const std::string& text, const std::string& json) {
  Room* room = FindRoom(node + "@" + Host(kind));
  if (!room || !room->joined) return m_net.Failed("你不在这个群里，消息没有发出");
  const std::uint8_t msgKind = kind == RoomKind::Group ? MSG_KIND_GROUP
                               : kind == RoomKind::Tmp ? MSG_KIND_TMP_GROUP
                                                       : MSG_KIND_FACTION;
  TrackOwn(localId, {msgKind, conversation, room->jid});
  std::string ext;
  if (!json.empty() || (kind == RoomKind::Faction && !room->role.empty())) {
    ext = "<x xmlns='" + std::string(kNsMsg) + "'";
    if (kind == RoomKind::Faction) {
      // The role we speak as; receivers check it is ours.
      std::string role = room->role;
      if (role.empty())
        for (const FactionRole& r : room->roles)
          if (r.jid == m_net.m_ownJid) {
            role = r.key;
            break;
          }
      ext += " role='" + Escape(role) + "'";
    }
    ext += ">" + Escape(json.substr(0, kMaxJson)) + "</x>";
  }
  m_net.Send("<message type='groupchat' to='" + Escape(room->jid) + "' id='" + Escape(localId) + "'><body>" +
             Escape(OutgoingBody(text, room->jid)) + "</body>" + ext + "</message>");
}

void Talk::MarkDisplayed(std::uint32_t uid) {
  const auto it = m_lastReceived.find(uid);
  const std::string jid = JidOf(uid);
  if (it == m_lastReceived.end() || jid.empty()) return;
  m_net.Send("<message to='" + Escape(jid) + "'><displayed xmlns='" + std::string(kNsMarkers) + "' id='" +
             Escape(it->second) + "'/></message>");
  m_lastReceived.erase(it);
}

// ---- incoming ----

bool Talk::HandleMessage(xmpp_stanza_t* message) {
  const std::string from = Attr(message, "from");
  const std::string type = Attr(message, "type");
  if (type == "error" && HandleRefusal(message)) return true;
  // Archive results answer our own queries, from our account or from a room we keep.
  if (xmpp_stanza_t* result = Child(message, "result", kNsMam)) {
    const auto it = m_mamResults.find(Attr(result, "queryid"));
    const bool trusted = from.empty() || BareJid(from) == m_net.m_ownJid || FindRoom(from);
    xmpp_stanza_t* fwd = Child(result, "forwarded", kNsForward);
    if (it != m_mamResults.end() && trusted && fwd && it->second.size() < 10000) {
      xmpp_stanza_t* copy = xmpp_stanza_copy(fwd);
      // The id of the archived message belongs to its result.
      xmpp_stanza_set_attribute(copy, "archive-id", Attr(result, "id").substr(0, 128).c_str());
      it->second.push_back(copy);
    }
    return true;
  }
  bool isRoomHost = false;
  KindOfHost(HostOf(from), &isRoomHost);
  if (isRoomHost) {
    const std::string roomJid = BareJid(from);
    Room* room = FindRoom(roomJid);
    xmpp_stanza_t* x = Child(message, "x", kNsMucUser);
    if (xmpp_stanza_t* invite = Child(x, "invite")) {
      HandleInvite(invite, room, roomJid);
      return true;
    }
    if (!room) return true;  // groupchat only from rooms we keep
    if (ResourceOf(from).empty()) {
      bool changed = false;
      for (xmpp_stanza_t* c = x ? xmpp_stanza_get_children(x) : nullptr; c; c = xmpp_stanza_get_next(c)) {
        if (Is(c, "status") && Attr(c, "code") == "104") changed = true;
        if (Is(c, "item") && room->loaded) HandleAffiliationNotice(*room, c);
      }
      if (changed && room->loaded) Reload(roomJid, true);
      return true;
    }
    if (type != "groupchat" || !room->joined) return true;
    if (xmpp_stanza_t* subject = Child(message, "subject"); subject && !Child(message, "body")) {
      const std::string text = CutUtf8(Text(subject), kMaxBody);
      const bool changed = text != room->subject;
      room->subject = text;
      // The subject a room sends on joining is not news.
      const bool delayed = Child(message, "delay", kNsDelay) != nullptr;
      if (!changed || delayed || !room->announced) return true;
      if (room->kind == RoomKind::Group) {
        room->ext["note"] = text;
        Publish(roomJid, IMEVT_GROUP_INFO_CHANGED);
      } else if (room->kind == RoomKind::Faction) {
        const std::u16string key = W(NodeOf(roomJid));
        const std::u16string msg = W(text, kMaxBody);
        m_net.Post([key, msg](MessraSession& s) {
          const std::uint32_t id = FactionIdOfKey(s.Data(), key);
          if (!id) return;
          ProtoValue data(ProtoValue::ObjectType);
          data[u"strMsg"] = msg;
          s.impl().Raise(IMEVT_CHAT_NOTICE, 0, P2(id), data);
        });
      }
      return true;
    }
    if (!Child(message, "body")) return true;
    HandleRoomMessage(message, *room, false, StanzaId(message, roomJid),
                      ParseStamp(Attr(Child(message, "delay", kNsDelay), "stamp")));
    return true;
  }
  if (type == "headline" && BareJid(from) == m_net.m_req.domain) {
    HandleHeadline(message);
    return true;
  }
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(message); c; c = xmpp_stanza_get_next(c)) {
    const char* ns = xmpp_stanza_is_tag(c) ? xmpp_stanza_get_ns(c) : nullptr;
    if (ns && std::strcmp(ns, kNsGroups) == 0) {
      HandleOwnNamespace(c, BareJid(from));
      return true;
    }
  }
  if (Child(message, "displayed", kNsMarkers) && !Child(message, "body")) return true;
  if ((type == "chat" || type == "normal" || type.empty()) && Child(message, "body") && !from.empty()) {
    // Kept by the server while we were away: shown now; the archive's copy of it is known by its id.
    xmpp_stanza_t* delay = Child(message, "delay", kNsDelay);
    const bool kept = delay && Attr(delay, "from") == m_net.m_req.domain;
    HandleChat(message, false, StanzaId(message, m_net.m_ownJid), ParseStamp(Attr(delay, "stamp")), nullptr, kept);
    return true;
  }
  return false;
}

void Talk::HandleChat(xmpp_stanza_t* message, bool archived, const std::string& archiveId, std::uint32_t stamp,
                      std::vector<im_message>* collect, bool kept) {
  const std::string from = BareJid(Attr(message, "from"));
  const std::string to = BareJid(Attr(message, "to"));
  const bool self = from == m_net.m_ownJid;
  const std::string peer = self ? to : from;
  if (peer.empty() || peer == m_net.m_ownJid) return;
  im_message m;
  m.ui8Kind = MSG_KIND_FRIEND;
  m.ui32MsgTime = stamp ? stamp : Now();
  m.strContent = Body(message);
  m.strJson = W(Text(Child(message, "x", kNsMsg)), kMaxJson);
  m.bSelf = self;
  m.strMsgId = archiveId;
  if (NothingToShow(m)) return;
  const std::string stanzaId = Attr(message, "id").substr(0, 128);
  m.strLocalId = self ? stanzaId : SenderId(message);
  const std::string senderKey = CopyKey(peer, from, m.strLocalId, m.strContent);
  const std::string fromFull = Attr(message, "from");
  auto deliver = [this, m, peer, archived, kept, collect, stanzaId, senderKey, self, archiveId, fromFull]() mutable {
    const std::uint32_t uid = UidOf(peer);
    if (!uid) {
      // Only users with a number are shown; a sender that wrote now learns it went nowhere.
      if (!archived && !collect && !self && !NodeOf(peer).empty()) m_net.RefuseUnnumbered("message", fromFull, stanzaId);
      return;
    }
    m.ui32Uid = uid;
    if (!self && !stanzaId.empty()) m_lastReceived[uid] = stanzaId;
    if (collect) return collect->push_back(m);
    // Whatever the archive ids say, a copy of a message shown this run is not shown again.
    const bool shown = !senderKey.empty() && !m_seen.insert(senderKey).second;
    if (archived || kept)
      PostMessage(m, IMEVT_FRIEND_OFFLINE_MSG, false, shown);
    else
      PostMessage(m, IMEVT_FRIEND_MSG, true, shown);
    // After its save: the position never passes a message not stored. A kept message is older than
    // what came live since: it does not move the position.
    if (!archived && !kept) LivePosition("", archiveId);
  };
  if (UidOf(peer) || collect) {
    deliver();
  } else {
    // Positions written meanwhile wait for it: one that passed it before it is stored would lose it
    // if its write fails. Dropped with the link, it holds them until the run ends.
    ++m_waitingSenders;
    m_net.FetchVCards({peer}, [this, deliver, epoch = m_epoch]() mutable {
      deliver();
      WaitedMessageDone(epoch);
    });
  }
}

void Talk::HandleRoomMessage(xmpp_stanza_t* message, Room& room, bool archived, const std::string& archiveId,
                             std::uint32_t stamp, std::vector<im_message>* collect) {
  const std::string nick = ResourceOf(Attr(message, "from"));
  // The sender is the occupant's real address, as the room reports it.
  std::string real = BareJid(Attr(Child(Child(message, "x", kNsMucUser), "item"), "jid"));
  if (real.empty()) {
    const auto occ = room.occupants.find(nick);
    if (occ != room.occupants.end()) real = occ->second;
  }
  if (real.empty()) {
    // Archived messages of people who left: the nickname is their number; keep it only when the
    // member list agrees.
    const std::string byNick = JidOf(static_cast<std::uint32_t>(ParseNumber(nick, 0xFFFFFFFFu)));
    if (!byNick.empty() && room.members.count(byNick)) real = byNick;
  }
  const std::uint32_t uid = real.empty() ? 0 : UidOf(real);
  if (!uid) return;
  const bool self = real == m_net.m_ownJid;
  if (self && !archived) {
    // Our own message coming back: the room took it, and its archive id is known now.
    const std::string localId = Attr(message, "id").substr(0, 128);
    if (!archiveId.empty()) m_seen.insert(archiveId);
    LivePosition(room.jid, archiveId);
    m_net.Post([localId, archiveId](MessraSession& s) {
      TalkUi& ui = UiOf(s);
      if (ui.messages->IsOpen() && !localId.empty()) ui.messages->ConfirmSent(localId, archiveId);
    });
    return;
  }
  im_message m;
  m.ui8Kind = static_cast<std::uint8_t>(room.kind);
  m.ui32MsgTime = stamp ? stamp : Now();
  m.strContent = Body(message);
  xmpp_stanza_t* ext = Child(message, "x", kNsMsg);
  m.strJson = W(Text(ext), kMaxJson);
  m.ui32Uid = uid;
  m.bSelf = self;
  m.strMsgId = archiveId;
  if (NothingToShow(m)) return;
  m.strLocalId = self ? Attr(message, "id").substr(0, 128) : SenderId(message);
  if (room.kind == RoomKind::Faction) {
    m.strFactionKey = W(NodeOf(room.jid));
    const std::string key = Attr(ext, "role");
    for (const FactionRole& r : room.roles)
      if (r.jid == real && (key.empty() || r.key == key)) {
        m.ui32RoleId = r.info.ui32RoleId;
        break;
      }
  } else {
    m.ui32GrpId = room.number;
  }
  const unsigned long event = room.kind == RoomKind::Group ? IMEVT_GROUP_MSG
                              : room.kind == RoomKind::Tmp ? IMEVT_TMP_GROUP_MSG
                                                           : IMEVT_FACTION_MSG;
  if (collect) return collect->push_back(m);
  const std::string key = CopyKey(room.jid, real, m.strLocalId, m.strContent);
  PostMessage(m, event, !archived, !key.empty() && !m_seen.insert(key).second);
  if (!archived) LivePosition(room.jid, archiveId);
}

// ---- catch-up ----

void Talk::CatchUp(std::uint8_t kind, std::map<std::string, std::string> lastIds, std::uint64_t since) {
  m_catchUps.push_back(CatchUpJob{kind, std::move(lastIds), since});
  RunCatchUp();
}

void Talk::RunCatchUp() {
  // One kind at a time, so the events come in the order the calls were made.
  if (m_catchUpRunning || m_catchUps.empty() || !m_started) return;
  if (!m_roomsLoaded && m_catchUps.front().kind != MSG_KIND_FRIEND) {
    // Rooms are still loading: try again shortly.
    m_net.Iq("<iq type='get' to='" + Escape(m_net.m_req.domain) + "'><ping xmlns='urn:xmpp:ping'/></iq>",
             [this](xmpp_stanza_t* a) {
               if (a) RunCatchUp();
             });
    return;
  }
  m_catchUpRunning = true;
  CatchUpJob job = std::move(m_catchUps.front());
  m_catchUps.pop_front();
  std::vector<std::string> archives;
  if (job.kind == MSG_KIND_FRIEND) {
    archives.push_back("");
  } else {
    for (const auto& [jid, room] : m_rooms)
      if (static_cast<std::uint8_t>(room.kind) == job.kind && room.loaded && room.mode != RECV_MODE_REFUSED)
        archives.push_back(jid);
  }
  // Held weakly by itself and strongly by the fetch it waits for, as the pages below.
  auto next = std::make_shared<std::function<void(std::size_t)>>();
  *next = [this, archives, job, weak = std::weak_ptr<std::function<void(std::size_t)>>(next)](std::size_t i) {
    const auto next = weak.lock();
    if (i >= archives.size()) {
      // Dropping the chain destroys this closure: use nothing of it afterwards.
      Talk* self = this;
      const auto chain = next;
      *chain = nullptr;
      self->m_catchUpRunning = false;
      self->RunCatchUp();
      return;
    }
    const auto last = job.lastIds.find(archives[i]);
    FetchArchive(archives[i], last == job.lastIds.end() ? std::string() : last->second, job.since,
                 [next, i] {
                   if (*next) (*next)(i + 1);
                 });
  };
  (*next)(0);
}

void Talk::ArchiveHistory(std::uint8_t kind, std::uint32_t uid, const std::string& node, unsigned limit,
                          std::function<void(const std::vector<im_message>&)> done) {
  auto finish = [this, done](std::vector<im_message> messages) {
    m_net.Post([done, messages = std::move(messages)](MessraSession&) { done(messages); });
  };
  if (kind != MSG_KIND_FRIEND) {
    const RoomKind roomKind = kind == MSG_KIND_GROUP ? RoomKind::Group
                              : kind == MSG_KIND_TMP_GROUP ? RoomKind::Tmp
                                                           : RoomKind::Faction;
    const Room* room = FindRoom(node + "@" + Host(roomKind));
    if (!room || !room->loaded) return finish({});
    return PageArchiveHistory(room->jid, "", limit, std::move(finish));
  }
  m_net.ResolveUid(uid, [this, limit, finish](const std::string& jid) {
    if (jid.empty()) return finish({});
    PageArchiveHistory("", jid, limit, finish);
  });
}

void Talk::PageArchiveHistory(const std::string& archive, const std::string& with, unsigned limit,
                              std::function<void(std::vector<im_message>)> finish) {
  struct State {
    std::string archive, with;
    unsigned limit = 0;
    std::vector<std::vector<im_message>> pages;  // newest first, each oldest first
    std::size_t gathered = 0;
    std::set<std::string> ids;  // archive ids taken: a page border the server repeats is not shown twice
    std::string before;         // the first id of the oldest page so far
  };
  auto state = std::make_shared<State>();
  state->archive = archive;
  state->with = with;
  state->limit = limit;
  // Oldest first, the newest `limit` of what came.
  auto deliver = [state, finish] {
    std::vector<im_message> out;
    out.reserve(state->gathered);
    for (auto page = state->pages.rbegin(); page != state->pages.rend(); ++page)
      out.insert(out.end(), std::make_move_iterator(page->begin()), std::make_move_iterator(page->end()));
    if (out.size() > state->limit) out.erase(out.begin(), out.end() - state->limit);
    finish(std::move(out));
  };
  // Held weakly by itself and strongly by the answer it waits for, as the catch-up's pages.
  auto page = std::make_shared<std::function<void()>>();
  *page = [this, state, deliver, weak = std::weak_ptr<std::function<void()>>(page)] {
    const auto page = weak.lock();
    const std::string qid = NextId();
    m_mamResults[qid];
    const std::string form =
        state->with.empty()
            ? std::string()
            : "<x xmlns='jabber:x:data' type='submit'><field var='FORM_TYPE' type='hidden'><value>" +
                  std::string(kNsMam) + "</value></field><field var='with'><value>" + Escape(state->with) +
                  "</value></field></x>";
    const std::string to = state->archive.empty() ? std::string() : " to='" + Escape(state->archive) + "'";
    const std::size_t wanted = std::min<std::size_t>(state->limit - state->gathered, kHistoryPage);
    const std::string before = state->before.empty() ? "<before/>" : "<before>" + Escape(state->before) + "</before>";
    m_net.Iq("<iq type='set'" + to + "><query xmlns='" + std::string(kNsMam) + "' queryid='" + qid + "'>" + form +
                 "<set xmlns='" + kNsRsm + "'><max>" + std::to_string(wanted) + "</max>" + before +
                 "</set></query></iq>",
             [this, state, deliver, page, qid](xmpp_stanza_t* a) {
               std::vector<xmpp_stanza_t*> results = std::move(m_mamResults[qid]);
               m_mamResults.erase(qid);
               Room* room = state->archive.empty() ? nullptr : FindRoom(state->archive);
               const bool readable = IsResult(a) && (state->archive.empty() || room);
               std::vector<im_message> messages;
               std::string first;
               for (xmpp_stanza_t* fwd : results) {
                 const std::string id = Attr(fwd, "archive-id");
                 if (first.empty()) first = id;
                 xmpp_stanza_t* msg = Child(fwd, "message");
                 const std::uint32_t stamp = ParseStamp(Attr(Child(fwd, "delay", kNsDelay), "stamp"));
                 if (readable && msg && Child(msg, "body") && !id.empty() && state->ids.insert(id).second) {
                   if (room)
                     HandleRoomMessage(msg, *room, true, id, stamp, &messages);
                   else if (Attr(msg, "type") != "groupchat" && Attr(msg, "type") != "headline")
                     HandleChat(msg, true, id, stamp, &messages);
                 }
                 xmpp_stanza_release(fwd);
               }
               // A failed page ends the history with the newer pages read so far (none: nothing).
               if (!readable) {
                 *page = nullptr;
                 return deliver();
               }
               state->gathered += messages.size();
               state->pages.push_back(std::move(messages));
               xmpp_stanza_t* fin = Child(a, "fin", kNsMam);
               const std::string pageFirst = ChildText(Child(fin, "set", kNsRsm), "first").substr(0, 128);
               if (!pageFirst.empty()) first = pageFirst;
               // On while older messages remain and each page moves back: an answer that repeats a
               // position would page without end.
               const bool more = Attr(fin, "complete") != "true" && !results.empty() && !first.empty() &&
                                 first != state->before && state->gathered < state->limit;
               if (!more) {
                 *page = nullptr;
                 return deliver();
               }
               state->before = first;
               (*page)();
             });
  };
  (*page)();
}

void Talk::FetchArchive(const std::string& archive, const std::string& after, std::uint64_t since,
                        std::function<void()> done) {
  struct State {
    std::string archive;
    std::string after;
    int pages = 0;
    std::string lastId;
    std::uint32_t startedAt = 0;
  };
  auto state = std::make_shared<State>();
  state->archive = archive;
  state->after = after;
  state->startedAt = Now() > 1 ? Now() - 1 : 0;  // a second of slack for the server's clock
  m_liveDuring[archive];
  // The chain of pages holds itself weakly and the answer it waits for holds it: one the link drops
  // frees it.
  auto page = std::make_shared<std::function<void()>>();
  *page = [this, state, weak = std::weak_ptr<std::function<void()>>(page), done, since] {
    const auto page = weak.lock();
    const std::string qid = NextId();
    m_mamResults[qid];
    // Without a position only the newest page: a first login does not pull a whole history.
    // A position is an archive id, or "@" and a time when the archive was empty then.
    const bool byTime = state->after.size() > 1 && state->after[0] == '@';
    std::string set = std::string("<max>") + kPageSize + "</max>";
    std::string form;
    if (state->after.empty() && state->pages == 0)
      set += "<before/>";
    else if (byTime)
      form = "<x xmlns='jabber:x:data' type='submit'><field var='FORM_TYPE' type='hidden'><value>" + std::string(kNsMam) +
             "</value></field><field var='start'><value>" + Escape(state->after.substr(1)) + "</value></field></x>";
    else
      set += "<after>" + Escape(state->after) + "</after>";
    const std::string to = state->archive.empty() ? std::string() : " to='" + Escape(state->archive) + "'";
    m_net.Iq("<iq type='set'" + to + "><query xmlns='" + std::string(kNsMam) + "' queryid='" + qid + "'>" + form +
                 "<set xmlns='" + kNsRsm + "'>" + set + "</set></query></iq>",
             [this, state, page, done, qid, since](xmpp_stanza_t* a) {
               std::vector<xmpp_stanza_t*> results = std::move(m_mamResults[qid]);
               m_mamResults.erase(qid);
               if (!a) {
                 for (xmpp_stanza_t* r : results) xmpp_stanza_release(r);
                 *page = nullptr;
                 return;  // the link went down; the next login catches up
               }
               Room* room = state->archive.empty() ? nullptr : FindRoom(state->archive);
               for (xmpp_stanza_t* fwd : results) {
                 xmpp_stanza_t* msg = Child(fwd, "message");
                 const std::string id = Attr(fwd, "archive-id");
                 const std::uint32_t stamp = ParseStamp(Attr(Child(fwd, "delay", kNsDelay), "stamp"));
                 if (msg && Child(msg, "body")) {
                   if (room)
                     HandleRoomMessage(msg, *room, true, id, stamp);
                   else if (Attr(msg, "type") != "groupchat" && Attr(msg, "type") != "headline")
                     HandleChat(msg, true, id, stamp, nullptr);
                 }
                 if (!id.empty()) state->lastId = id;
                 xmpp_stanza_release(fwd);
               }
               xmpp_stanza_t* fin = Child(a, "fin", kNsMam);
               const bool complete = !IsResult(a) || Attr(fin, "complete") == "true" || results.empty();
               const std::string last = ChildText(Child(fin, "set", kNsRsm), "last");
               if (!last.empty()) state->lastId = last.substr(0, 128);
               ++state->pages;
               const bool firstNewest = state->after.empty() && state->pages == 1;
               if (!complete && !firstNewest && state->pages < kMaxArchivePages && !state->lastId.empty()) {
                 state->after = state->lastId;
                 return (*page)();
               }
               const std::string archive = state->archive;
               const std::string live = m_liveDuring[archive];
               std::string lastId = live.empty() ? state->lastId : live;
               if (lastId.empty() && state->after.empty()) {
                 // Nothing archived yet: later catch-ups start from now, not from the newest page.
                 char stamp[32];
                 const std::time_t now = static_cast<std::time_t>(state->startedAt);
                 std::tm tm{};
                 gmtime_r(&now, &tm);
                 std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
                 lastId = std::string("@") + stamp;
               }
               m_liveDuring.erase(archive);
               m_caughtUp.insert(archive);
               if (!lastId.empty())
                 PositionAfterSaves([this, archive, lastId, since] {
                   m_net.Post([archive, lastId, since](MessraSession& s) {
                     TalkUi& ui = UiOf(s);
                     if (ui.messages->IsOpen()) ui.messages->SetCaughtUpArchiveId(archive, lastId, since);
                   });
                 });
               *page = nullptr;
               done();
             });
  };
  (*page)();
}

}  // namespace messra
