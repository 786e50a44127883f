#pragma once
// The conversation side of a session's network thread: groups, discussion groups and factions as
// multi-user chat rooms, chat and groupchat messages, history catch-up from the archives, join
// requests and invitations, service messages and file slots. It runs on the network thread only and
// uses the link that Net owns; its answers reach the user-interface thread as tasks that change the
// records and then raise the events.

#include <strophe.h>

#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "messra/GroupInfo.h"
#include "runtime/ProtoValue.h"

class MessraSession;
class CMessageDB;
class CContactDB;

namespace messra {

class Net;

enum class RoomKind : std::uint8_t { Group = 2, Tmp = 3, Faction = 4 };

struct RoomMember {
  std::string affiliation;  // owner, admin, member
  std::string nick;         // registered nickname (the card name)
};

// A faction role as the room's vCard lists it.
struct FactionRole {
  std::string key;
  fac_group_member_info info;
  std::string jid;  // the player's address, empty for a role no user plays
};

struct Room {
  RoomKind kind = RoomKind::Group;
  std::string jid;
  std::uint32_t number = 0;  // the room's name as a number (group and discussion id)
  std::uint8_t mode = RECV_MODE_NORMAL;
  std::string role;           // factions: member key of the current own role
  bool joined = false;
  bool loaded = false;
  bool announced = false;     // the user interface has the record
  // From the room.
  std::string name, desc, subject;
  bool isPublic = false, open = false;
  std::map<std::string, RoomMember> members;      // bare address -> affiliation and nickname
  std::map<std::string, std::string> occupants;   // occupant nickname -> real bare address
  // From the room's vCard.
  std::string iconFile;
  std::map<std::string, std::string> ext;         // extension attributes
  std::map<std::string, std::map<std::string, std::string>> memberExt;  // address -> remark, join, active
  std::vector<FactionRole> roles;
};

class Talk {
 public:
  explicit Talk(Net& net);
  ~Talk();

  // The link went down or a new login starts.
  void Reset();
  // The login finished: rooms, then the user interface hears of them.
  void Start();
  // Incoming stanzas; true when handled here.
  bool HandleMessage(xmpp_stanza_t* message);
  bool HandlePresence(xmpp_stanza_t* presence);

  // Requests (network thread).
  void CreateRoom(RoomKind kind, const ProtoValue& request);
  void ModifyGroup(std::uint32_t grpId, const ProtoValue& changes);
  void ModifyMember(std::uint32_t grpId, std::uint32_t uid, const ProtoValue& changes);
  void QueryMember(std::uint32_t grpId, std::uint32_t uid);
  void LastChats(std::uint32_t grpId);
  void Kick(RoomKind kind, std::uint32_t grpId, std::uint32_t uid);
  void SetRole(std::uint32_t grpId, std::uint32_t uid, bool admin);
  void Leave(RoomKind kind, std::uint32_t grpId);
  void Destroy(RoomKind kind, std::uint32_t grpId);
  void Apply(std::uint32_t grpId, const std::string& text);
  void AnswerApply(std::uint32_t grpId, std::uint32_t uid, bool agree);
  void Invite(RoomKind kind, std::uint32_t grpId, const std::vector<std::uint32_t>& uids);
  void AnswerInvite(std::uint32_t grpId, bool agree);
  void SetMode(RoomKind kind, const std::string& roomJid, std::uint8_t mode);
  void SetFactionRole(const std::string& roomJid, const std::string& key);
  void ModifyFactionHead(const std::string& roomJid, const ProtoValue& changes);
  void SendChat(std::uint32_t uid, const std::string& localId, const std::string& text, const std::string& json);
  // `conversation` is the id the user interface knows the room by.
  void SendRoom(RoomKind kind, const std::string& node, std::uint32_t conversation, const std::string& localId,
                const std::string& text, const std::string& json);
  void MarkDisplayed(std::uint32_t uid);
  // The newest `limit` archived messages with `uid` (friends) or of the room `node` of `kind`, oldest
  // first, each once, paged back through the archive as far as `limit` asks; `done` runs on the
  // user-interface thread.
  void ArchiveHistory(std::uint8_t kind, std::uint32_t uid, const std::string& node, unsigned limit,
                      std::function<void(const std::vector<im_message>&)> done);
  // Catch-up after the stored position: own archive (friends) or the rooms of a kind; `since` is the
  // store's mark of when the positions were read.
  void CatchUp(std::uint8_t kind, std::map<std::string, std::string> lastIds, std::uint64_t since);
  void SearchRooms(const std::string& text, std::uint8_t type, unsigned page, unsigned perPage, bool recommend);
  void RequestUploadSlot(const std::string& name, std::uint64_t size, const std::string& type,
                         std::function<void(const std::string& put, const std::string& get,
                                            const std::vector<std::string>& headers)> done);
  void GameFriends(std::uint32_t since);
  void IgnoreGameFriend(std::uint32_t uid);
  void FriendRecommend(unsigned page, unsigned perPage);
  void Report(const ProtoValue& report);

  std::string JidOfRoom(RoomKind kind, std::uint32_t number) const;
  std::string Host(RoomKind kind) const;

 private:
  struct CatchUpJob {
    std::uint8_t kind = 0;
    std::map<std::string, std::string> lastIds;  // archive -> last id
    std::uint64_t since = 0;
  };
  // An own message, kept so that a late refusal finds its conversation.
  struct OwnMessage {
    std::uint8_t kind = 0;
    std::uint32_t conversation = 0;
    std::string to;  // bare address it went to
    bool refused = false;
  };
  struct PendingCreate {
    RoomKind kind = RoomKind::Group;
    ProtoValue request;
    int attempts = 0;
  };

  Room* FindRoom(const std::string& jid);
  Room* FindRoom(RoomKind kind, std::uint32_t number);
  RoomKind KindOfHost(const std::string& host, bool* ok) const;
  void LoadRooms(xmpp_stanza_t* storage);
  void SaveRooms();
  void DiscoverFactions();
  void LoadRoom(const std::string& jid, RoomKind kind, std::function<void(bool)> done);
  void FetchInfo(const std::string& jid, std::function<void(bool)> done);
  void FetchVCard(const std::string& jid, std::function<void()> done);
  void FetchMembers(const std::string& jid, std::function<void(bool)> done);
  void Join(Room& room);
  void LeaveRoom(Room& room);
  // Resolves every member address to a number, then posts the record and raises `event`.
  void Publish(const std::string& jid, unsigned long event, unsigned int p1 = 0, long p2 = 0,
               ProtoValue data = ProtoValue::null);
  // Reads the room again (its information too with `info`) and tells the user interface.
  void Reload(const std::string& jid, bool info);
  void Forget(const std::string& jid, bool raise);
  void PostRoomRemoved(RoomKind kind, std::uint32_t number, const std::string& factionKey);
  std::string RoomVCardXml(const Room& room) const;
  void WriteRoomVCard(Room& room, std::function<void(bool)> done);
  void SubmitConfig(const std::string& jid, const std::map<std::string, std::string>& fields,
                    std::function<void(bool)> done);
  void TryCreate(std::shared_ptr<PendingCreate> pending);
  void FinishCreate(const std::string& jid, std::shared_ptr<PendingCreate> pending);
  void SetAffiliation(const std::string& roomJid, const std::string& jid, const std::string& affiliation,
                      std::function<void(bool)> done);
  void Register(const std::string& roomJid, const std::string& nick, std::function<void(bool)> done);
  void Unregister(const std::string& roomJid, std::function<void(bool)> done);
  std::uint32_t UidOf(const std::string& bareJid) const;
  std::string JidOf(std::uint32_t uid) const;
  std::uint8_t RoleOf(const Room& room, const std::string& jid) const;
  // `collect`, when given, takes the message instead of the user interface.
  void HandleRoomMessage(xmpp_stanza_t* message, Room& room, bool archived, const std::string& archiveId,
                         std::uint32_t stamp, std::vector<im_message>* collect = nullptr);
  // `kept`: delivered live after the server kept it while we were away.
  void HandleChat(xmpp_stanza_t* message, bool archived, const std::string& archiveId, std::uint32_t stamp,
                  std::vector<im_message>* collect, bool kept = false);
  void HandleOwnNamespace(xmpp_stanza_t* payload, const std::string& from);
  void HandleInvite(xmpp_stanza_t* invite, Room* room, const std::string& roomJid);
  void HandleAffiliationNotice(Room& room, xmpp_stanza_t* item);
  void HandleHeadline(xmpp_stanza_t* message);
  void LearnAbuseAddress();
  void RunCatchUp();
  void FetchArchive(const std::string& archive, const std::string& after, std::uint64_t since,
                    std::function<void()> done);
  // Pages of `archive` (empty: our own, then only those `with` a peer), newest first, until `limit`
  // messages, the archive's start or an error; `finish` gets them oldest first.
  void PageArchiveHistory(const std::string& archive, const std::string& with, unsigned limit,
                          std::function<void(std::vector<im_message>)> finish);
  // `shown`: another copy of it was shown already (known by its sender's id for it).
  void PostMessage(const im_message& m, unsigned long event, bool live, bool shown = false);
  void TrackOwn(const std::string& localId, OwnMessage own);
  // An error answering an own message: it failed, even if taken before. False when not ours.
  bool HandleRefusal(xmpp_stanza_t* message);
  // A live message with an archive id: it moves the stored position once the archive is caught up.
  void LivePosition(const std::string& archive, const std::string& archiveId);
  // Writes a stored position (`write` posts it) once every message handled before it went to the
  // store: one waiting for its sender's profile holds the positions that come after it.
  void PositionAfterSaves(std::function<void()> write);
  // A message that waited for its sender went to the store (or was dropped) in run `epoch`.
  void WaitedMessageDone(unsigned epoch);
  std::uint32_t Now() const;
  std::string NextId();

  Net& m_net;
  std::map<std::string, Room> m_rooms;
  bool m_started = false;
  bool m_roomsLoaded = false;
  unsigned m_nextId = 1;
  std::set<std::string> m_seen;            // archive ids and copy keys already shown this run
  std::deque<CatchUpJob> m_catchUps;
  bool m_catchUpRunning = false;
  std::map<std::string, std::vector<xmpp_stanza_t*>> m_mamResults;  // query id -> forwarded messages
  std::map<std::string, std::shared_ptr<PendingCreate>> m_creating;  // room address -> request
  std::map<std::string, std::string> m_invitedBy;                     // room -> inviter address
  std::string m_abuse;                     // the server's abuse address (XEP-0157)
  std::set<std::string> m_caughtUp;        // archives whose catch-up ran this session
  std::map<std::string, std::string> m_liveDuring;  // archive being caught up -> newest live id since
  unsigned m_epoch = 0;                               // counts resets, so a late answer of a past run is ignored
  unsigned m_waitingSenders = 0;                      // messages waiting for their sender's profile
  std::vector<std::function<void()>> m_heldPositions;  // position writes held until they are stored
  std::map<std::uint32_t, std::string> m_lastReceived;  // friend -> id of its last message
  std::map<std::string, OwnMessage> m_own;  // the newest own messages by local id
  std::deque<std::string> m_ownOrder;       // their ids, oldest first
};

}  // namespace messra
