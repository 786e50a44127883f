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

#include "messra/GroupInfo.h"
#include "messra/IMDataMgr.h"
#include "messra/IMDefine.h"
#include "messra/IMSysCfgMgr.h"
#include "runtime/ProtoValue.h"
#include "runtime/Singleton.h"

class MessraSession;
class CMessageDB;
class CContactDB;

class IMMain : public CSingleton<IMMain> {
 public:
  IMMain();  // over the default session
  explicit IMMain(MessraSession& session) : m_session(&session) {}

  void SetServerDebugByIMMain(bool on);
  bool DoInit();
  // Signs out, reading the closing stream to the server's end of it (Options::quitWaitMs at most), so
  // what the server sent before is handled and stored; nothing when signed out already.
  void DoUnInit();
  void SetCurrentVersion(const std::u16string& version, const std::u16string& subVersion);

  // Test hook: sees the name and value of each request of the profile and request windows, of the
  // searches and recommendations, of the main window's menu and button requests (DeleteFriend,
  // GetGameFriend, GameFriendIgnore, LoginFeedBack, EmailAutoLogin, ExitTmpGroup, DeleteTmpGroup,
  // and the receive modes as {"ui32Id", "ui8Mode"}), and of Logout ({"ui32Reason"}), ModifyState
  // (the record form), GameLogin and DownloadFile ({"strUrl", "strPath", "ui32CallType",
  // "objUserData"}), and of CIMSysCfgMgr::UpdateServer (the marked settings by id), as it is made, whether the library accepts it or not. Any session; null
  // removes it. User-interface thread.
  using RequestHook = std::function<void(const std::string& name, const ProtoValue& request)>;
  static void SetRequestHookForTesting(RequestHook hook);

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
  // Not served (no such service on XMPP): answered with "ui8Code" 1. The request names the friend
  // ({"ui32FriId"}); the answer is the same for every friend.
  bool GetLastZoneTips();
  bool GetLastZoneTips(const ProtoValue& request);

  // Groups. Requests name the group by "ui32GrpId"; outcomes arrive as events 27 to 33.
  // {"strGrpName", "ui8GrpType", "strIntro", "ui8Verify", "ui8PublicType", "ui32Flag"}: 27 with "ui32Flag".
  bool CreateGroup(const ProtoValue& request);
  // Any of "strGrpName", "strIntro", "strGrpNote", "ui8GrpType", "ui8PublicType", "ui8Verify",
  // "ui8ChatConfig", "ui16MaxMemNum", "ui16IconId", "strIconFile".
  bool ModifyGroup(const ProtoValue& request);
  bool ModifyGroupMemInfo(const ProtoValue& request);  // {"ui32GrpId", "ui32Uid", "strNick", "strRemark"}
  bool GetGroupMemInfo(const ProtoValue& request);     // {"ui32GrpId", "ui32Uid"}: 28
  bool GetGroupLastChat(const ProtoValue& request);    // {"ui32GrpId"}: activity times, 28 each
  bool KickGroupMem(const ProtoValue& request);        // {"ui32GrpId", "ui32Uid"}
  bool SetGroupMemType(const ProtoValue& request);     // {"ui32GrpId", "ui32Uid", "ui8Type" 2 admin / 0}
  bool QuitGroup(const ProtoValue& request);
  bool DismissGroup(const ProtoValue& request);        // 30
  // Open groups are joined at once; others ask their managers ({"ui32GrpId", "strApplyInfo"}).
  bool ApplyGroup(const ProtoValue& request);
  bool AgreeMemJoinGroup(const ProtoValue& request);   // {"ui32GrpId", "ui32Uid"}
  bool RefuseMemJoinGroup(const ProtoValue& request);
  bool InviteMemJoinGroup(const ProtoValue& request);  // {"ui32GrpId", "vctItm": [{"ui32Uid"}]}
  bool AgreeGroupInvite(const ProtoValue& request);    // {"ui32GrpId"}
  bool RefuseGroupInvite(const ProtoValue& request);
  bool ModifyGroupMsgRecvMode(std::uint32_t grpId, std::uint8_t mode);

  // Discussion groups: events 22 to 26.
  bool CreateTmpGroup(const ProtoValue& request);         // {"strGrpName", "vctItm": [uid, ...]}
  bool InviteMemJoinTmpGroup(const ProtoValue& request);  // {"ui32GrpId", "vctItm": [uid, ...]}
  bool ExitTmpGroup(const ProtoValue& request);           // {"ui32GrpId"}
  bool DeleteTmpGroup(const ProtoValue& request);         // {"ui32GrpId"}: the creator only
  bool ModifyTmpGroupMsgRecvMode(std::uint32_t id, std::uint8_t mode);

  // Factions, by local id: events 80 to 84.
  bool SetFactionMsgMode(std::uint32_t localId, std::uint8_t mode);
  // {"ui32GameId", "ui32ServId", "ui32FacId", "ui16IconId", "strIconFile"}
  bool ModifyFactionHead(const ProtoValue& request);

  // Messages, sent by the chat windows. The text goes as the body, `json` (the content list's
  // sending form) alongside; events 56 to 60 bring what others send. `sentId`, when given, gets the
  // id the message goes with: event 102 names it when the server refuses the message later.
  bool SendFriendMsg(std::uint32_t uid, const std::u16string& text, const std::u16string& json,
                     std::string* sentId = nullptr);
  bool SendGroupMsg(std::uint32_t grpId, const std::u16string& text, const std::u16string& json,
                    std::string* sentId = nullptr);
  bool SendTmpGroupMsg(std::uint32_t id, const std::u16string& text, const std::u16string& json,
                       std::string* sentId = nullptr);
  bool SendFactionMsg(std::uint32_t localId, const std::u16string& text, const std::u16string& json,
                      std::string* sentId = nullptr);
  // Stored messages of a conversation older than `beforeTime` (0: the newest), oldest first.
  bool QueryChatHistory(std::uint8_t kind, std::uint32_t id, std::uint32_t beforeTime, unsigned int limit,
                        std::function<void(const std::vector<im_message>&)> done);
  // The newest `limit` messages (0: 20) of a conversation in the server's archive, oldest first, each
  // once, however far back that reaches (for a conversation the store does not hold); `done` gets
  // none when the archive cannot be read, the newer part when it fails on the way.
  bool QueryArchiveHistory(std::uint8_t kind, std::uint32_t id, unsigned int limit,
                           std::function<void(const std::vector<im_message>&)> done);
  // What came after the stores' last message: events 57, 58, 59, 60.
  bool AddFriendChatOffMsg();
  bool AddGroupChatOffMsg();
  bool AddTmpGroupChatOffMsg();
  bool AddFactionChatOffMsg();
  // Tells the friend the messages were seen and marks them read.
  bool MarkFriendMsgAsRead(std::uint32_t uid);
  bool MarkMsgAsRead(int kind, std::uint32_t id);

  // Files. Upload: 75 {"calltype", "strUrl"}, param1 0 on success. Download: http and https into
  // `path` (inside the application's folders), 78 with "callProgress" in userdata, then 77.
  bool UploadImg(const std::u16string& path, std::uint8_t kind, std::uint32_t ownerId, unsigned int calltype,
                 const ProtoValue& userdata);
  bool DownloadFile(const std::u16string& url, const std::u16string& path, std::uint64_t size,
                    unsigned int calltype, const ProtoValue& userdata);
  // As DownloadFile, for addresses that strangers write (pictures in messages): only from the file
  // service UploadImg puts files on, so nobody else learns when and from where the user reads.
  // When that service is not known yet one upload slot is asked for to learn it; an address
  // elsewhere then reports 77 with param1 1. False at once for an address known to be elsewhere.
  bool DownloadFromFileService(const std::u16string& url, const std::u16string& path, std::uint64_t size,
                               unsigned int calltype, const ProtoValue& userdata);

  // Recommendations and group search.
  bool GetGameFriend(const ProtoValue& request);     // {"ui32UpdateTime"}: 97 each
  bool GameFriendIgnore(const ProtoValue& request);  // {"ui32Uid"}: 98
  bool FriendRecommend(const ProtoValue& request);   // {"ui16Page", "ui8NumPerPage"}: 18
  bool GroupRecommend(const ProtoValue& request);    // {"ui16Page", "ui8NumPerPage"}: 38
  bool SearchGroup(const ProtoValue& request);       // {"strSearch", "ui8GrpType", "ui16Page", "ui8NumPerPage"}: 37
  // {"ui32TargetId", "ui8TargetType", "ui8Type", "strInfo", "strUrl"}; false when the server has no
  // abuse address.
  bool Report(const ProtoValue& request);

  // Web services this server does not offer: each answers its event with "ui8Result" 1.
  bool WebLogin(const ProtoValue& request);
  bool LoginFeedBack(const ProtoValue& request);
  bool EmailAutoLogin(const ProtoValue& request);
  bool GameLogin(const ProtoValue& request);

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
    // How long DoUnInit reads the closing stream for the server's end of it (what the server sent
    // before that is stored); a server that never answers holds the quit no longer.
    int quitWaitMs = 1500;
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
  // The stores (the process-wide ones for the default session).
  CMessageDB& MessageDB();
  CContactDB& ContactDB();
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
