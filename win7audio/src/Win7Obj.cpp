/*
 * Hands out shared volume controls cached by type and forwards the log settings to ImTool():
 * GetVolCtrl makes a control or adds a reference to the cached one, and RemoveVolCtrl takes it out
 * of the map again.
 */
#include "Win7Obj.h"

#include <vector>

#include "ImToolObj.h"
#include "ReleaseRefObj.h"
#include "VolCtrl.h"

extern "C" __attribute__((visibility("default"))) ICorvad* GetWin7Tool() {
  static CWin7Obj tool;
  return &tool;
}

// The utility object is made first so that it outlives this one at unload.
CWin7Obj::CWin7Obj() { ImTool(); }

CWin7Obj::~CWin7Obj() {
  std::vector<CVolCtrl*> controls;
  for (auto& entry : m_cache) controls.push_back(entry.second);
  m_cache.clear();
  for (CVolCtrl* control : controls) {
    control->SetOwner(nullptr);
    control->Release();
  }
}

IVolCtrl* CWin7Obj::GetVolCtrl(int type) {
  auto it = m_cache.find(type);
  if (it != m_cache.end()) {
    it->second->AddRef();
    return it->second;
  }
  auto* pvc = new CReleaseRefObj<CVolCtrl>();
  // A control whose Create fails is released before it can enter the map, so a later call for the
  // same type starts again from scratch.
  FAIL_IF(!pvc->Create( type )) {
    pvc->Release();
    return nullptr;
  }
  pvc->SetOwner(this);
  m_cache[pvc->GetType()] = pvc;
  return pvc;
}

void CWin7Obj::RemoveVolCtrl(CVolCtrl* control) {
  for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
    if (it->second == control) {
      m_cache.erase(it);
      return;
    }
  }
}

void CWin7Obj::SetLogLevel(int level) { ImTool().m_logLevel = level; }

int CWin7Obj::GetLogLevel() { return ImTool().m_logLevel; }

void CWin7Obj::SetLogDir(const char* folder) { ImTool().m_logDir.Assign(0, folder); }

const char* CWin7Obj::GetLogDir() { return ImTool().m_logDir.GetPtr(); }
