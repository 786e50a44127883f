#pragma once
// CKeyUidDB: the signed-in user's faction keys. Each faction the IM library
// learns (game, server, faction and the key text that its messages carry) gets
// a local id under which the IM data keeps the faction group; ids are never
// reused. One SQLite file per user, readable by the user only. Used on the
// user-interface thread; the lock only keeps a stray worker call safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/Singleton.h"

struct sqlite3;

struct tb_factionkey {
  std::uint32_t ui32GameId = 0;
  std::uint32_t ui32ServId = 0;
  std::uint32_t ui32FacId = 0;
  std::u16string strKey;
  std::uint32_t ui32LocalId = 0;
};

class CKeyUidDB : public CSingleton<CKeyUidDB> {
 public:
  // Opens (creating when missing) the store; closes one that was open. False
  // when it cannot be opened; nothing is open then.
  bool Load(const std::u16string& path);
  void Close();
  bool IsOpen();

  // The faction's record; with create, a record without a key is added when
  // there is none. Null when there is none or nothing is open.
  std::shared_ptr<tb_factionkey> GetDataByUidSet(std::uint32_t game, std::uint32_t server, std::uint32_t faction,
                                                 bool create);
  std::shared_ptr<tb_factionkey> GetDataByLocalId(std::uint32_t localId);
  // Null for an empty or unknown key.
  std::shared_ptr<tb_factionkey> GetDataByKey(const std::u16string& key);
  // Records the faction's key (the IM library calls it when it learns a
  // faction) and returns its local id, 0 on failure. A key that named another
  // faction moves to this one.
  std::uint32_t SetFactionKey(std::uint32_t game, std::uint32_t server, std::uint32_t faction,
                              const std::u16string& key);

 private:
  friend class CSingleton<CKeyUidDB>;
  CKeyUidDB() = default;
  ~CKeyUidDB();
  void CloseLocked();

  std::mutex m_lock;
  sqlite3* m_db = nullptr;  // guarded by m_lock
};

extern template class CSingleton<CKeyUidDB>;
