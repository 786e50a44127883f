#pragma once
// The library's one tool object behind GetWin7Tool: hands out one volume
// control per endpoint type, and keeps the log settings of the utility object.
//
// The cache holds no reference: a control removes its own entry when its
// count reaches zero. At unload the controls still cached are detached and
// released once, so a host that still holds one never reaches the cache again.

#include <map>

#include "win7audio/Corvad.h"

class CVolCtrl;

class CWin7Obj final : public ICorvad {
 public:
  CWin7Obj();
  ~CWin7Obj();
  CWin7Obj(const CWin7Obj&) = delete;
  CWin7Obj& operator=(const CWin7Obj&) = delete;

  IVolCtrl* GetVolCtrl(int type) override;
  void SetLogLevel(int level) override;
  int GetLogLevel() override;
  void SetLogDir(const char* folder) override;
  const char* GetLogDir() override;

  // Called by a control whose count reached zero.
  void RemoveVolCtrl(CVolCtrl* control);

 private:
  std::map<int, CVolCtrl*> m_cache;  // type -> live control
};
