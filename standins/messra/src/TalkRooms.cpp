// Groups, discussion groups and factions as multi-user chat rooms: the rooms list in private storage,
// loading a room (information, vCard, affiliations), joining, creating, changing and leaving rooms,
// and the notices rooms send.

#include <algorithm>
#include <ctime>
#include <random>
#include <sstream>

#include "Net.h"
#include "Talk.h"
#include "TalkShared.h"
#include "TalkUi.h"
#include "messra/IMDefine.h"
#include "utilon/KeyUidDB.h"

namespace messra {

using namespace talk;

namespace {

// Anything other than "owner" or "admin", even an empty string, comes out as an ordinary member.
// Absence from the room is not judged here; RoleOf answers 0xFF for that.
std::uint8_t RoleByAffiliation(const std::string& a) {
  return a == "owner" ? GROUP_ROLE_OWNER : a == "admin" ? GROUP_ROLE_ADMIN : GROUP_ROLE_MEMBER;
}

// A missing key gives 0. Where 0 would be the wrong default, the caller checks count() first, as
// is done for "max", whose default is 500.
std::uint32_t Num(const std::map<std::string, std::string>& m, const char* key, std::uint64_t max = 0xFFFFFFFFu) {
  const auto it = m.find(key);
  return it == m.end() ? 0 : static_cast<std::uint32_t>(ParseNumber(it->second, max));
}

// Looks up with find because operator[] needs a mutable map and would insert the missing key.
// Absent and empty therefore look alike to callers.
std::string Get(const std::map<std::string, std::string>& m, const char* key) {
  const auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

// One field of a data form. The value is often text typed by a user, so it must be escaped before
// it goes into the XML.
std::string Field(const std::string& var, const std::string& value) {
  return "<field var='" + Escape(var) + "'><value>" + Escape(value) + "</value></field>";
}

}  // namespace

// Reads the stamp as UTC through timegm, so the machine's time zone has no influence. The date,
// the T and the time take 19 characters together; fractions or a zone mark after them are ignored.
// 0 means unreadable or outside the range 1 to 0xFFFFFFFF.
std::uint32_t talk::ParseStamp(const std::string& stamp) {
  std::tm tm{};
  if (stamp.size() < 19 || !strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) return 0;
  const std::int64_t t = static_cast<std::int64_t>(timegm(&tm));
  return t > 0 && t <= 0xFFFFFFFFll ? static_cast<std::uint32_t>(t) : 0;
}

// Gives the value of the first field with this var, and an empty string when the form is null or
// has no such field, so callers may pass the result of a failed Child lookup straight in.
std::string talk::FormValue(xmpp_stanza_t* form, const char* var) {
  for (xmpp_stanza_t* f = form ? xmpp_stanza_get_children(form) : nullptr; f; f = xmpp_stanza_get_next(f))
    if (Is(f, "field") && Attr(f, "var") == var) return ChildText(f, "value");
  return {};
}

Talk::Talk(Net& net) : m_net(net) {}
// Reset releases the stanzas still held in m_mamResults, which clearing the map alone would not
// do.
Talk::~Talk() { Reset(); }

// Returns the object to its state before Start. Callbacks still under way find their room again by
// jid, so after this they meet a null pointer from FindRoom and not an old room.
void Talk::Reset() {
  m_rooms.clear();
  m_started = false;
  m_roomsLoaded = false;
  m_catchUps.clear();
  m_catchUpRunning = false;
  // The lists hold raw stanza pointers with a reference each, so these are given back before the
  // map is cleared.
  for (auto& [id, list] : m_mamResults)
    for (xmpp_stanza_t* s : list) xmpp_stanza_release(s);
  m_mamResults.clear();
  m_creating.clear();
  m_invitedBy.clear();
  m_caughtUp.clear();
  m_liveDuring.clear();
  // Counts up and is not set back to 0, so a value noted before the reset differs from the one
  // after it. m_nextId is likewise left alone, which keeps new request ids apart from old ones.
  ++m_epoch;
  m_waitingSenders = 0;
  m_heldPositions.clear();
  m_lastReceived.clear();
  m_own.clear();
  m_ownOrder.clear();
}

// Each kind of room lives on its own service under the account's domain. The empty string after
// the switch covers a value outside the enumeration.
std::string Talk::Host(RoomKind kind) const {
  const std::string& d = m_net.m_req.domain;
  switch (kind) {
    case RoomKind::Group: return "groups." + d;
    case RoomKind::Tmp: return "discuss." + d;
    case RoomKind::Faction: return "factions." + d;
  }
  return {};
}

// The inverse of Host. When no service matches, ok is false and the returned Group means nothing,
// so callers must look at ok before they use the kind.
RoomKind Talk::KindOfHost(const std::string& host, bool* ok) const {
  for (RoomKind k : {RoomKind::Group, RoomKind::Tmp, RoomKind::Faction})
    if (host == Host(k)) {
      *ok = true;
      return k;
    }
  *ok = false;
  return RoomKind::Group;
}

// Room number 12345 of kind Group becomes "12345@groups." followed by the domain. LoadRoom goes
// the other way and parses the number from the node part.
std::string Talk::JidOfRoom(RoomKind kind, std::uint32_t number) const {
  return std::to_string(number) + "@" + Host(kind);
}

// Accepts a jid with a resource too, since the map is keyed by bare jid. The pointer is good until
// that entry is erased, which is why the asynchronous callbacks capture the jid and look the room
// up again.
Room* Talk::FindRoom(const std::string& jid) {
  const auto it = m_rooms.find(BareJid(jid));
  return it == m_rooms.end() ? nullptr : &it->second;
}

Room* Talk::FindRoom(RoomKind kind, std::uint32_t number) { return FindRoom(JidOfRoom(kind, number)); }

// 0 stands for a number not learnt yet. The lookup is by exact text, so the argument must already
// be a bare jid; loading code collects the jids that give 0 and fetches their vCards.
std::uint32_t Talk::UidOf(const std::string& bareJid) const {
  if (bareJid == m_net.m_ownJid) return m_net.m_self.ui32Uid;
  const auto it = m_net.m_uidByJid.find(bareJid);
  return it == m_net.m_uidByJid.end() ? 0 : it->second;
}

// Answers from what has been learnt so far and sends nothing; an empty string means the number is
// unknown. Invite uses ResolveUid instead, because its targets may be strangers.
std::string Talk::JidOf(std::uint32_t uid) const {
  if (uid == m_net.m_self.ui32Uid) return m_net.m_ownJid;
  const auto it = m_net.m_jidByUid.find(uid);
  return it == m_net.m_jidByUid.end() ? std::string() : it->second;
}

// 0xFF marks a jid that is not in the member list, and it fails the owner and admin comparisons
// that guard the room operations.
std::uint8_t Talk::RoleOf(const Room& room, const std::string& jid) const {
  const auto it = room.members.find(jid);
  return it == room.members.end() ? 0xFF : RoleByAffiliation(it->second.affiliation);
}

// The local clock corrected by m_timeOffset. The sum is made in 64 bits before it is narrowed, so
// a negative offset does not wrap.
std::uint32_t Talk::Now() const {
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::time(nullptr)) + m_net.m_timeOffset);
}

// The counter separates ids within one object, and the seconds separate those of different runs,
// where the counter may repeat.
std::string Talk::NextId() { return "t" + std::to_string(m_nextId++) + "-" + std::to_string(std::time(nullptr)); }

// ---- the rooms list ----

void Talk::Start() {
  // Fetches the rooms list from the account's private storage and hands it to LoadRooms.
  m_started = true;
  LearnAbuseAddress();
  m_net.Iq(std::string("<iq type='get'><query xmlns='jabber:iq:private'><rooms xmlns='") + kNsRooms +
               "'/></query></iq>",
           [this](xmpp_stanza_t* a) {
             // A null answer means there was no reply at all, so nothing is loaded. An error reply
             // is different: LoadRooms then gets null, treats it as an empty list and still goes
             // on to look for factions.
             if (!a) return;
             LoadRooms(IsResult(a) ? Child(Child(a, "query", "jabber:iq:private"), "rooms", kNsRooms) : nullptr);
           });
}

// Enters the stored rooms into m_rooms first, then loads each from the server. When all of them
// have reported, the search for faction rooms starts, which relies on the known rooms being in the
// map already.
void Talk::LoadRooms(xmpp_stanza_t* storage) {
  std::vector<std::pair<std::string, RoomKind>> list;
  for (xmpp_stanza_t* r = storage ? xmpp_stanza_get_children(storage) : nullptr; r; r = xmpp_stanza_get_next(r)) {
    // The limit of 1000 counts accepted entries; elements of another name and entries with a
    // foreign host do not use it up.
    if (!Is(r, "r") || list.size() >= 1000) continue;
    const std::string jid = BareJid(Attr(r, "jid"));
    bool ok = false;
    const RoomKind kind = KindOfHost(HostOf(jid), &ok);
    // Entries on a host that is none of the three room services, or without a node, are passed
    // over. They also vanish from storage at the next SaveRooms, which writes from m_rooms.
    if (!ok || NodeOf(jid).empty()) continue;
    Room& room = m_rooms[jid];
    room.kind = kind;
    room.jid = jid;
    room.number = static_cast<std::uint32_t>(ParseNumber(NodeOf(jid), 0xFFFFFFFFu));
    // The mode and the chosen faction role are the user's own settings. They exist in this stored
    // list and not in the room, so LoadRoom leaves them untouched.
    room.mode = static_cast<std::uint8_t>(ParseNumber(Attr(r, "mode"), 2));
    room.role = Attr(r, "role").substr(0, kMaxName);
    list.emplace_back(jid, kind);
  }
  // One more than the number of rooms: the extra count belongs to the step() call after the loop.
  // With 3 rooms it starts at 4; with none it starts at 1, and that last call alone brings it to 0
  // and starts the faction search.
  auto left = std::make_shared<std::size_t>(list.size() + 1);
  auto step = [this, left] {
    if (--*left == 0) {
      m_roomsLoaded = true;
      DiscoverFactions();
    }
  };
  for (const auto& [jid, kind] : list) {
    // A copy with a plain name, because C++17 lambdas cannot capture structured bindings and the
    // list is gone by the time the answer arrives.
    const std::string j = jid;
    LoadRoom(j, kind, [this, j, step](bool ok) {
      if (!ok) {
        Forget(j, false);  // gone or no longer ours: dropped from the list without a removal notice
        SaveRooms();
      } else {
        // The lookup cannot fail here, since LoadRoom reports success right after it has found the
        // room itself.
        Room* room = FindRoom(j);
        const unsigned long event = room->kind == RoomKind::Group ? IMEVT_GROUP_INFO_CHANGED
                                    : room->kind == RoomKind::Tmp ? IMEVT_TMP_GROUP_INFO_CHANGED
                                                                  : IMEVT_FACTION_GROUP_ADDED;
        // Published before joining, so the interface has the record before presences from the room
        // can bring changes to it. Join does nothing for a room in refused mode.
        Publish(j, event);
        Join(*room);
      }
      step();
    });
  }
  step();
}

// Writes the whole of m_rooms, and private storage replaces the old element with it. A room
// missing from the map is thereby gone from the stored list, so every change of membership, mode
// or role is followed by this call. The result is not awaited.
void Talk::SaveRooms() {
  std::string xml = std::string("<iq type='set'><query xmlns='jabber:iq:private'><rooms xmlns='") + kNsRooms + "'>";
  for (const auto& [jid, room] : m_rooms)
    xml += "<r jid='" + Escape(jid) + "' mode='" + std::to_string(room.mode) + "' role='" + Escape(room.role) + "'/>";
  m_net.Iq(xml + "</rooms></query></iq>", nullptr);
}

void Talk::DiscoverFactions() {
  // The game service puts players into faction rooms: a room whose roles name us is ours.
  const std::string host = Host(RoomKind::Faction);
  m_net.Iq("<iq type='get' to='" + Escape(host) + "'><query xmlns='http://jabber.org/protocol/disco#items'/></iq>",
           [this](xmpp_stanza_t* a) {
             if (!a || !IsResult(a)) return;
             xmpp_stanza_t* q = Child(a, "query");
             // Limits the vCard requests one search may send. Only rooms not yet held are charged:
             // with 150 known rooms and 300 new ones listed, the first 200 new ones are asked.
             int budget = 200;
             for (xmpp_stanza_t* c = q ? xmpp_stanza_get_children(q) : nullptr; c && budget > 0;
                  c = xmpp_stanza_get_next(c)) {
               const std::string jid = BareJid(Attr(c, "jid"));
               if (!Is(c, "item") || jid.empty() || m_rooms.count(jid)) continue;
               --budget;
               Room probe;
               probe.kind = RoomKind::Faction;
               probe.jid = jid;
               probe.number = static_cast<std::uint32_t>(ParseNumber(NodeOf(jid), 0xFFFFFFFFu));
               // The probe has to be in the map before the request, because FetchVCard stores what
               // it reads in the map entry and gives up silently when there is none.
               m_rooms[jid] = probe;
               FetchVCard(jid, [this, jid] {
                 Room* room = FindRoom(jid);
                 if (!room) return;
                 // The roles come from the vCard, which is read before the member list, so a room
                 // that does not name us costs one request and not the full load.
                 const bool mine = std::any_of(room->roles.begin(), room->roles.end(),
                                               [&](const FactionRole& r) { return r.jid == m_net.m_ownJid; });
                 if (!mine) {
                   // Erased directly and not through Forget: the probe was not announced to the
                   // interface, so there is nothing to take back.
                   m_rooms.erase(jid);
                   return;
                 }
                 LoadRoom(jid, RoomKind::Faction, [this, jid](bool ok) {
                   if (!ok) return void(m_rooms.erase(jid));
                   SaveRooms();
                   Publish(jid, IMEVT_FACTION_GROUP_ADDED);
                   Join(*FindRoom(jid));
                 });
               });
             }
           });
}

// ---- loading ----

void Talk::LoadRoom(const std::string& jid, RoomKind kind, std::function<void(bool)> done) {
  // Creates the entry or reuses an existing one, keeping its mode, role and occupants.
  // Information, vCard and members are then fetched one after another. If a step fails the entry
  // stays in the map, and removing it is left to the caller.
  Room& room = m_rooms[jid];
  room.kind = kind;
  room.jid = jid;
  room.number = static_cast<std::uint32_t>(ParseNumber(NodeOf(jid), 0xFFFFFFFFu));
  FetchInfo(jid, [this, jid, done](bool ok) {
    if (!ok) return done(false);
    FetchVCard(jid, [this, jid, done] {
      FetchMembers(jid, [this, jid, done](bool ok2) {
        // Looked up again because the room may have been forgotten while the requests were under
        // way; that counts as a failure.
        Room* r = FindRoom(jid);
        if (!ok2 || !r) return done(false);
        // Set last, since Publish refuses a room that is not loaded. Until all three parts are
        // there the interface sees nothing of it.
        r->loaded = true;
        done(true);
      });
    });
  });
}

// Reads the name, description and access settings through service discovery, which outsiders may
// ask as well; Apply and HandleInvite use it on rooms we are not in.
void Talk::FetchInfo(const std::string& jid, std::function<void(bool)> done) {
  m_net.Iq("<iq type='get' to='" + Escape(jid) + "'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>",
           [this, jid, done](xmpp_stanza_t* a) {
             // Without any reply, done is not called either. Were this reported as a failure,
             // LoadRooms would drop the room from the stored list merely because the connection
             // went away.
             if (!a) return;
             Room* room = FindRoom(jid);
             if (!room || !IsResult(a)) return done(false);
             xmpp_stanza_t* q = Child(a, "query");
             xmpp_stanza_t* form = Child(q, "x", "jabber:x:data");
             room->name = FormValue(form, "muc#roomconfig_roomname").substr(0, kMaxName * 4);
             // The discovery identity also carries a name; it serves when the form has none.
             if (room->name.empty()) room->name = Attr(Child(q, "identity"), "name").substr(0, kMaxName * 4);
             room->desc = CutUtf8(FormValue(form, "muc#roominfo_description"), kMaxBody);
             // Data forms allow both "1" and "true" for a boolean, so both are accepted.
             room->open = FormValue(form, kFieldOpen) == "1" || FormValue(form, kFieldOpen) == "true";
             // Cleared first because the loop below can only set it. Otherwise a room that was
             // made private would stay public here until the next start.
             room->isPublic = false;
             for (xmpp_stanza_t* c = q ? xmpp_stanza_get_children(q) : nullptr; c; c = xmpp_stanza_get_next(c))
               if (Is(c, "feature") && Attr(c, "var") == "muc_public") room->isPublic = true;
             done(true);
           });
}

// Fills the picture, the extra attributes, the members' extras and the faction roles from the
// room's vCard. An error reply still calls done, with all of these empty; no reply, or a room
// forgotten meanwhile, ends the chain without calling it.
void Talk::FetchVCard(const std::string& jid, std::function<void()> done) {
  m_net.Iq("<iq type='get' to='" + Escape(jid) + "'><vCard xmlns='vcard-temp'/></iq>", [this, jid, done](xmpp_stanza_t* a) {
    if (!a) return;
    Room* room = FindRoom(jid);
    if (!room) return;
    xmpp_stanza_t* v = IsResult(a) ? Child(a, "vCard", "vcard-temp") : nullptr;
    room->iconFile = ChildText(Child(v, "PHOTO"), "EXTVAL").substr(0, 2048);
    // The vCard is taken as the whole truth, so old entries go first. Local changes to these three
    // that were not yet written with WriteRoomVCard are lost here.
    room->ext.clear();
    room->memberExt.clear();
    room->roles.clear();
    xmpp_stanza_t* x = Child(v, "x", messra_xmpp::kNs);
    // Only these attributes survive a reading. RoomVCardXml writes back what is in ext, so an
    // attribute missing from this list would be erased from the server at the next write; a new
    // one must be added here.
    static const char* const kAttrs[] = {"type", "chat", "max", "icon", "created", "note", "owner", "admins",
                                         "game", "serv", "fac", "servname", "purpose", "leader"};
    // Empty attributes are left out of ext altogether, which lets count("max") tell an unset limit
    // from one set to 0.
    for (const char* key : kAttrs)
      if (!Attr(x, key).empty()) room->ext[key] = CutUtf8(Attr(x, key), kMaxBody);
    std::vector<std::string> unknown;
    for (xmpp_stanza_t* c = x ? xmpp_stanza_get_children(x) : nullptr; c; c = xmpp_stanza_get_next(c)) {
      if (Is(c, "m") && room->memberExt.size() < kMaxMembers) {
        auto& m = room->memberExt[BareJid(Attr(c, "jid"))];
        // All four keys are set, if need be to an empty string. Readers treat that like a missing
        // key, and RoomVCardXml skips empty values when writing.
        for (const char* key : {"remark", "nick", "join", "active"}) m[key] = Attr(c, key).substr(0, kMaxName * 4);
      } else if (Is(c, "role") && room->roles.size() < kMaxMembers) {
        FactionRole r;
        r.key = Attr(c, "key").substr(0, kMaxName);
        // The key indexes the faction's members in Publish, so a role without one could not be
        // told from others and is skipped.
        if (r.key.empty()) continue;
        r.jid = BareJid(Attr(c, "jid"));
        r.info.ui32RoleId = static_cast<std::uint32_t>(ParseNumber(Attr(c, "id"), 0xFFFFFFFFu));
        r.info.strRoleName = W(Attr(c, "name"));
        r.info.strTitle = W(Attr(c, "title"));
        r.info.ui32GameId = static_cast<std::uint32_t>(ParseNumber(Attr(c, "game"), 0xFFFFFFFFu));
        r.info.ui32ServId = static_cast<std::uint32_t>(ParseNumber(Attr(c, "serv"), 0xFFFFFFFFu));
        r.info.ui32FacId = static_cast<std::uint32_t>(ParseNumber(Attr(c, "fac"), 0xFFFFFFFFu));
        r.info.ui16IconId = static_cast<std::uint16_t>(ParseNumber(Attr(c, "icon"), 0xFFFF));
        r.info.ui32LastActiveTime = static_cast<std::uint32_t>(ParseNumber(Attr(c, "active"), 0xFFFFFFFFu));
        // A role need not have a player, hence the test for an empty jid; Publish gives such a
        // role the number 0.
        if (!r.jid.empty() && !UidOf(r.jid)) unknown.push_back(r.jid);
        room->roles.push_back(r);
      }
    }
    // Role players' numbers come from their vCards.
    m_net.FetchVCards(unknown, done);
  });
}

// Builds the member list from three queries, since an admin query names one affiliation. Their
// answers gather in a shared state, and the last one to arrive decides the outcome.
void Talk::FetchMembers(const std::string& jid, std::function<void(bool)> done) {
  struct State {
    int left = 3;
    bool ok = true;
    std::map<std::string, RoomMember> members;
  };
  auto state = std::make_shared<State>();
  for (const char* affiliation : {"owner", "admin", "member"}) {
    const std::string aff = affiliation;
    m_net.Iq("<iq type='get' to='" + Escape(jid) + "'><query xmlns='" + std::string(kNsMucAdmin) +
                 "'><item affiliation='" + aff + "'/></query></iq>",
             [this, jid, aff, state, done](xmpp_stanza_t* a) {
               if (!a) return;
               // A refusal is noted but the other answers are still awaited, so done runs once and
               // not once for each failed query.
               if (!IsResult(a)) state->ok = false;
               xmpp_stanza_t* q = Child(a, "query", kNsMucAdmin);
               for (xmpp_stanza_t* c = q ? xmpp_stanza_get_children(q) : nullptr; c; c = xmpp_stanza_get_next(c)) {
                 if (!Is(c, "item") || state->members.size() >= kMaxMembers) continue;
                 RoomMember m;
                 m.affiliation = aff;
                 m.nick = Attr(c, "nick").substr(0, kMaxName * 4);
                 state->members[BareJid(Attr(c, "jid"))] = m;
               }
               // Counts 3, 2, 1, 0 as answers arrive in whatever order; everything below runs for
               // the last one. A query without any reply leaves the count above 0, and done is
               // then not called.
               if (--state->left) return;
               Room* room = FindRoom(jid);
               // Only members may read the list: a refusal means the room is not ours.
               if (!room || !state->ok || !state->members.count(m_net.m_ownJid)) return done(false);
               // Replaced in one assignment, so the room keeps its old list until the new one is
               // complete.
               room->members = state->members;
               std::vector<std::string> unknown;
               for (const auto& [j, m] : room->members)
                 if (!UidOf(j)) unknown.push_back(j);
               // The numbers must be known before done, because Publish leaves out members whose
               // number it cannot find.
               m_net.FetchVCards(unknown, [done] { done(true); });
             });
  }
}

// ---- records for the user interface ----

void Talk::Publish(const std::string& jid, unsigned long event, unsigned int p1, long p2, ProtoValue data) {
  // Builds a complete record from the room and posts it, by value, to the session, which stores it
  // and raises the event. A later change to the room does not reach a record already posted, so
  // each change needs another call.
  Room* room = FindRoom(jid);
  if (!room || !room->loaded) return;
  // Remembered so that Forget sends a removal notice only for rooms the interface has been told
  // about.
  room->announced = true;
  const std::uint32_t self = m_net.m_self.ui32Uid;
  if (room->kind == RoomKind::Group) {
    group_info g;
    g.ui32GrpId = room->number;
    g.strGrpName = W(room->name);
    g.strIntro = W(room->desc, kMaxBody);
    // The room's subject is the live announcement; the note in the vCard fills in while no subject
    // has been received.
    g.strGrpNote = W(room->subject.empty() ? Get(room->ext, "note") : room->subject, kMaxBody);
    g.strIconFile = W(room->iconFile, 2048);
    g.ui16IconId = static_cast<std::uint16_t>(Num(room->ext, "icon", 0xFFFF));
    g.ui8GrpType = static_cast<std::uint8_t>(Num(room->ext, "type", 255));
    g.ui8ChatConfig = static_cast<std::uint8_t>(Num(room->ext, "chat", 255));
    // An unset limit means 500, the same default AnswerApply applies when it checks whether there
    // is room for another member.
    g.ui16MaxMemNum = room->ext.count("max") ? static_cast<std::uint16_t>(Num(room->ext, "max", 0xFFFF)) : 500;
    g.ui32CreateTime = Num(room->ext, "created");
    g.ui8PublicType = room->isPublic ? 1 : 0;
    // The opposite sense of open: a room anyone may register with needs no verification, so open
    // gives 0.
    g.ui8Verify = room->open ? 0 : 1;
    for (const auto& [j, m] : room->members) {
      const std::uint32_t uid = UidOf(j);
      // A member without a known number has no key for the map and is left out until its vCard has
      // been read.
      if (!uid) continue;
      group_member_info& mi = g.mapMembers[uid];
      mi.ui32Uid = uid;
      const auto ext = room->memberExt.find(j);
      mi.strNick = W(m.nick);
      if (ext != room->memberExt.end()) {
        // A card name the owner stored in the vCard wins over the nickname the member registered.
        // This is why ModifyMember drops the stored one when users rename themselves.
        if (!Get(ext->second, "nick").empty()) mi.strNick = W(Get(ext->second, "nick"));
        mi.strRemark = W(Get(ext->second, "remark"));
        mi.ui32JoinTime = Num(ext->second, "join");
        mi.ui32LastActiveTime = Num(ext->second, "active");
      }
      mi.ui8Type = RoleByAffiliation(m.affiliation);
      // The receive mode is a private setting, known for our own entry alone.
      if (uid == self) mi.ui8RecvMode = room->mode;
    }
    m_net.Post([g, event, p1, p2, data](MessraSession& s) {
      // The previous activity times are copied out before the assignment below replaces the
      // members. If the old record has 1000 and the new one 0, 1000 is kept; a new value that is
      // not 0 stands.
      group_info& rec = s.Data().UpsertGroup(g.ui32GrpId);
      // Activity times learnt from the archive outlive a reload.
      std::map<std::uint32_t, std::uint32_t> active;
      for (const auto& [uid, m] : rec.mapMembers) active[uid] = m.ui32LastActiveTime;
      rec = g;
      for (auto& [uid, m] : rec.mapMembers)
        if (!m.ui32LastActiveTime && active.count(uid)) m.ui32LastActiveTime = active[uid];
      // When the caller passes no p2, the group's number takes its place, so the plain information
      // event still says which group it concerns.
      s.impl().Raise(event, p1, p2 ? p2 : P2(g.ui32GrpId), data);
    });
  } else if (room->kind == RoomKind::Tmp) {
    tmp_group_info t;
    t.ui32GrpId = room->number;
    t.strGrpName = W(room->name);
    for (const auto& [j, m] : room->members) {
      const std::uint32_t uid = UidOf(j);
      if (!uid) continue;
      t.vctMembers.push_back(uid);
      if (m.affiliation == "owner") t.ui32CreatorId = uid;
    }
    // Counts the members whose number is known, which may be fewer than the room has.
    t.ui16MemNum = static_cast<std::uint16_t>(std::min<std::size_t>(t.vctMembers.size(), 0xFFFF));
    t.ui8RecvMode = room->mode;
    m_net.Post([t, event, p1, p2, data](MessraSession& s) {
      s.Data().UpsertTmpGroup(t.ui32GrpId) = t;
      // A p1 of 0 is replaced by the group's number for the two member events, and stays 0 for the
      // others.
      s.impl().Raise(event, p1 ? p1 : (event == IMEVT_TMP_GROUP_MEMBER_JOINED || event == IMEVT_TMP_GROUP_MEMBER_LEFT
                                           ? t.ui32GrpId
                                           : 0),
                     p2 ? p2 : P2(t.ui32GrpId), data);
    });
  } else {
    fac_group_info f;
    f.ui32GameId = Num(room->ext, "game");
    f.ui32ServId = Num(room->ext, "serv");
    f.ui32FacId = Num(room->ext, "fac");
    f.strServName = W(Get(room->ext, "servname"));
    f.strFacName = W(room->name);
    f.strPurpose = W(Get(room->ext, "purpose"), kMaxBody);
    f.ui16IconId = static_cast<std::uint16_t>(Num(room->ext, "icon", 0xFFFF));
    f.strIconFile = W(room->iconFile, 2048);
    f.strKey = W(NodeOf(jid));
    f.strOwnerKey = W(Get(room->ext, "leader"));
    f.strCurRole = W(room->role);
    f.ui8RecvMode = room->mode;
    for (const FactionRole& r : room->roles) {
      fac_group_member_info info = r.info;
      info.ui32Uid = r.jid.empty() ? 0 : UidOf(r.jid);
      f.mapMembers[W(r.key)] = info;
      // One account may play several roles in a faction, so all keys carrying our jid are
      // collected.
      if (r.jid == m_net.m_ownJid) f.vctMyRoles.push_back(W(r.key));
    }
    const std::uint32_t fallback = room->number;
    m_net.Post([f, fallback, event, p1, p2, data](MessraSession& s) mutable {
      // The key-uid store gives the faction its local id; without it the room's number serves.
      std::uint32_t id = FactionIdOfKey(s.Data(), f.strKey);
      if (!id && CKeyUidDB::Instance().IsOpen())
        id = CKeyUidDB::Instance().SetFactionKey(f.ui32GameId, f.ui32ServId, f.ui32FacId, f.strKey);
      if (!id) id = fallback;
      f.ui32LocalId = id;
      fac_group_info& rec = s.Data().UpsertFacGroup(id);
      // A full copy taken before the record is overwritten; the comparison below needs the old
      // roles.
      const std::map<std::u16string, fac_group_member_info> before = rec.mapMembers;
      rec = f;
      const bool added = event == IMEVT_FACTION_GROUP_ADDED;
      // An added faction is named by p1 with p2 left at 0. The other events carry the id in p2,
      // and a member change without a p1 of its own gets the id there too.
      s.impl().Raise(event, added ? id : p1 ? p1 : (event == IMEVT_FACTION_MEMBER_CHANGED ? id : 0),
                     added ? 0 : p2 ? p2 : P2(id), data);
      // The added event stands for the whole record, so no separate event follows for each of its
      // roles.
      if (added) return;
      // Roles the game service added or changed since the last reading.
      for (const auto& [key, m] : f.mapMembers) {
        const auto old = before.find(key);
        // Both sides are turned into ProtoValue and compared as a whole, so any field that
        // GenerateValue writes counts as a change. A role that was not there before is reported
        // without comparing.
        ProtoValue now, then;
        m.GenerateValue(now);
        if (old != before.end()) old->second.GenerateValue(then);
        if (old == before.end() || !(now == then)) s.impl().Raise(IMEVT_FACTION_MEMBER_CHANGED, id, P2(m.ui32RoleId));
      }
    });
  }
}

void Talk::Reload(const std::string& jid, bool info) {
  // Kept as a lambda because it runs either at once or after the information has arrived. With
  // info false the discovery request is spared, as when a presence says the vCard changed. The
  // member list is not read again in either case.
  auto vcard = [this, jid] {
    FetchVCard(jid, [this, jid] {
      const Room* r = FindRoom(jid);
      if (!r) return;
      Publish(jid, r->kind == RoomKind::Group ? IMEVT_GROUP_INFO_CHANGED
                   : r->kind == RoomKind::Tmp ? IMEVT_TMP_GROUP_INFO_CHANGED
                                              : IMEVT_FACTION_GROUP_INFO_CHANGED);
    });
  };
  if (!info) return vcard();
  FetchInfo(jid, [vcard](bool ok) {
    if (ok) vcard();
  });
}

// Removes the record first and raises the event afterwards, so whoever handles the event no longer
// finds the room. Factions are looked up by key, since their local id can differ from the room's
// number.
void Talk::PostRoomRemoved(RoomKind kind, std::uint32_t number, const std::string& factionKey) {
  const std::u16string key = W(factionKey);
  m_net.Post([kind, number, key](MessraSession& s) {
    CIMDataMgr& d = s.Data();
    if (kind == RoomKind::Group) {
      d.RemoveGroup(number);
      s.impl().Raise(IMEVT_GROUP_REMOVED, 0, P2(number));
    } else if (kind == RoomKind::Tmp) {
      d.RemoveTmpGroup(number);
      s.impl().Raise(IMEVT_TMP_GROUP_REMOVED, 0, P2(number));
    } else {
      const std::uint32_t id = FactionIdOfKey(d, key);
      // A faction the session does not hold has no id to name in an event, so none is raised.
      if (!id) return;
      d.RemoveFacGroup(id);
      s.impl().Raise(IMEVT_FACTION_GROUP_REMOVED, 0, P2(id));
    }
  });
}

// Drops the room from memory but does not save the list; callers follow up with SaveRooms. jid is
// read again after the erase, so it must be a copy and not a reference to the room's own jid
// field.
void Talk::Forget(const std::string& jid, bool raise) {
  Room* room = FindRoom(jid);
  if (!room) return;
  // Taken out before the erase, after which room no longer points to anything.
  const RoomKind kind = room->kind;
  const std::uint32_t number = room->number;
  const bool announced = room->announced;
  m_rooms.erase(jid);
  if (raise && announced) PostRoomRemoved(kind, number, NodeOf(jid));
}

// ---- presence in rooms ----

void Talk::Join(Room& room) {
  // joined is not set here but in HandlePresence, once the room confirms our own presence. Calling
  // this again for a room we are in sends nothing.
  if (room.mode == RECV_MODE_REFUSED || room.joined) return;
  // The occupant nickname is the user's number, so a sender is known by it; history comes from the
  // archive, not from the room.
  m_net.Send("<presence to='" + Escape(room.jid + "/" + std::to_string(m_net.m_self.ui32Uid)) + "'><x xmlns='" +
             std::string(kNsMuc) + "'><history maxstanzas='0'/></x></presence>");
}

void Talk::LeaveRoom(Room& room) {
  // joined is cleared at once, without waiting for the room's confirmation, so a Join right after
  // this is not skipped.
  if (!room.joined) return;
  room.joined = false;
  m_net.Send("<presence type='unavailable' to='" + Escape(room.jid + "/" + std::to_string(m_net.m_self.ui32Uid)) +
             "'/>");
}

// Handles whatever comes from one of the three room services and returns true for it, even when it
// is ignored. False means the presence belongs to someone else.
bool Talk::HandlePresence(xmpp_stanza_t* presence) {
  const std::string from = Attr(presence, "from");
  bool ok = false;
  const RoomKind kind = KindOfHost(HostOf(from), &ok);
  if (!ok) return false;
  const std::string roomJid = BareJid(from);
  const std::string nick = ResourceOf(from);
  const std::string type = Attr(presence, "type");

  // A room being created answers our first presence.
  if (const auto creating = m_creating.find(roomJid); creating != m_creating.end()) {
    // The shared pointer is copied since erasing the entry below would otherwise drop the last
    // reference to the request.
    auto pending = creating->second;
    xmpp_stanza_t* x = Child(presence, "x", kNsMucUser);
    // In XEP-0045, status 201 says the room was newly created by our presence, and 110 marks a
    // presence as our own.
    bool created = false, self = false;
    for (xmpp_stanza_t* c = x ? xmpp_stanza_get_children(x) : nullptr; c; c = xmpp_stanza_get_next(c)) {
      if (Is(c, "status") && Attr(c, "code") == "201") created = true;
      if (Is(c, "status") && Attr(c, "code") == "110") self = true;
    }
    // Our own presence without 201 means the number belongs to an existing room that let us in, so
    // it must be left again. After an error we never entered, and no leaving presence is sent.
    if (type == "error" || (self && !created)) {
      // Taken: leave it and try another number.
      m_creating.erase(creating);
      if (type != "error") m_net.Send("<presence type='unavailable' to='" + Escape(from) + "'/>");
      TryCreate(pending);
      return true;
    }
    if (self && created) {
      // Taken out before the setup begins, so later presences from this room go the ordinary way
      // below.
      m_creating.erase(creating);
      FinishCreate(roomJid, pending);
      return true;
    }
    // Presences of other occupants can arrive before our own; they decide nothing, and the attempt
    // stays pending.
    return true;
  }

  Room* room = FindRoom(roomJid);
  if (!room) return true;  // rooms we do not keep are not our business
  (void)kind;
  // A sender without a nickname is the room itself, not an occupant. Only its vCard is read again
  // then, as the information and members are unaffected.
  if (nick.empty()) {
    // The room itself: its picture changed.
    if (Child(presence, "x", "vcard-temp:x:update") && room->loaded) Reload(roomJid, false);
    return true;
  }
  if (type == "error") {
    // Our join was refused: no longer a member, or the room is gone (destroyed before our join reached it).
    const std::string cond = messra_xmpp::ErrorCondition(presence);
    // Only these conditions mean the membership or the room is gone. After another error, such as
    // a nickname conflict, the room stays in the list.
    if (cond == "registration-required" || cond == "item-not-found" || cond == "forbidden" || cond == "gone") {
      Forget(roomJid, true);
      SaveRooms();
    }
    return true;
  }
  xmpp_stanza_t* x = Child(presence, "x", kNsMucUser);
  xmpp_stanza_t* item = Child(x, "item");
  bool self = false, kicked = false;
  for (xmpp_stanza_t* c = x ? xmpp_stanza_get_children(x) : nullptr; c; c = xmpp_stanza_get_next(c)) {
    if (!Is(c, "status")) continue;
    const std::string code = Attr(c, "code");
    // Among the status codes, 301 is a ban, 307 a kick and 321 a removal because the affiliation
    // changed. Which one it was makes no difference below.
    if (code == "110") self = true;
    if (code == "321" || code == "301" || code == "307") kicked = true;
  }
  const std::string real = BareJid(Attr(item, "jid"));
  if (type == "unavailable") {
    // Must come before the test for self: a destroyed room also sends our own leaving presence,
    // which by itself would keep the room in the list.
    if (Child(x, "destroy")) {
      // The room was dismissed.
      Forget(roomJid, true);
      SaveRooms();
      return true;
    }
    // Merely leaving, for instance after switching to refused mode, keeps the room and its
    // membership. Being removed drops both. Forget destroys the room, so nothing may use it
    // afterwards.
    if (self) {
      room->joined = false;
      if (kicked) {
        Forget(roomJid, true);
        SaveRooms();
      }
      return true;
    }
    room->occupants.erase(nick);
    // A kick alone does not end membership; the affiliation in the item decides that in
    // HandleAffiliationNotice.
    if (kicked && !real.empty()) HandleAffiliationNotice(*room, item);
    return true;
  }
  if (self) room->joined = true;
  // Maps the occupant's nickname to the real jid, which LastChats uses for archived messages that
  // do not carry the jid themselves.
  if (!real.empty() && room->occupants.size() < kMaxMembers) room->occupants[nick] = real;
  // An occupant's affiliation that differs from what we hold is a change made while we watch.
  if (!real.empty() && item && room->loaded) {
    // Held as "member" but announced as "admin" is a change, and so is an unknown jid with
    // "member". An unknown jid with "none" is an outsider and is ignored. The notice may erase the
    // room, so it is the last thing done with it.
    const auto known = room->members.find(real);
    const std::string aff = Attr(item, "affiliation");
    if ((known == room->members.end() && aff != "none" && !aff.empty()) ||
        (known != room->members.end() && known->second.affiliation != aff))
      HandleAffiliationNotice(*room, item);
  }
  return true;
}

void Talk::HandleAffiliationNotice(Room& room, xmpp_stanza_t* item) {
  // Applies one change of affiliation to the held room and tells the interface. Jid, kind and
  // number are copied because Forget may destroy the room, and because the closures run later.
  const std::string jid = BareJid(Attr(item, "jid"));
  const std::string aff = Attr(item, "affiliation");
  if (jid.empty()) return;
  const std::string roomJid = room.jid;
  const RoomKind kind = room.kind;
  const std::uint32_t number = room.number;
  if (jid == m_net.m_ownJid) {
    // We were removed or banned, so the room is dropped. The return matters: room refers to an
    // erased entry from here on.
    if (aff == "none" || aff == "outcast") {
      Forget(roomJid, true);
      SaveRooms();
      return;
    }
    room.members[jid].affiliation = aff;
    if (kind == RoomKind::Group) Publish(roomJid, IMEVT_GROUP_MEMBER_CHANGED, number, P2(m_net.m_self.ui32Uid));
    return;
  }
  const bool gone = aff == "none" || aff == "outcast";
  const bool wasMember = room.members.count(jid) != 0;
  if (gone) {
    // The same removal can be announced more than once; only the first, while the member is still
    // listed, raises an event.
    if (!wasMember) return;
    const std::uint32_t uid = UidOf(jid);
    room.members.erase(jid);
    if (kind == RoomKind::Group) {
      // For a group the single member is taken out of the record directly, without building the
      // whole record anew as Publish would.
      m_net.Post([number, uid](MessraSession& s) {
        if (group_info* g = s.Data().GetGroupInfo(number)) g->mapMembers.erase(uid);
        s.impl().Raise(IMEVT_GROUP_MEMBER_REMOVED, number, P2(uid));
      });
    } else if (kind == RoomKind::Tmp) {
      // A discussion group's record holds a plain list and a count, so it is rebuilt, now without
      // the member.
      Publish(roomJid, IMEVT_TMP_GROUP_MEMBER_LEFT, number, P2(uid));
    }
    return;
  }
  // Creates the entry for a new member, which is why wasMember had to be read before this line.
  RoomMember& m = room.members[jid];
  m.affiliation = aff;
  // Only the owner's client does this, as only the owner writes the vCard. If AnswerApply has
  // already noted a join time, it is kept.
  if (!wasMember && RoleOf(room, m_net.m_ownJid) == GROUP_ROLE_OWNER && room.kind == RoomKind::Group &&
      Get(room.memberExt[jid], "join").empty()) {
    // The owner keeps the join times in the room's vCard.
    room.memberExt[jid]["join"] = std::to_string(Now());
    WriteRoomVCard(room, nullptr);
  }
  // Occupants go by their number in the room, so a nickname that equals an occupant's is that
  // number and not a card name; the stored name is then left as it is.
  if (!Attr(item, "nick").empty() && room.occupants.count(Attr(item, "nick")) == 0) m.nick = Attr(item, "nick").substr(0, kMaxName);
  // With the number already known the list is empty and only the callback matters. It looks the
  // room up by jid, because the reference may be stale after the wait.
  m_net.FetchVCards(UidOf(jid) ? std::vector<std::string>{} : std::vector<std::string>{jid},
                    [this, roomJid, jid, kind, number, wasMember] {
                      if (!FindRoom(roomJid)) return;
                      const std::uint32_t uid = UidOf(jid);
                      if (!uid) return;
                      // A group reports joining and changing with the same event. A discussion
                      // group has a separate one for joining, which is why wasMember is carried
                      // along.
                      if (kind == RoomKind::Group)
                        Publish(roomJid, IMEVT_GROUP_MEMBER_CHANGED, number, P2(uid));
                      else if (kind == RoomKind::Tmp && !wasMember)
                        Publish(roomJid, IMEVT_TMP_GROUP_MEMBER_JOINED, number, P2(uid));
                      else if (kind == RoomKind::Tmp)
                        Publish(roomJid, IMEVT_TMP_GROUP_INFO_CHANGED);
                    });
}

// ---- creating ----

void Talk::CreateRoom(RoomKind kind, const ProtoValue& request) {
  // The request is shared by all attempts, since the number may be taken and the creation started
  // afresh from HandlePresence.
  auto pending = std::make_shared<PendingCreate>();
  pending->kind = kind;
  pending->request = request;
  TryCreate(pending);
}

void Talk::TryCreate(std::shared_ptr<PendingCreate> pending) {
  // The count is raised before the test, so eight numbers are tried and the ninth call reports
  // failure.
  if (++pending->attempts > 8) return m_net.Failed("创建失败，请稍后再试");
  static thread_local std::mt19937 rng(std::random_device{}());
  // Numbers have six to eight digits. Nothing reserves one beforehand; entering the room shows
  // whether it is free.
  const std::uint32_t number = std::uniform_int_distribution<std::uint32_t>(100000u, 99999999u)(rng);
  const std::string jid = JidOfRoom(pending->kind, number);
  // A number of a room we already hold is skipped without asking the server, but it still uses up
  // an attempt, so this recursion ends too.
  if (m_rooms.count(jid)) return TryCreate(pending);
  // Registered before the presence is sent, so that HandlePresence recognises the answer.
  m_creating[jid] = pending;
  m_net.Send("<presence to='" + Escape(jid + "/" + std::to_string(m_net.m_self.ui32Uid)) + "'><x xmlns='" +
             std::string(kNsMuc) + "'><history maxstanzas='0'/></x></presence>");
}

void Talk::SubmitConfig(const std::string& jid, const std::map<std::string, std::string>& fields,
                        std::function<void(bool)> done) {
  // Sends just the fields it is given, so ModifyGroup can change one setting without naming the
  // rest. Without any reply, done is not called.
  std::string form = "<x xmlns='jabber:x:data' type='submit'>" +
                     Field("FORM_TYPE", "http://jabber.org/protocol/muc#roomconfig");
  for (const auto& [var, value] : fields) form += Field(var, value);
  m_net.Iq("<iq type='set' to='" + Escape(jid) + "'><query xmlns='" + std::string(kNsMucOwner) + "'>" + form +
               "</x></query></iq>",
           [done](xmpp_stanza_t* a) {
             if (a) done(IsResult(a));
           });
}

void Talk::FinishCreate(const std::string& jid, std::shared_ptr<PendingCreate> pending) {
  // Sets up the new room in a fixed order: configuration, stored list, nickname, vCard, full load,
  // event and, for a discussion group, the invitations. XEP-0045 keeps a new room locked until the
  // owner submits its configuration, so that comes first.
  const ProtoValue& r = pending->request;
  // A missing key or one of another type gives an empty string here, and the given default in num
  // below.
  const auto str = [&](const char16_t* key) { return r[key].isString() ? U8(r[key].string()) : std::string(); };
  const auto num = [&](const char16_t* key, std::uint64_t def) {
    return r[key].isInt() ? static_cast<std::uint64_t>(r[key].integer()) : def;
  };
  const RoomKind kind = pending->kind;
  std::string name = str(u"strGrpName").substr(0, kMaxName);
  if (name.empty()) name = U8(m_net.m_self.strNick).substr(0, kMaxName);
  // Other code depends on several of these: "whois" set to anyone makes real jids visible in
  // presences, archiving supplies the history Join does not ask for, and without persistence the
  // room would end with its last occupant. Only discussion groups let ordinary members invite.
  std::map<std::string, std::string> fields = {
      {"muc#roomconfig_roomname", name},
      {"muc#roomconfig_roomdesc", CutUtf8(str(u"strIntro"), kMaxBody)},
      {"muc#roomconfig_persistentroom", "1"},
      {"muc#roomconfig_membersonly", "1"},
      {"muc#roomconfig_whois", "anyone"},
      {"muc#roomconfig_changesubject", "0"},
      {"muc#roomconfig_enablearchiving", "1"},
      {"muc#roomconfig_publicroom", kind == RoomKind::Group && num(u"ui8PublicType", 0) ? "1" : "0"},
      {"{http://prosody.im/protocol/muc}roomconfig_allowmemberinvites", kind == RoomKind::Tmp ? "1" : "0"},
  };
  // Without ui8Verify the default 1 applies, so a group is open only when the request says 0.
  if (kind == RoomKind::Group) fields[kFieldOpen] = num(u"ui8Verify", 1) == 0 ? "1" : "0";
  Room& room = m_rooms[jid];
  room.kind = kind;
  room.jid = jid;
  room.number = static_cast<std::uint32_t>(ParseNumber(NodeOf(jid), 0xFFFFFFFFu));
  // Our presence was just confirmed, so the room counts as joined and a later Join sends nothing
  // more.
  room.joined = true;
  // The vCard written below takes its owner from the member list, which has not been fetched yet,
  // so we enter ourselves.
  room.members[m_net.m_ownJid] = RoomMember{"owner", U8(m_net.m_self.strNick).substr(0, kMaxName)};
  room.ext["created"] = std::to_string(Now());
  room.ext["owner"] = m_net.m_ownJid;
  if (kind == RoomKind::Group) {
    // The type is cut to 8 bits, so 300 becomes 44, while the limit is capped, so 70000 becomes
    // 65535.
    room.ext["type"] = std::to_string(num(u"ui8GrpType", 0) & 0xFF);
    room.ext["max"] = std::to_string(std::min<std::uint64_t>(num(u"ui16MaxMemNum", 500), 0xFFFF));
  }
  SubmitConfig(jid, fields, [this, jid, kind, pending](bool ok) {
    if (!ok) {
      m_rooms.erase(jid);
      return m_net.Failed("创建失败");
    }
    // Saved as soon as the room is configured, so it stays in the list even if a later step does
    // not finish.
    SaveRooms();
    Room* created = FindRoom(jid);
    // Must run after the vCard was written: LoadRoom reads the vCard back and clears ext, so type,
    // limit and creation time would be lost if the server did not have them yet.
    auto finish = [this, jid, kind, pending] {
      LoadRoom(jid, kind, [this, jid, kind, pending](bool ok2) {
        if (!ok2) return m_net.Failed("创建失败");
        Room* r = FindRoom(jid);
        r->joined = true;
        if (kind == RoomKind::Group) {
          ProtoValue data(ProtoValue::ObjectType);
          // Handed back from the request unchanged, with 0 when it was not given.
          data[u"ui32Flag"] = static_cast<unsigned int>(pending->request[u"ui32Flag"].isInt()
                                                            ? pending->request[u"ui32Flag"].integer() & 0xFFFFFFFFu
                                                            : 0);
          data[u"ui32GrpId"] = r->number;
          Publish(jid, IMEVT_GROUP_INFO_CHANGED, 0, 0, data);
        } else {
          Publish(jid, IMEVT_TMP_GROUP_CREATED);
          std::vector<std::uint32_t> uids;
          const ProtoValue& items = pending->request[u"vctItm"];
          // Takes up to 200 numbers and skips entries that are no integers or exceed 32 bits.
          for (unsigned int i = 0; items.isArray() && i < items.size() && uids.size() < 200; ++i)
            if (items[i].isInt() && items[i].integer() <= 0xFFFFFFFFu)
              uids.push_back(static_cast<std::uint32_t>(items[i].integer()));
          // Comes last, because Invite leaves out those the freshly loaded member list already
          // contains.
          if (!uids.empty()) Invite(kind, r->number, uids);
        }
      });
    };
    // The owner's card name is the nickname it registers with; the vCard holds the rest.
    Register(jid, U8(m_net.m_self.strNick).substr(0, kMaxName), [this, jid, created, finish](bool) {
      // A refused nickname does not stop the creation, and neither does a refused vCard: both
      // results are ignored, and finish loads what the server has.
      if (!FindRoom(jid)) return;
      WriteRoomVCard(*created, [finish](bool) { finish(); });
    });
  });
}

// ---- affiliations and registration ----

void Talk::SetAffiliation(const std::string& roomJid, const std::string& jid, const std::string& affiliation,
                          std::function<void(bool)> done) {
  // Changes the server and not the held member list. The list follows when the room announces the
  // change and HandleAffiliationNotice applies it, or when the caller updates it as SetRole does.
  // The affiliation goes in unescaped, so it must be one of the fixed words.
  m_net.Iq("<iq type='set' to='" + Escape(roomJid) + "'><query xmlns='" + std::string(kNsMucAdmin) + "'><item jid='" +
               Escape(jid) + "' affiliation='" + affiliation + "'/></query></iq>",
           [done](xmpp_stanza_t* a) {
             if (a && done) done(IsResult(a));
           });
}

void Talk::Register(const std::string& roomJid, const std::string& nick, std::function<void(bool)> done) {
  // Registers our nickname with the room; for an open group this is also how Apply becomes a
  // member. An empty nickname would be no name at all, so our number replaces it.
  std::string n = nick.empty() ? std::to_string(m_net.m_self.ui32Uid) : nick;
  m_net.Iq("<iq type='set' to='" + Escape(roomJid) +
               "'><query xmlns='jabber:iq:register'><x xmlns='jabber:x:data' type='submit'>" +
               Field("FORM_TYPE", "http://jabber.org/protocol/muc#register") + Field("muc#register_roomnick", n) +
               "</x></query></iq>",
           [done](xmpp_stanza_t* a) {
             if (a && done) done(IsResult(a));
           });
}

void Talk::Unregister(const std::string& roomJid, std::function<void(bool)> done) {
  // Gives up our membership on the server. The held room, its presence and the stored list are for
  // the caller to clear up.
  m_net.Iq("<iq type='set' to='" + Escape(roomJid) + "'><query xmlns='jabber:iq:register'><remove/></query></iq>",
           [done](xmpp_stanza_t* a) {
             if (a && done) done(IsResult(a));
           });
}

// ---- the room's vCard ----

std::string Talk::RoomVCardXml(const Room& room) const {
  // Writes the complete vCard from what the room holds. The server replaces the old one, so
  // anything left out here is deleted there.
  std::string xml = "<vCard xmlns='vcard-temp'><FN>" + Escape(room.name) + "</FN>";
  // The server hashes the picture's bytes for presence: an empty BINVAL keeps it from failing.
  if (!room.iconFile.empty()) xml += "<PHOTO><EXTVAL>" + Escape(room.iconFile) + "</EXTVAL><BINVAL/></PHOTO>";
  xml += std::string("<x xmlns='") + messra_xmpp::kNs + "'";
  // Managers are listed so that someone outside can send them a request.
  std::string admins;
  // The jids are joined by spaces, and Apply splits them at the spaces again.
  for (const auto& [jid, m] : room.members)
    if (m.affiliation == "admin") admins += (admins.empty() ? "" : " ") + jid;
  // A copy, because the owner and managers are taken from the current member list and override
  // what ext says. The attribute names go in unescaped; they are the fixed keys used in this code.
  std::map<std::string, std::string> ext = room.ext;
  ext["admins"] = admins;
  for (const auto& [owner, m] : room.members)
    if (m.affiliation == "owner") ext["owner"] = owner;
  for (const auto& [k, v] : ext) xml += " " + k + "='" + Escape(v) + "'";
  xml += ">";
  for (const auto& [jid, m] : room.memberExt) {
    xml += "<m jid='" + Escape(jid) + "'";
    // Empty values are skipped, so a cleared remark disappears from the vCard.
    for (const auto& [k, v] : m)
      if (!v.empty()) xml += " " + k + "='" + Escape(v) + "'";
    xml += "/>";
  }
  // The roles are written back as they were read; a change of the picture alone would otherwise
  // wipe them and with them each player's claim to the room.
  for (const FactionRole& r : room.roles) {
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    xml += "<role key='" + Escape(r.key) + "' jid='" + Escape(r.jid) + "' id='" + n(r.info.ui32RoleId) + "' name='" +
           Escape(U8(r.info.strRoleName)) + "' title='" + Escape(U8(r.info.strTitle)) + "' game='" +
           n(r.info.ui32GameId) + "' serv='" + n(r.info.ui32ServId) + "' fac='" + n(r.info.ui32FacId) + "' icon='" +
           n(r.info.ui16IconId) + "' active='" + n(r.info.ui32LastActiveTime) + "'/>";
  }
  return xml + "</x></vCard>";
}

void Talk::WriteRoomVCard(Room& room, std::function<void(bool)> done) {
  // Changes must be made in the room before this call, because the XML is built from it at once. A
  // refusal does not undo them here; reading the vCard again does. The callback may be null.
  m_net.Iq("<iq type='set' to='" + Escape(room.jid) + "'>" + RoomVCardXml(room) + "</iq>", [done](xmpp_stanza_t* a) {
    if (a && done) done(IsResult(a));
  });
}

// ---- changes ----

void Talk::ModifyGroup(std::uint32_t grpId, const ProtoValue& c) {
  // Sorts the request into configuration fields, which go through the owner form, and attributes
  // kept in the vCard, then sends whichever of the two are needed.
  Room* room = FindRoom(RoomKind::Group, grpId);
  if (!room || !room->loaded) return m_net.Failed("没有这个群");
  const std::string jid = room->jid;
  const std::uint8_t role = RoleOf(*room, m_net.m_ownJid);
  const auto str = [&](const char16_t* key) { return c[key].isString() ? U8(c[key].string()) : std::string(); };
  std::map<std::string, std::string> fields;
  // An empty name is ignored, because a group must have one. An empty introduction is accepted and
  // clears the old text.
  if (c[u"strGrpName"].isString() && !str(u"strGrpName").empty())
    fields["muc#roomconfig_roomname"] = str(u"strGrpName").substr(0, kMaxName);
  if (c[u"strIntro"].isString()) fields["muc#roomconfig_roomdesc"] = CutUtf8(str(u"strIntro"), kMaxBody);
  if (c[u"ui8PublicType"].isInt()) fields["muc#roomconfig_publicroom"] = c[u"ui8PublicType"].integer() ? "1" : "0";
  // Turned round as in Publish: no verification, 0, means the group is open, "1".
  if (c[u"ui8Verify"].isInt()) fields[kFieldOpen] = c[u"ui8Verify"].integer() == 0 ? "1" : "0";
  bool vcard = false;
  for (const auto& [key, attr] : std::vector<std::pair<const char16_t*, const char*>>{
           {u"ui8GrpType", "type"}, {u"ui8ChatConfig", "chat"}, {u"ui16MaxMemNum", "max"}, {u"ui16IconId", "icon"}}) {
    if (c[key].isInt() && c[key].integer() <= 0xFFFF) {
      room->ext[attr] = std::to_string(c[key].integer());
      vcard = true;
    }
  }
  if (c[u"strIconFile"].isString()) {
    room->iconFile = str(u"strIconFile").substr(0, 2048);
    vcard = true;
  }
  const bool note = c[u"strGrpNote"].isString();
  if ((!fields.empty() || vcard) && role != GROUP_ROLE_OWNER) return m_net.Failed("只有群主可以修改群资料");
  if (note && role != GROUP_ROLE_OWNER && role != GROUP_ROLE_ADMIN) return m_net.Failed("只有管理员可以修改群公告");
  if (note) {
    room->ext["note"] = CutUtf8(str(u"strGrpNote"), kMaxBody);
    // A manager who is not the owner can set the subject but not write the vCard. Since Publish
    // prefers the subject, the new note shows all the same.
    vcard = vcard || role == GROUP_ROLE_OWNER;
    m_net.Send("<message type='groupchat' to='" + Escape(jid) + "'><subject>" + Escape(room->ext["note"]) +
               "</subject></message>");
  }
  // Reads information and vCard back, so the interface shows what the server accepted.
  auto reload = [this, jid] { Reload(jid, true); };
  // The vCard waits for the configuration, so a refused configuration leaves it unwritten.
  auto afterConfig = [this, jid, vcard, reload](bool ok) {
    if (!ok) return m_net.Failed("群资料修改失败");
    Room* r = FindRoom(jid);
    if (!r) return;
    if (!vcard) return reload();
    WriteRoomVCard(*r, [this, reload](bool ok2) {
      // The reload follows a refusal as well; it replaces the changes made in memory with what the
      // server still has.
      if (!ok2) m_net.Failed("群资料修改失败");
      reload();
    });
  };
  // With nothing to configure, the next step runs as if the configuration had been accepted. For a
  // manager's note alone, where vcard is false too, that leads straight to the reload.
  if (fields.empty())
    afterConfig(true);
  else
    SubmitConfig(jid, fields, afterConfig);
}

// Two ways lead to a card name: users register their own with the room, while the owner writes
// those of others, and all remarks, into the vCard.
void Talk::ModifyMember(std::uint32_t grpId, std::uint32_t uid, const ProtoValue& c) {
  Room* room = FindRoom(RoomKind::Group, grpId);
  const std::string target = JidOf(uid);
  if (!room || target.empty() || !room->members.count(target)) return m_net.Failed("没有这个群成员");
  const std::string jid = room->jid;
  const std::uint8_t role = RoleOf(*room, m_net.m_ownJid);
  const bool own = target == m_net.m_ownJid;
  const bool nick = c[u"strNick"].isString(), remark = c[u"strRemark"].isString();
  if (!own && role != GROUP_ROLE_OWNER && role != GROUP_ROLE_ADMIN) return m_net.Failed("没有权限修改群名片");
  // Publishes from memory without reading again, so the room must hold the new value before this
  // is called.
  auto done = [this, jid, grpId, uid](bool ok) {
    if (!ok) return m_net.Failed("群名片修改失败");
    Publish(jid, IMEVT_GROUP_MEMBER_CHANGED, grpId, P2(uid));
  };
  // A request that also carries a remark goes the other way, through the vCard, and therefore
  // needs the owner.
  if (own && nick && !remark) {
    // The own card name is the nickname registered with the room.
    const std::string n = U8(c[u"strNick"].string()).substr(0, kMaxName);
    return Register(jid, n, [this, jid, n, done](bool ok) {
      if (Room* r = FindRoom(jid); r && ok) {
        r->members[m_net.m_ownJid].nick = n;
        // A name the owner once stored would win over the new one in Publish, so it is dropped
        // from the held copy.
        if (r->memberExt.count(m_net.m_ownJid)) r->memberExt[m_net.m_ownJid].erase("nick");
      }
      done(ok);
    });
  }
  // Others' card names and remarks live in the room's vCard, which its owner writes.
  if (role != GROUP_ROLE_OWNER) return m_net.Failed("只有群主可以修改成员备注");
  auto& ext = room->memberExt[target];
  if (nick) ext["nick"] = U8(c[u"strNick"].string()).substr(0, kMaxName);
  if (remark) ext["remark"] = U8(c[u"strRemark"].string()).substr(0, kMaxName);
  WriteRoomVCard(*room, done);
}

void Talk::QueryMember(std::uint32_t grpId, std::uint32_t uid) {
  Room* room = FindRoom(RoomKind::Group, grpId);
  // An unknown group is passed over silently, since nobody asked for a change that could fail.
  if (!room || !room->loaded) return;
  const std::string jid = room->jid;
  // Reads the vCard and the members again and publishes the whole group; uid only tells the event
  // whom it is about.
  FetchVCard(jid, [this, jid, grpId, uid] {
    FetchMembers(jid, [this, jid, grpId, uid](bool ok) {
      if (ok) Publish(jid, IMEVT_GROUP_MEMBER_CHANGED, grpId, P2(uid));
    });
  });
}

void Talk::Kick(RoomKind kind, std::uint32_t grpId, std::uint32_t uid) {
  Room* room = FindRoom(kind, grpId);
  const std::string target = JidOf(uid);
  if (!room || target.empty() || !room->members.count(target)) return m_net.Failed("没有这个群成员");
  // The server judges whether we may do this. On success nothing changes here yet: the room
  // announces the removal, and HandleAffiliationNotice takes the member out.
  SetAffiliation(room->jid, target, "none", [this](bool ok) {
    if (!ok) m_net.Failed("没有权限移出这个成员");
  });
}

void Talk::SetRole(std::uint32_t grpId, std::uint32_t uid, bool admin) {
  Room* room = FindRoom(RoomKind::Group, grpId);
  const std::string target = JidOf(uid);
  if (!room || target.empty() || !room->members.count(target)) return m_net.Failed("没有这个群成员");
  if (RoleOf(*room, m_net.m_ownJid) != GROUP_ROLE_OWNER) return m_net.Failed("只有群主可以设置管理员");
  const std::string jid = room->jid;
  SetAffiliation(jid, target, admin ? "admin" : "member", [this, jid, target, admin](bool ok) {
    if (!ok) return m_net.Failed("设置管理员失败");
    Room* r = FindRoom(jid);
    if (!r) return;
    // Must precede the write, because RoomVCardXml derives the list of managers from the
    // affiliations held here.
    r->members[target].affiliation = admin ? "admin" : "member";
    WriteRoomVCard(*r, nullptr);  // the managers listed for requests
  });
}

void Talk::Leave(RoomKind kind, std::uint32_t grpId) {
  Room* room = FindRoom(kind, grpId);
  if (!room) return m_net.Failed("没有这个群");
  // An owner has to dissolve the group instead, so that it is not left without one.
  if (kind == RoomKind::Group && RoleOf(*room, m_net.m_ownJid) == GROUP_ROLE_OWNER)
    return m_net.Failed("群主不能退出群，请解散群");
  const std::string jid = room->jid;
  // Membership is given up first; if the server refuses, we stay in the room and it stays in the
  // list. LeaveRoom needs the room, so it goes before Forget.
  Unregister(jid, [this, jid](bool ok) {
    if (!ok) return m_net.Failed("退出失败");
    if (Room* r = FindRoom(jid)) LeaveRoom(*r);
    Forget(jid, true);
    SaveRooms();
  });
}

void Talk::Destroy(RoomKind kind, std::uint32_t grpId) {
  Room* room = FindRoom(kind, grpId);
  if (!room) return m_net.Failed("没有这个群");
  if (RoleOf(*room, m_net.m_ownJid) != GROUP_ROLE_OWNER) return m_net.Failed("只有创建者可以解散");
  const std::string jid = room->jid;
  m_net.Iq("<iq type='set' to='" + Escape(jid) + "'><query xmlns='" + std::string(kNsMucOwner) +
               "'><destroy><reason/></destroy></query></iq>",
           [this, jid](xmpp_stanza_t* a) {
             if (!a) return;
             if (!IsResult(a)) return m_net.Failed("解散失败");
             // The room's own notice of its end may have arrived first and removed it already.
             // Forget then finds nothing, so the removal is reported once.
             Forget(jid, true);
             SaveRooms();
           });
}

void Talk::SetMode(RoomKind kind, const std::string& node, std::uint8_t mode) {
  // Accepts either a bare node, completed with the host for the kind, or a whole jid.
  Room* room = FindRoom(node.find('@') == std::string::npos ? node + "@" + Host(kind) : node);
  if (!room || mode > RECV_MODE_REFUSED) return m_net.Failed("没有这个群");
  // Set before the branch below, because Join reads it and would refuse to enter while the old
  // mode is still in place.
  room->mode = mode;
  if (mode == RECV_MODE_REFUSED)
    LeaveRoom(*room);
  else
    Join(*room);
  SaveRooms();
  if (kind == RoomKind::Group) {
    Publish(room->jid, IMEVT_GROUP_MEMBER_CHANGED, room->number, P2(m_net.m_self.ui32Uid));
  } else {
    // Groups have no event for our own settings except the member one above, where the mode sits
    // in our entry; the other kinds hold the mode in the record itself.
    Publish(room->jid, kind == RoomKind::Tmp ? IMEVT_TMP_GROUP_INFO_CHANGED : IMEVT_FACTION_GROUP_INFO_CHANGED);
  }
}

void Talk::SetFactionRole(const std::string& node, const std::string& key) {
  Room* room = FindRoom(node + "@" + Host(RoomKind::Faction));
  if (!room) return;
  const bool mine = std::any_of(room->roles.begin(), room->roles.end(),
                                [&](const FactionRole& r) { return r.key == key && r.jid == m_net.m_ownJid; });
  // The role must be one of ours in this faction. Choosing the current one again neither writes
  // nor publishes.
  if (!mine || room->role == key) return;
  room->role = key;
  SaveRooms();
  Publish(room->jid, IMEVT_FACTION_GROUP_INFO_CHANGED);
}

void Talk::ModifyFactionHead(const std::string& node, const ProtoValue& c) {
  Room* room = FindRoom(node + "@" + Host(RoomKind::Faction));
  if (!room) return m_net.Failed("没有这个帮派群");
  if (RoleOf(*room, m_net.m_ownJid) != GROUP_ROLE_OWNER) return m_net.Failed("只有帮主可以修改帮派头像");
  // Icon number and picture file are independent; the request may carry either or both, and what
  // it omits keeps its value.
  if (c[u"ui16IconId"].isInt() && c[u"ui16IconId"].integer() <= 0xFFFF)
    room->ext["icon"] = std::to_string(c[u"ui16IconId"].integer());
  if (c[u"strIconFile"].isString()) room->iconFile = U8(c[u"strIconFile"].string()).substr(0, 2048);
  const std::string jid = room->jid;
  // The write carries the roles and all other attributes along, and the interface is told only
  // once the server has accepted it.
  WriteRoomVCard(*room, [this, jid](bool ok) {
    if (!ok) return m_net.Failed("帮派头像修改失败");
    Publish(jid, IMEVT_FACTION_GROUP_INFO_CHANGED);
  });
}

// ---- requests to join and invitations ----

void Talk::Apply(std::uint32_t grpId, const std::string& text) {
  // Asks to join a group. An open one is joined at once by registering; otherwise each manager
  // gets a request and one of them answers.
  const std::string jid = JidOfRoom(RoomKind::Group, grpId);
  if (FindRoom(jid)) return m_net.Failed("你已经是群成员了");
  // What an outsider may know of the group: its information and its vCard.
  Room& probe = m_rooms[jid];
  probe.kind = RoomKind::Group;
  probe.jid = jid;
  probe.number = grpId;
  // Refusal by discovery means there is no such group, and the temporary entry is taken away
  // again.
  FetchInfo(jid, [this, jid, text](bool ok) {
    if (!ok) {
      m_rooms.erase(jid);
      return m_net.Failed("没有这个群");
    }
    FetchVCard(jid, [this, jid, text] {
      Room* room = FindRoom(jid);
      if (!room) return;
      if (room->open) {
        // The temporary entry goes before registering; LoadRoom makes a fresh one once we are a
        // member.
        m_rooms.erase(jid);
        return Register(jid, U8(m_net.m_self.strNick).substr(0, kMaxName), [this, jid](bool ok2) {
          if (!ok2) return m_net.Failed("加入群失败");
          LoadRoom(jid, RoomKind::Group, [this, jid](bool ok3) {
            if (!ok3) return m_net.Failed("加入群失败");
            SaveRooms();
            Join(*FindRoom(jid));
            Publish(jid, IMEVT_GROUP_INFO_CHANGED);
          });
        });
      }
      // Outsiders cannot read the member list, so the managers come from the vCard, where
      // RoomVCardXml lists them. Owner and managers together are limited to 50.
      std::vector<std::string> managers;
      if (!Get(room->ext, "owner").empty()) managers.push_back(BareJid(Get(room->ext, "owner")));
      std::stringstream admins(Get(room->ext, "admins"));
      for (std::string a; admins >> a && managers.size() < 50;) managers.push_back(BareJid(a));
      // Removed before the requests go out: HandleOwnNamespace ignores "approved" and "refused"
      // for a room that is still in the map.
      m_rooms.erase(jid);
      if (managers.empty()) return m_net.Failed("该群不接受申请");
      for (const std::string& m : managers)
        m_net.Send("<message to='" + Escape(m) + "'><apply xmlns='" + std::string(kNsGroups) + "' room='" +
                   Escape(jid) + "'>" + Escape(text.substr(0, 512)) + "</apply></message>");
    });
  });
}

void Talk::AnswerApply(std::uint32_t grpId, std::uint32_t uid, bool agree) {
  Room* room = FindRoom(RoomKind::Group, grpId);
  const std::string applicant = JidOf(uid);
  if (!room || applicant.empty()) return m_net.Failed("没有这个申请");
  const std::uint8_t role = RoleOf(*room, m_net.m_ownJid);
  if (role != GROUP_ROLE_OWNER && role != GROUP_ROLE_ADMIN) return m_net.Failed("只有管理员可以处理申请");
  const std::string jid = room->jid;
  // Collected so that the other managers can be told the request is settled and need not answer it
  // too.
  std::vector<std::string> others;
  for (const auto& [j, m] : room->members)
    if (j != m_net.m_ownJid && (m.affiliation == "owner" || m.affiliation == "admin")) others.push_back(j);
  // Shared by the three outcomes below: refused, already a member, and newly admitted.
  auto tell = [this, jid, applicant, uid, others, agree] {
    const std::string verb = agree ? "approved" : "refused";
    m_net.Send("<message to='" + Escape(applicant) + "'><" + verb + " xmlns='" + std::string(kNsGroups) + "' room='" +
               Escape(jid) + "'/></message>");
    for (const std::string& o : others)
      m_net.Send("<message to='" + Escape(o) + "'><handled xmlns='" + std::string(kNsGroups) + "' room='" +
                 Escape(jid) + "' uid='" + std::to_string(uid) + "'/></message>");
  };
  if (!agree) return tell();
  // Another manager may have admitted the applicant already; the messages are then all that is
  // left to do.
  if (room->members.count(applicant)) return tell();
  // With a limit of 500, the group is full at 500 members and takes one more at 499. A limit set
  // to 0 means none.
  const std::size_t max = room->ext.count("max") ? Num(room->ext, "max", 0xFFFF) : 500;
  if (max && room->members.size() >= max) return m_net.Failed("群成员已满");
  // Noted before the change is requested, so that the owner's HandleAffiliationNotice finds a join
  // time and does not enter its own.
  room->memberExt[applicant]["join"] = std::to_string(Now());
  SetAffiliation(jid, applicant, "member", [this, jid, tell](bool ok) {
    if (!ok) return m_net.Failed("同意申请失败");
    tell();
    // When a manager who is not the owner agrees, this write is left out; the owner's client
    // records the join time when it sees the new member.
    if (Room* r = FindRoom(jid); r && RoleOf(*r, m_net.m_ownJid) == GROUP_ROLE_OWNER) WriteRoomVCard(*r, nullptr);
  });
}

void Talk::Invite(RoomKind kind, std::uint32_t grpId, const std::vector<std::uint32_t>& uids) {
  Room* room = FindRoom(kind, grpId);
  if (!room) return m_net.Failed("没有这个群");
  const std::string jid = room->jid;
  for (std::uint32_t uid : uids) {
    // The answer may come later, when the room has gone or the user has joined by other means, so
    // both are checked inside the callback.
    m_net.ResolveUid(uid, [this, jid](const std::string& target) {
      Room* r = FindRoom(jid);
      if (!r || target.empty() || r->members.count(target)) return;
      // XEP-0045 mediated invitation: the room grants membership and tells the invitee.
      m_net.Send("<message to='" + Escape(jid) + "'><x xmlns='" + std::string(kNsMucUser) + "'><invite to='" +
                 Escape(target) + "'/></x></message>");
    });
  }
}

void Talk::AnswerInvite(std::uint32_t grpId, bool agree) {
  const std::string jid = JidOfRoom(RoomKind::Group, grpId);
  // The inviter was noted by HandleInvite. When none is known, a refusal sends no decline but
  // still gives the membership back.
  const auto inviter = m_invitedBy.find(jid);
  const std::string by = inviter == m_invitedBy.end() ? std::string() : inviter->second;
  if (!agree) {
    if (!by.empty())
      m_net.Send("<message to='" + Escape(jid) + "'><x xmlns='" + std::string(kNsMucUser) + "'><decline to='" +
                 Escape(by) + "'/></x></message>");
    m_invitedBy.erase(jid);
    // The room made us a member with the invitation: give it back.
    Unregister(jid, nullptr);
    return;
  }
  m_invitedBy.erase(jid);
  // Registering claims our nickname in the room; the load that follows then confirms that we are
  // in its member list.
  Register(jid, U8(m_net.m_self.strNick).substr(0, kMaxName), [this, jid](bool ok) {
    if (!ok) return m_net.Failed("加入群失败");
    LoadRoom(jid, RoomKind::Group, [this, jid](bool ok2) {
      if (!ok2) return m_net.Failed("加入群失败");
      SaveRooms();
      Join(*FindRoom(jid));
      Publish(jid, IMEVT_GROUP_INFO_CHANGED);
    });
  });
}

void Talk::HandleInvite(xmpp_stanza_t* invite, Room* room, const std::string& roomJid) {
  bool ok = false;
  const RoomKind kind = KindOfHost(HostOf(roomJid), &ok);
  // An invitation to a room we already hold has nothing to add.
  if (!ok || room) return;
  const std::string inviter = BareJid(Attr(invite, "from"));
  if (kind == RoomKind::Tmp) {
    // Discussion groups are joined at once.
    LoadRoom(roomJid, kind, [this, roomJid](bool ok2) {
      // A failed load leaves its entry in the map, so it is removed here before a SaveRooms could
      // store it.
      if (!ok2) return void(m_rooms.erase(roomJid));
      SaveRooms();
      Join(*FindRoom(roomJid));
      Publish(roomJid, IMEVT_TMP_GROUP_CREATED);
    });
    return;
  }
  // Faction rooms are not entered by invitation; DiscoverFactions finds them through their roles.
  if (kind != RoomKind::Group) return;
  m_invitedBy[roomJid] = inviter;
  // A temporary entry, needed because FetchInfo stores its findings in the map. Whether we join is
  // up to the user, so it must not stay.
  Room& probe = m_rooms[roomJid];
  probe.kind = kind;
  probe.jid = roomJid;
  probe.number = static_cast<std::uint32_t>(ParseNumber(NodeOf(roomJid), 0xFFFFFFFFu));
  FetchInfo(roomJid, [this, roomJid, inviter](bool ok2) {
    Room* r = FindRoom(roomJid);
    if (!ok2 || !r) return void(m_rooms.erase(roomJid));
    ProtoValue data(ProtoValue::ObjectType);
    data[u"ui32GrpId"] = r->number;
    data[u"strGrpName"] = W(r->name);
    data[u"ui8PublicType"] = static_cast<unsigned int>(r->isPublic ? 1 : 0);
    data[u"ui8Verify"] = static_cast<unsigned int>(r->open ? 0 : 1);
    data[u"bInvite"] = 1u;
    // Number and data are copied out before the entry is erased, as the callback below runs after
    // the room is gone.
    const std::uint32_t grp = r->number;
    m_rooms.erase(roomJid);
    m_net.FetchVCards(UidOf(inviter) ? std::vector<std::string>{} : std::vector<std::string>{inviter},
                      [this, inviter, data, grp]() mutable {
                        const std::uint32_t by = UidOf(inviter);
                        if (!by) return;  // invitations from unknown users are dropped
                        data[u"ui32AdminUid"] = by;
                        data[u"ui32Uid"] = m_net.m_self.ui32Uid;
                        const auto u = m_net.m_users.find(inviter);
                        // The nickname is looked up after the vCard has been fetched; if the user
                        // record is missing the event carries an empty one.
                        data[u"strAdminNick"] = u == m_net.m_users.end() ? std::u16string() : u->second.strNick;
                        m_net.PostEvent(IMEVT_GROUP_APPLY, GROUP_APPLY_INVITE, P2(grp), data);
                      });
  });
}

// Handles the messages by which managers and applicants deal with requests: apply, handled,
// approved and refused. from must be a bare jid, since it is compared with the keys of the member
// list.
void Talk::HandleOwnNamespace(xmpp_stanza_t* p, const std::string& from) {
  const std::string roomJid = BareJid(Attr(p, "room"));
  bool ok = false;
  const RoomKind kind = KindOfHost(HostOf(roomJid), &ok);
  if (!ok || kind != RoomKind::Group) return;
  const std::string name = xmpp_stanza_get_name(p);
  Room* room = FindRoom(roomJid);
  if (name == "apply") {
    // A request reaches us only as a manager of a room we hold.
    const std::uint8_t role = room ? RoleOf(*room, m_net.m_ownJid) : 0xFF;
    // Without a room the role is 0xFF, so the first test already returns and room is not touched.
    // Requests from existing members are dropped.
    if ((role != GROUP_ROLE_OWNER && role != GROUP_ROLE_ADMIN) || room->members.count(from)) return;
    const std::string text = Text(p).substr(0, 2048);
    const std::uint32_t grp = room->number;
    const std::string groupName = room->name;
    m_net.FetchVCards({from}, [this, from, text, grp, groupName] {
      const std::uint32_t uid = UidOf(from);
      if (!uid) return;
      ProtoValue data(ProtoValue::ObjectType);
      const auto u = m_net.m_users.find(from);
      // The user's record goes in first, so the fields set afterwards override any of the same
      // name.
      if (u != m_net.m_users.end()) u->second.GenerateValue(data, true);
      data[u"ui32GrpId"] = grp;
      data[u"ui32Uid"] = uid;
      data[u"ui32ApplyUid"] = uid;
      data[u"strApplyInfo"] = W(text);
      data[u"strGrpName"] = W(groupName);
      data[u"bInvite"] = 0u;
      m_net.PostEvent(IMEVT_GROUP_APPLY, GROUP_APPLY_REQUEST, P2(grp), data);
    });
  } else if (name == "handled") {
    // Another manager answered: only a manager of that room may say so.
    if (!room || (RoleOf(*room, from) != GROUP_ROLE_OWNER && RoleOf(*room, from) != GROUP_ROLE_ADMIN)) return;
    const auto uid = static_cast<std::uint32_t>(ParseNumber(Attr(p, "uid"), 0xFFFFFFFFu));
    ProtoValue data(ProtoValue::ObjectType);
    data[u"ui32GrpId"] = room->number;
    data[u"ui32ApplyUid"] = uid;
    data[u"ui32AdminUid"] = UidOf(from);
    m_net.PostEvent(IMEVT_GROUP_APPLY, GROUP_APPLY_HANDLED, P2(room->number), data);
  } else if (name == "approved") {
    // Whatever the sender says, the room decides: loading fails unless we are a member now.
    if (room) return;
    Register(roomJid, U8(m_net.m_self.strNick).substr(0, kMaxName), [this, roomJid](bool registered) {
      if (!registered) return;
      LoadRoom(roomJid, RoomKind::Group, [this, roomJid](bool ok2) {
        // Clears the entry that LoadRoom created. Apply has already removed its own, so nothing
        // remains of a group that did not take us in.
        if (!ok2) return void(m_rooms.erase(roomJid));
        SaveRooms();
        Join(*FindRoom(roomJid));
        Publish(roomJid, IMEVT_GROUP_INFO_CHANGED);
      });
    });
  } else if (name == "refused") {
    if (room) return;
    ProtoValue data(ProtoValue::ObjectType);
    data[u"strMsg"] = u"加入群的申请被拒绝了";
    m_net.PostEvent(IMEVT_OPERATION_FAILED, 1, 0, data);
  }
}

// Works out when members last spoke from the newest archived messages and raises their activity
// times in the group's record.
void Talk::LastChats(std::uint32_t grpId) {
  Room* room = FindRoom(RoomKind::Group, grpId);
  if (!room) return;
  const std::string jid = room->jid;
  const std::string qid = NextId();
  // Creates the empty list before the query goes out. The archive sends its messages ahead of the
  // final answer, and they are collected here under the query's id.
  m_mamResults[qid];
  // An empty "before" asks for the last page of the archive, here the newest 200 messages.
  m_net.Iq("<iq type='set' to='" + Escape(jid) + "'><query xmlns='" + std::string(kNsMam) + "' queryid='" + qid +
               "'><set xmlns='" + std::string(kNsRsm) + "'><max>200</max><before/></set></query></iq>",
           [this, jid, qid, grpId](xmpp_stanza_t* a) {
             // Taken out before looking at the answer, so the stanzas are released even when there
             // was none. After a Reset the entry is gone and this gives an empty list, so nothing
             // is released twice.
             std::vector<xmpp_stanza_t*> results = std::move(m_mamResults[qid]);
             m_mamResults.erase(qid);
             std::map<std::uint32_t, std::uint32_t> last;
             Room* r = FindRoom(jid);
             for (xmpp_stanza_t* fwd : results) {
               xmpp_stanza_t* msg = Child(fwd, "message");
               const std::uint32_t stamp = ParseStamp(Attr(Child(fwd, "delay", kNsDelay), "stamp"));
               const std::string real = BareJid(Attr(Child(Child(msg, "x", kNsMucUser), "item"), "jid"));
               std::uint32_t uid = r && !real.empty() ? UidOf(real) : 0;
               // A message without the sender's real jid can still be matched by nickname, as long
               // as that occupant is known from a presence.
               if (!uid && r) {
                 const auto occ = r->occupants.find(ResourceOf(Attr(msg, "from")));
                 if (occ != r->occupants.end()) uid = UidOf(occ->second);
               }
               // Only messages with a body count as speaking; changes of subject and the like do
               // not. The newest stamp wins, whatever order the messages came in.
               if (uid && Child(msg, "body")) last[uid] = std::max(last[uid], stamp);
               xmpp_stanza_release(fwd);
             }
             if (!a || !r) return;
             m_net.Post([grpId, last](MessraSession& s) {
               group_info* g = s.Data().GetGroupInfo(grpId);
               if (!g) return;
               for (const auto& [uid, t] : last) {
                 group_member_info* m = g->GetMemberInfo(uid);
                 // Times only move forward: with 100 stored, a found 90 changes nothing, while 120
                 // is stored and raises an event. Speakers who are no longer members are skipped.
                 if (!m || m->ui32LastActiveTime >= t) continue;
                 m->ui32LastActiveTime = t;
                 s.impl().Raise(IMEVT_GROUP_MEMBER_CHANGED, grpId, P2(uid));
               }
             });
           });
}

}  // namespace messra
