#pragma once
// The user-interface side of a session's groups and messages: its stores (the process-wide ones for
// the default session, its own for the others), the messages of the current dispatch and the
// listener that keeps a faction's chosen role.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Session.h"
#include "messra/GroupInfo.h"
#include "messra/IMMain.h"
#include "messra/MessageDB.h"

namespace messra {

struct TalkUi : IMEventListener {
  explicit TalkUi(MessraSession& session);
  ~TalkUi() override;

  void OnIMEvent(unsigned long event, unsigned int param1, long param2, const ProtoValue& data) override;

  MessraSession& session;
  CMessageDB* messages = nullptr;
  CContactDB* contacts = nullptr;
  std::unique_ptr<CMessageDB> ownMessages;
  std::unique_ptr<CContactDB> ownContacts;
  // False once the session is gone: transfers then report nothing.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::vector<std::thread> transfers;  // uploads, joined when the session goes
  std::string abuseAddress;            // the server's, empty when it names none
  // "scheme://host:port" of the file service pictures go up to, learnt from
  // its upload slots; empty until one was given.
  std::string fileService;
  bool askingFileService = false;                         // a slot is asked for to learn it
  std::vector<std::function<void()>> waitingForFileService;  // downloads held until it is known
  std::set<std::uint8_t> caughtUp;  // message kinds a catch-up was asked for
  unsigned raisesAtStore = 0;       // messages shown once the store answers, not answered yet
};

// The session's part, made on first use (user-interface thread).
TalkUi& UiOf(MessraSession& session);

// The local id of the faction whose room name (key) is `key`; 0 when unknown.
std::uint32_t FactionIdOfKey(CIMDataMgr& data, const std::u16string& key);

}  // namespace messra
