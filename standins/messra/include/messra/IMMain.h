#pragma once
// The IM library's entry points. IMMain takes requests on the user-interface thread and answers with
// IM events on that thread; IMLogin carries login details; IMMisc holds what has no server form.
// Each is a thin front of a MessraSession: the process-wide instances (CSingleton) use the default
// session, tests may create sessions of their own (several accounts in one process).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messra/IMDataMgr.h"
#include "messra/IMDefine.h"
#include "messra/IMSysCfgMgr.h"
#include "runtime/ProtoValue.h"
#include "runtime/Singleton.h"

class MessraSession;

class IMMain : public CSingleton<IMMain> {
 public:
  IMMain();  // over the default session
  explicit IMMain(MessraSession& session) : m_session(&session) {}

  void SetServerDebugByIMMain(bool on);
  bool DoInit();
  void DoUnInit();
  void SetCurrentVersion(const std::u16string& version, const std::u16string& subVersion);

  // Idempotent; a listener removed during a dispatch is not called again.
  void AddListener(IMEventListener* listener);
  void RemoveListener(IMEventListener* listener);
  // Queues an event into the same stream as the library's own.
  void IMEventProcess(unsigned long event, unsigned int param1, long param2, const ProtoValue& data);

  // url "xmpp://host:port/domain"; status the presence to take; digest the 32-hex MD5 of the password.
  bool LoginMd5(const std::u16string& url, std::uint8_t status, const std::u16string& account,
                const std::u16string& digest, std::uint32_t uid, const std::u16string& channelAccount);
  // Reason 3 or 4 (IMEVT_ONLINE_STATE_CHANGED reports it back).
  bool Logout(int reason);
  bool StartHeartBit(const ProtoValue& options);
  std::u16string GetAccount() const;
  std::u16string GetPswMd5() const;

  bool ModifyState(std::uint8_t state);
  // {"ui8State"}; in the gaming state (6) also the game shown to friends, {"ui16OnlineGameId",
  // "objOnlineGameRoles"} as the user records carry them (published while setting 260 is on).
  bool ModifyState(const ProtoValue& request);
  bool GetUserOnlineRole(std::uint32_t uid, bool force);

  // Friends: {"ui32Uid", "strApplyInfo", "ui32FgId", "ui32GameId", "strRole"}; reply {"ui32Uid", "ui8Reply" 0
  // accept / 1 refuse, "ui32FgId"}.
  bool AddFriendApply(const ProtoValue& request);
  bool AddFriendReply(const ProtoValue& reply);
  bool ModifyFriendRemark(const ProtoValue& request);  // {"ui32Uid", "strRemark"}
  bool SetFriendStarFlag(const ProtoValue& request);   // {"ui32Uid", "ui8StarFlag"}
  bool DeleteFriend(const ProtoValue& request);        // {"ui32Uid"}
  bool MoveFriend(const ProtoValue& request);          // {"ui32Uid", "ui32FgId"}
  bool AddFriendType(const ProtoValue& request);       // {"strName"}
  bool ModifyFriendType(const ProtoValue& request);    // {"ui32FgId", "strName"}
  bool DeleteFriendType(const ProtoValue& request);    // {"ui32FgId"}: its friends go to 101

  // Profiles.
  bool GetUserInfoEx(std::uint32_t uid, int force);
  bool ModifySelfInfo(const ProtoValue& changes);
  bool GetUserExpStr(bool force);
  bool GetUserFriends(const ProtoValue& request);  // {"ui32Uid"}
  bool GetUserSkin(std::uint32_t uid);

  // {"strSearch"}: digits look up a number, other text searches names.
  bool FindFriends(const ProtoValue& request);
  // Not served (no such service on XMPP): answered with "ui8Code" 1.
  bool GetLastZoneTips();

 private:
  MessraSession* m_session;
};

class IMLogin : public CSingleton<IMLogin> {
 public:
  IMLogin();
  explicit IMLogin(MessraSession& session) : m_session(&session) {}

  // Set before each login: true re-syncs what changed while the link was down.
  void SetReconnect(bool reconnect);
  bool IsReconnect() const;
  // "host:port" of the voice servers the server announced at the last login.
  std::vector<std::u16string> GetAudioServers() const;

 private:
  MessraSession* m_session;
};

class IMMisc : public CSingleton<IMMisc> {
 public:
  IMMisc();
  explicit IMMisc(MessraSession& session) : m_session(&session) {}

  // The user zone is not served: false, and IMEVT_OPERATION_FAILED tells the user.
  bool ZoneSigComment(const ProtoValue& request);

 private:
  MessraSession* m_session;
};

// One client of the server: its data, settings, listeners and network thread.
class MessraSession {
 public:
  struct Options {
    // CA certificates the server's certificate must chain to; empty: the one the application
    // settings name for the default session, the system's for others.
    std::string caFile;
    // Sessions of one account need different resources; the same resource signs the other out.
    std::string resource = "pc";
    int pingIntervalMs = 30000;
    int pingTimeoutMs = 15000;
    // Where the stream log goes while SetServerDebugByIMMain is on; empty: the trace logger.
    std::function<void(const std::string&)> debugSink;
  };

  MessraSession();
  explicit MessraSession(Options options);
  // The default session uses the process-wide data and settings managers.
  MessraSession(Options options, CIMDataMgr& data, CIMSysCfgMgr& settings);
  MessraSession(const MessraSession&) = delete;
  MessraSession& operator=(const MessraSession&) = delete;
  // Stops the network thread; events still queued are dropped.
  ~MessraSession();

  static MessraSession& Default();

  IMMain& Main() { return m_main; }
  IMLogin& Login() { return m_login; }
  IMMisc& Misc() { return m_misc; }
  CIMDataMgr& Data() { return *m_data; }
  CIMSysCfgMgr& Settings() { return *m_settings; }
  void SetOptions(const Options& options);
  const Options& options() const { return m_options; }

  class Impl;
  Impl& impl() { return *m_impl; }

 private:
  Options m_options;
  std::unique_ptr<CIMDataMgr> m_ownData;
  std::unique_ptr<CIMSysCfgMgr> m_ownSettings;
  CIMDataMgr* m_data;
  CIMSysCfgMgr* m_settings;
  IMMain m_main;
  IMLogin m_login;
  IMMisc m_misc;
  std::unique_ptr<Impl> m_impl;
};

extern template class CSingleton<IMMain>;
extern template class CSingleton<IMLogin>;
extern template class CSingleton<IMMisc>;
