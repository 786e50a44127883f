#pragma once
// The signed-in user's stores: CMessageDB (messages, their archive positions and the request
// history) and CContactDB (recent contacts and game-friend recommendations). Each is one SQLite file
// readable by the user only, served by a worker thread of its own; calls are made on the
// user-interface thread and results come back there. Stores are never encrypted: noEncrypt is
// accepted and has no effect.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "messra/GroupInfo.h"
#include "runtime/ProtoValue.h"
#include "runtime/Singleton.h"

namespace messra {
class StoreWorker;
}

// Result kinds of IIMDBListener::OnDBResult.
enum IMDBResultKind : int {
  IMDB_QUERY_RESULT = 4,
};
// Call types of a query result ("callType").
enum IMDBCallType : unsigned int {
  IMDB_CALL_RECENT_CONTACTS = 27,
  IMDB_CALL_GAME_FRIEND_RECOMMENDS = 35,
};

class IIMDBListener {
 public:
  virtual ~IIMDBListener() = default;
  // On the user-interface thread. kind 4: {"callType", "sqlResult": array of row objects}.
  virtual void OnDBResult(int kind, const ProtoValue& result) = 0;
};

// A recent contact: {"ui8Type", "ui32Id", "ui32MsgTime", "strMsg", "ui32PinTime"} as a value.
struct tb_recentcontact {
  std::uint8_t ui8Type = 0;
  std::uint32_t ui32Id = 0;
  std::uint32_t ui32MsgTime = 0;
  std::u16string strMsg;
  std::uint32_t ui32PinTime = 0;
};

// A game-friend recommendation: {"ui32Uid", "ui16IconId", "strIconFile", "strNick", "ui32GameId",
// "strRoleName", "ui8Sex"}.
struct tb_gamefriendrecommend {
  std::uint32_t ui32Uid = 0;
  std::uint16_t ui16IconId = 0;
  std::u16string strIconFile;
  std::u16string strNick;
  std::uint32_t ui32GameId = 0;
  std::u16string strRoleName;
  std::uint8_t ui8Sex = 0;
};

// Confirm flags of stored messages.
enum IMConfirmFlag : std::uint8_t {
  CONFIRM_WAITING = 0,  // sent, the server has not taken it yet
  CONFIRM_DONE = 1,     // sent and taken / received and read
  CONFIRM_FAILED = 2,   // the link went down before the server took it, or it refused it
  CONFIRM_UNREAD = 3,   // received, not read yet
};

class CMessageDB : public CSingleton<CMessageDB> {
 public:
  CMessageDB();
  ~CMessageDB();
  CMessageDB(const CMessageDB&) = delete;
  CMessageDB& operator=(const CMessageDB&) = delete;

  // Opens (creating) the store of `uid` at `path`; false when it cannot be opened.
  bool Load(const std::u16string& path, std::uint32_t uid, bool noEncrypt);
  // Starts the worker (Load starts it too when needed).
  bool Start();
  // Finishes the queued work and closes.
  void Close();
  bool IsOpen() const;
  std::uint32_t Uid() const { return m_uid; }

  // The cached archive positions and times are forgotten / read again.
  void ClearMaxMsgId();
  void QueryMaxMsgId();
  void QueryMaxMsgTime();
  std::uint32_t GetMaxMsgTime() const { return m_maxMsgTime; }
  // Messages still waiting for the server are marked failed (the link went down).
  void UpdateAllConfirmFlag();

  // A message sent or received; `confirm` its flag. Messages with an archive id already stored are
  // ignored, and so is a copy of a stored one (same conversation, sender, sender's id and text). An
  // own friend message is stored as sent by the store's user, in the conversation of its ui32Uid.
  void SaveMessage(const im_message& message, std::uint8_t confirm);
  // The same, then `done` (user-interface thread) tells whether the store did not hold it before
  // (true also when it could not be stored).
  void SaveMessage(const im_message& message, std::uint8_t confirm, std::function<void(bool)> done);
  // The unread messages of a conversation (kind, peer or group id) become read.
  void MarkRead(std::uint8_t kind, std::uint32_t id);
  // A sent message the server took.
  void ConfirmSent(const std::string& localId, const std::string& archiveId);
  // A sent message the server refused.
  void MarkSendFailed(const std::string& localId);
  // Up to `limit` messages of a conversation older than `beforeTime` (0: the newest), oldest first;
  // friend messages carry the friend as their ui32Uid, own ones too (bSelf tells them apart).
  void QueryHistory(std::uint8_t kind, std::uint32_t id, const std::u16string& factionKey, std::uint32_t beforeTime,
                    unsigned int limit, std::function<void(const std::vector<im_message>&)> done);
  // The last archive id stored per archive (the own one: "", a room: its address).
  void QueryLastArchiveIds(std::function<void(const std::map<std::string, std::string>&)> done);
  // The same for a catch-up, with the mark it hands back to SetCaughtUpArchiveId.
  void QueryCatchUpStart(std::function<void(const std::map<std::string, std::string>&, std::uint64_t)> done);
  // A live message's archive id; not taken once a write failed, until a catch-up completes the archive.
  void SetLastArchiveId(const std::string& archive, const std::string& id);
  // The end of a catch-up that started at the position QueryCatchUpStart gave with `since`; not taken
  // when a write failed in between.
  void SetCaughtUpArchiveId(const std::string& archive, const std::string& id, std::uint64_t since);
  // `fn` runs (user-interface thread) when writes work again after failing (the failure is logged
  // once); null to stop.
  void OnWritableAgain(std::function<void()> fn);
  // The request history: kind 1 friend, 2 group.
  void SaveVerifyMessage(int kind, const ProtoValue& record);
  void QueryVerifyMessages(std::function<void(const std::vector<ProtoValue>&)> done);
  // Runs `done` on the user-interface thread after everything queued before it.
  void Flush(std::function<void()> done);

 private:
  std::unique_ptr<messra::StoreWorker> m_worker;
  std::uint32_t m_uid = 0;
  std::uint32_t m_maxMsgTime = 0;
};

class CContactDB : public CSingleton<CContactDB> {
 public:
  CContactDB();
  ~CContactDB();
  CContactDB(const CContactDB&) = delete;
  CContactDB& operator=(const CContactDB&) = delete;

  // Opens (creating) the store; query results go to `listener` until Close.
  bool Load(const std::u16string& path, IIMDBListener* listener);
  bool Start();
  void Close();
  bool IsOpen() const;

  // Results: OnDBResult (4, {"callType": 27 / 35, "sqlResult"}) to the loading listener or `listener`.
  void QueryAllRecentContact(IIMDBListener* listener = nullptr);
  void QueryAllGameFrinedRecommend(IIMDBListener* listener = nullptr);

  // data: the keys present are stored ("strMsg", "ui32MsgTime", "ui32PinTime").
  void InsertRecentContact(const tb_recentcontact& row);
  void UpdateRecentContact(std::uint8_t type, std::uint32_t id, const ProtoValue& data);
  void DeleteRecentContact(std::uint8_t type, std::uint32_t id);
  void InsertGameFrinedRecommend(const tb_gamefriendrecommend& row);
  void UpdateGameFrinedRecommend(std::uint32_t uid, const ProtoValue& data);
  void DeleteGameFrinedRecommend(std::uint32_t uid);
  void Flush(std::function<void()> done);

 private:
  void Deliver(unsigned int callType, const ProtoValue& rows, IIMDBListener* listener);

  std::unique_ptr<messra::StoreWorker> m_worker;
  IIMDBListener* m_listener = nullptr;
  std::shared_ptr<unsigned int> m_generation;  // results of a closed store are dropped
};

extern template class CSingleton<CMessageDB>;
extern template class CSingleton<CContactDB>;
