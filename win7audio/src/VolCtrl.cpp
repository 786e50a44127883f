/*
 * Controls volume, mute and microphone boost of the default playback or recording endpoint through
 * Core Audio interfaces. Create picks the endpoint and fills the device, volume and, for
 * recording, boost pointers that the other methods work on; until it succeeds, the volume and mute
 * methods return 0. Boost is counted in steps, which are converted to and from the decibels the
 * boost part reports. CreateBGRecorder passes the same device to a new recorder.
 */
#include "VolCtrl.h"

#include <cmath>

#include "BGRecorder.h"
#include "ImToolObj.h"
#include "ReleaseRefObj.h"
#include "Win7Obj.h"

using namespace coreaudio;

namespace {
// "Microphone boost", as Chinese systems name the part.
const std::u16string kBoostName = u"\u9EA6\u514B\u98CE\u52A0\u5F3A";

// Clears the pointer, so a second call does nothing; Reset and the destructor can both run over
// the same members.
template <class T>
void SafeRelease(T*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}
}  // namespace

CVolCtrl::CVolCtrl() {
  // A thread whose COM is already started the other way would refuse; only a
  // start that succeeded is ended again.
  m_comStarted = SUCCEEDED(CoInitialize(nullptr));
}

CVolCtrl::~CVolCtrl() {
  if (m_owner) m_owner->RemoveVolCtrl(this);
  SafeRelease(m_pBoostLevel);
  SafeRelease(m_pEndpointVolume);
  SafeRelease(m_pDevice);
  // Comes last, because the interfaces above must be released while COM is still running.
  if (m_comStarted) CoUninitialize();
}

// Create starts here, so one object can be created again for another endpoint. It also forgets
// m_owner, so an owner set before Create is lost.
void CVolCtrl::Reset() {
  if (m_owner) m_owner->RemoveVolCtrl(this);
  SafeRelease(m_pBoostLevel);
  SafeRelease(m_pEndpointVolume);
  SafeRelease(m_pDevice);
  m_owner = nullptr;
  m_type = 0;
}

int CVolCtrl::Create(int type) {
  Reset();
  IMMDeviceEnumerator* pEnumerator = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                                reinterpret_cast<void**>(&pEnumerator));
  FAIL_IF(FAILED(hr)) { return 0; }

  int result = 0;
  EDataFlow flow = eRender;
  if (type == 1) {
    flow = eRender;
  } else if (type == 2) {
    flow = eCapture;
  } else {
    LOG_ERR("unknown type = %d", type);
    SafeRelease(pEnumerator);
    return 0;
  }

  do {
    hr = pEnumerator->GetDefaultAudioEndpoint(flow, eConsole, &m_pDevice);
    FAIL_IF(FAILED(hr)) { break; }
    hr = m_pDevice->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr,
                             reinterpret_cast<void**>(&m_pEndpointVolume));
    // A failure here leaves m_pDevice set while m_type stays 0. IsCreate wants both pointers, and
    // the next Reset or the destructor releases the device.
    FAIL_IF(FAILED(hr)) { break; }
    m_type = type;
    if (type == 2) {
      IAudioVolumeLevel* boost = nullptr;
      // The boost is optional: without one Create still succeeds, and the boost methods return 0.
      if (SUCCEEDED(FindBoostPart(&boost)) && boost) m_pBoostLevel = boost;
    }
    result = 1;
  } while (false);

  SafeRelease(pEnumerator);
  return result;
}

bool CVolCtrl::IsCreate() const { return m_pDevice && m_pEndpointVolume; }

int CVolCtrl::GetType() { return m_type; }

float CVolCtrl::GetVolume() {
  FAIL_IF(IsCreate() == FALSE) { return 0.0f; }
  float level = 0.0f;
  HRESULT hr = m_pEndpointVolume->GetMasterVolumeLevelScalar(&level);
  // A failure also reads as 0.0, so the result alone does not tell it from a volume of zero.
  FAIL_IF(FAILED(hr)) { return 0.0f; }
  return level;
}

int CVolCtrl::SetVolume(float level) {
  FAIL_IF(IsCreate() == FALSE) { return 0; }
  HRESULT hr = m_pEndpointVolume->SetMasterVolumeLevelScalar(level, nullptr);
  FAIL_IF(FAILED(hr)) { return 0; }
  return 1;
}

int CVolCtrl::GetMute() {
  FAIL_IF(IsCreate() == FALSE) { return 0; }
  BOOL mute = FALSE;
  HRESULT hr = m_pEndpointVolume->GetMute(&mute);
  FAIL_IF(FAILED(hr)) { return 0; }
  return mute;
}

int CVolCtrl::SetMute(int mute) {
  FAIL_IF(IsCreate() == FALSE) { return 0; }
  HRESULT hr = m_pEndpointVolume->SetMute(mute, nullptr);
  FAIL_IF(FAILED(hr)) { return 0; }
  return 1;
}

// Callers check m_pBoostLevel first, since it is used here unchecked. Only channel 0 is asked for
// its range, and the boost methods set and read that channel alone.
bool CVolCtrl::BoostRange(float* minDb, float* maxDb, float* stepDb) {
  UINT channels = 0;
  HRESULT hr = m_pBoostLevel->GetChannelCount(&channels);
  if (hr != S_OK || channels == 0) {
    LOG_ERR("0x%x %d", static_cast<unsigned>(hr), static_cast<int>(channels));
    return false;
  }
  hr = m_pBoostLevel->GetLevelRange(0, minDb, maxDb, stepDb);
  if (hr != S_OK) {
    LOG_ERR("value = %x", static_cast<unsigned>(hr));
    return false;
  }
  return true;
}

int CVolCtrl::SetMicBoostVolume(float steps) {
  if (!m_pBoostLevel) return 0;
  LOG_IM("SetMicBoostVolume %f", steps);
  float minDb = 0, maxDb = 0, step = 0;
  if (!BoostRange(&minDb, &maxDb, &step)) return 0;
  LOG_IM("GetLevelRange %f , %f , %f", minDb, maxDb, step);
  FAIL_IF(step <= 0) { return 0; }
  float count = (maxDb - minDb) / step;
  if (count < 0) return 0;
  if (steps < 0) steps = 0;
  if (steps > count) steps = count;
  // Rounds to whole decibels, then clamps, as rounding can leave the range. With 0 to 30 dB in
  // steps of 10, steps = 2 gives floor(20.5) = 20. With 0 to 22.5 dB in steps of 7.5, steps = 3
  // gives floor(23.0) = 23, cut back to 22.5.
  float level = std::floor(minDb + step * steps + 0.5f);
  if (level < minDb) level = minDb;
  if (level > maxDb) level = maxDb;
  LOG_IM("SetMicBoostVolume fixValue = %f", level);
  HRESULT hr = m_pBoostLevel->SetLevel(0, level, nullptr);
  if (hr != S_OK) {
    LOG_ERR("value = %x", static_cast<unsigned>(hr));
    return 0;
  }
  float readBack = 0;
  if (SUCCEEDED(m_pBoostLevel->GetLevel(0, &readBack))) LOG_IM("SetMicBoostVolume ok curValue = %f", readBack);
  return 1;
}

float CVolCtrl::GetMicBoostVolume() {
  if (!m_pBoostLevel) return 0.0f;
  float minDb = 0, maxDb = 0, step = 0;
  if (!BoostRange(&minDb, &maxDb, &step) || step <= 0 || (maxDb - minDb) / step < 0) return 0.0f;
  float level = 0;
  if (m_pBoostLevel->GetLevel(0, &level) != S_OK) return 0.0f;
  if (level < minDb) level = minDb;
  if (level > maxDb) level = maxDb;
  // The half decibel makes up for the rounding in SetMicBoostVolume: with steps of 10 from 0, a
  // level of 19.6 becomes 20.1 / 10 and still reads as 2.
  return std::floor((level - minDb + 0.5f) / step);
}

float CVolCtrl::GetMicBoostStepCount() {
  if (!m_pBoostLevel) return 0.0f;
  float minDb = 0, maxDb = 0, step = 0;
  if (!BoostRange(&minDb, &maxDb, &step) || step <= 0) return 0.0f;
  // This is the highest step, not the number of settings: 0 to 30 dB by 10 gives 3, for the
  // settings 0 to 3.
  float count = (maxDb - minDb) / step;
  return count < 0 ? 0.0f : count;
}

IBGRecorder* CVolCtrl::CreateBGRecorder() {
  auto* p = new CReleaseRefObj<CBGRecorder>();
  FAIL_IF(!p->Create( m_pDevice )) {
    // The count starts at 1, so this Release deletes the recorder; on success that one reference
    // passes to the caller.
    p->Release();
    return nullptr;
  }
  return p;
}

// Walks the capture device's topology from the endpoint toward the hardware
// for the first part named as the boost, following the first outgoing part.
HRESULT CVolCtrl::FindBoostPart(IAudioVolumeLevel** out) {
  FAIL_IF(m_pDevice == NULL) { return E_POINTER; }

  IDeviceTopology* pDeviceTopology = nullptr;
  HRESULT hr = m_pDevice->Activate(IID_IDeviceTopology, CLSCTX_ALL, nullptr,
                                   reinterpret_cast<void**>(&pDeviceTopology));
  FAIL_IF(FAILED(hr) || pDeviceTopology == NULL) {
    LOG_ERR("value = %x", static_cast<unsigned>(hr));
    SafeRelease(pDeviceTopology);
    return E_FAIL;
  }
  IConnector* pConnFrom = nullptr;
  hr = pDeviceTopology->GetConnector(0, &pConnFrom);
  SafeRelease(pDeviceTopology);
  FAIL_IF(FAILED(hr) || pConnFrom == NULL) {
    LOG_ERR("value = %x", static_cast<unsigned>(hr));
    SafeRelease(pConnFrom);
    return E_FAIL;
  }

  DataFlow flow = In;
  hr = pConnFrom->GetDataFlow(&flow);
  FAIL_IF(FAILED(hr)) {
    LOG_ERR("value = %x", static_cast<unsigned>(hr));
    SafeRelease(pConnFrom);
    return hr;
  }
  // A capture endpoint sends data out of its connector, so any other direction means the wrong
  // kind of device.
  if (flow != Out) {
    SafeRelease(pConnFrom);
    return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
  }

  // Each round crosses one connection into the next topology and starts with pConnFrom owned and
  // not null.
  for (;;) {
    BOOL connected = FALSE;
    hr = pConnFrom->IsConnected(&connected);
    FAIL_IF(FAILED(hr)) {
      LOG_ERR("value = %x", static_cast<unsigned>(hr));
      SafeRelease(pConnFrom);
      return hr;
    }
    if (!connected) {
      // The path ends at the hardware without a boost part.
      ConnectorType type = Unknown_Connector;
      hr = pConnFrom->GetType(&type);
      SafeRelease(pConnFrom);
      FAIL_IF(FAILED(hr)) {
        LOG_ERR("value = %x", static_cast<unsigned>(hr));
        return hr;
      }
      return E_FAIL;
    }

    IConnector* pTo = nullptr;
    hr = pConnFrom->GetConnectedTo(&pTo);
    // Released before the result is checked, so no exit below has to do it; the null it leaves is
    // filled again at the end of the inner loop.
    SafeRelease(pConnFrom);
    FAIL_IF(FAILED(hr) || pTo == NULL) {
      LOG_ERR("value = %x", static_cast<unsigned>(hr));
      SafeRelease(pTo);
      return E_FAIL;
    }
    IPart* pPartPrev = nullptr;
    hr = pTo->QueryInterface(IID_IPart, reinterpret_cast<void**>(&pPartPrev));
    SafeRelease(pTo);
    FAIL_IF(FAILED(hr) || pPartPrev == NULL) {
      LOG_ERR("value = %x", static_cast<unsigned>(hr));
      SafeRelease(pPartPrev);
      return E_FAIL;
    }

    // Steps from part to part inside one topology, with pPartPrev holding the reference to the
    // current one. It ends at the boost, at a connector, or with an error when no part follows.
    for (;;) {
      IPartsList* pParts = nullptr;
      hr = pPartPrev->EnumPartsOutgoing(&pParts);
      FAIL_IF(FAILED(hr) || pParts == NULL) {
        LOG_ERR("value = %x", static_cast<unsigned>(hr));
        SafeRelease(pParts);
        SafeRelease(pPartPrev);
        return E_FAIL;
      }
      IPart* pPartNext = nullptr;
      hr = pParts->GetPart(0, &pPartNext);
      SafeRelease(pParts);
      SafeRelease(pPartPrev);
      FAIL_IF(FAILED(hr) || pPartNext == NULL) {
        LOG_ERR("value = %x", static_cast<unsigned>(hr));
        SafeRelease(pPartNext);
        return E_FAIL;
      }

      LPWSTR name = nullptr;
      if (SUCCEEDED(pPartNext->GetName(&name)) && name) {
        bool isBoost = kBoostName == name;
        CoTaskMemFree(name);
        if (isBoost) {
          hr = pPartNext->Activate(CLSCTX_ALL, IID_IAudioVolumeLevel, reinterpret_cast<void**>(out));
          SafeRelease(pPartNext);
          return hr;
        }
      }

      PartType partType = Subunit;
      hr = pPartNext->GetPartType(&partType);
      FAIL_IF(FAILED(hr)) {
        LOG_ERR("value = %x", static_cast<unsigned>(hr));
        SafeRelease(pPartNext);
        return hr;
      }
      // A subunit keeps the walk in this topology, and its reference moves to pPartPrev, so it is
      // not released here. Otherwise the part is a connector leading onward.
      if (partType == Subunit) {
        pPartPrev = pPartNext;
        continue;
      }
      hr = pPartNext->QueryInterface(IID_IConnector, reinterpret_cast<void**>(&pConnFrom));
      SafeRelease(pPartNext);
      FAIL_IF(FAILED(hr) || pConnFrom == NULL) {
        LOG_ERR("value = %x", static_cast<unsigned>(hr));
        SafeRelease(pConnFrom);
        return E_FAIL;
      }
      break;  // on to the next topology
    }
  }
}
