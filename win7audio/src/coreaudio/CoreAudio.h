#pragma once
// The Windows Core Audio calls the audio control library makes, for Linux:
// COM start-up and allocation, the device enumerator, endpoint volume with its
// change notifications, the device topology down to a part's volume level, and
// the shared-mode audio client with its capture service (loopback included).
//
// Only what the library calls is here. The objects are reference counted as in
// COM (AddRef/Release/QueryInterface); every call reports an HRESULT and never
// throws. The sound itself comes from a backend (AudioBackend.h): PulseAudio by
// default, or the scriptable in-memory one that tests install.
//
// Everything lives in namespace coreaudio so that it cannot clash with a COM
// layer another library of the process may carry.

#include <cstddef>

#include "platform/WinTypes.h"

namespace coreaudio {

using REFERENCE_TIME = LONGLONG;  // 100-ns units

// COM start-up: per thread, counted. CoCreateInstance needs it.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* p);

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_ALL = 0x17;

constexpr HRESULT HResult(unsigned v) { return static_cast<HRESULT>(v); }
inline constexpr HRESULT CO_E_NOTINITIALIZED = HResult(0x800401F0u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HResult(0x80040154u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = HResult(0x80040110u);
inline constexpr HRESULT E_NOTFOUND = HResult(0x80070490u);  // ERROR_NOT_FOUND as an HRESULT
inline constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = HResult(0x88890001u);
inline constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = HResult(0x88890002u);
inline constexpr HRESULT AUDCLNT_E_WRONG_ENDPOINT_TYPE = HResult(0x88890003u);
inline constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = HResult(0x88890004u);
inline constexpr HRESULT AUDCLNT_E_NOT_STOPPED = HResult(0x88890005u);
inline constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = HResult(0x88890007u);
inline constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = HResult(0x88890008u);
inline constexpr HRESULT AUDCLNT_E_INVALID_SIZE = HResult(0x88890009u);
inline constexpr HRESULT AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED = HResult(0x8889000Eu);
inline constexpr HRESULT AUDCLNT_E_SERVICE_NOT_RUNNING = HResult(0x88890010u);
inline constexpr HRESULT AUDCLNT_S_BUFFER_EMPTY = HResult(0x08890001u);

// Class and interface ids. The values are this layer's own.
extern const CLSID CLSID_MMDeviceEnumerator;
extern const IID IID_IUnknown;
extern const IID IID_IMMDeviceEnumerator;
extern const IID IID_IMMDevice;
extern const IID IID_IAudioEndpointVolume;
extern const IID IID_IAudioEndpointVolumeCallback;
extern const IID IID_IDeviceTopology;
extern const IID IID_IConnector;
extern const IID IID_IPart;
extern const IID IID_IPartsList;
extern const IID IID_IAudioVolumeLevel;
extern const IID IID_IAudioClient;
extern const IID IID_IAudioCaptureClient;
extern const GUID GUID_NULL;

// Sub-formats of WAVE_FORMAT_EXTENSIBLE, as wave files carry them.
extern const GUID KSDATAFORMAT_SUBTYPE_PCM;
extern const GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };

class IMMDevice : public IUnknown {
 public:
  // IID_IAudioEndpointVolume, IID_IDeviceTopology or IID_IAudioClient.
  virtual HRESULT Activate(REFIID iid, DWORD context, void* params, void** out) = 0;
  // A CoTaskMemAlloc'ed UTF-16 text.
  virtual HRESULT GetId(LPWSTR* id) = 0;

 protected:
  ~IMMDevice() = default;
};

class IMMDeviceEnumerator : public IUnknown {
 public:
  // E_NOTFOUND when the system has no such endpoint (or no sound server).
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** out) = 0;

 protected:
  ~IMMDeviceEnumerator() = default;
};

struct AUDIO_VOLUME_NOTIFICATION_DATA {
  GUID guidEventContext;  // the context given to the setter, GUID_NULL for other programs
  BOOL bMuted;
  float fMasterVolume;
  UINT nChannels;
  float afChannelVolumes[1];  // nChannels entries
};
using PAUDIO_VOLUME_NOTIFICATION_DATA = AUDIO_VOLUME_NOTIFICATION_DATA*;

// Called on a notification thread of the layer, never on the setter's thread.
class IAudioEndpointVolumeCallback : public IUnknown {
 public:
  virtual HRESULT OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) = 0;

 protected:
  ~IAudioEndpointVolumeCallback() = default;
};

class IAudioEndpointVolume : public IUnknown {
 public:
  // The callback is not referenced; it must stay alive until unregistered.
  // After UnregisterControlChangeNotify returns it is not called again.
  virtual HRESULT RegisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) = 0;
  virtual HRESULT UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) = 0;
  virtual HRESULT GetChannelCount(UINT* count) = 0;
  // 0.0 to 1.0; anything else is E_INVALIDARG.
  virtual HRESULT SetMasterVolumeLevelScalar(float level, const GUID* context) = 0;
  virtual HRESULT GetMasterVolumeLevelScalar(float* level) = 0;
  virtual HRESULT SetMute(BOOL mute, const GUID* context) = 0;
  virtual HRESULT GetMute(BOOL* mute) = 0;

 protected:
  ~IAudioEndpointVolume() = default;
};

enum PartType { Connector = 0, Subunit = 1 };
enum ConnectorType {
  Unknown_Connector = 0,
  Physical_Internal = 1,
  Physical_External = 2,
  Software_IO = 3,
  Software_Fixed = 4,
  Network = 5
};
enum DataFlow { In = 0, Out = 1 };

class IConnector;
class IPartsList;

class IPart : public IUnknown {
 public:
  virtual HRESULT GetName(LPWSTR* name) = 0;  // CoTaskMemAlloc'ed UTF-16
  virtual HRESULT GetPartType(PartType* type) = 0;
  virtual HRESULT EnumPartsOutgoing(IPartsList** parts) = 0;
  // IID_IAudioVolumeLevel on a part that controls a level.
  virtual HRESULT Activate(DWORD context, REFIID iid, void** out) = 0;

 protected:
  ~IPart() = default;
};

class IPartsList : public IUnknown {
 public:
  virtual HRESULT GetCount(UINT* count) = 0;
  virtual HRESULT GetPart(UINT index, IPart** part) = 0;

 protected:
  ~IPartsList() = default;
};

class IConnector : public IUnknown {
 public:
  virtual HRESULT GetType(ConnectorType* type) = 0;
  virtual HRESULT GetDataFlow(DataFlow* flow) = 0;
  virtual HRESULT IsConnected(BOOL* connected) = 0;
  virtual HRESULT GetConnectedTo(IConnector** other) = 0;

 protected:
  ~IConnector() = default;
};

class IDeviceTopology : public IUnknown {
 public:
  virtual HRESULT GetConnectorCount(UINT* count) = 0;
  virtual HRESULT GetConnector(UINT index, IConnector** connector) = 0;

 protected:
  ~IDeviceTopology() = default;
};

// A per-channel level in dB with a range and a stepping.
class IAudioVolumeLevel : public IUnknown {
 public:
  virtual HRESULT GetChannelCount(UINT* count) = 0;
  virtual HRESULT GetLevelRange(UINT channel, float* minDb, float* maxDb, float* stepDb) = 0;
  virtual HRESULT GetLevel(UINT channel, float* levelDb) = 0;
  virtual HRESULT SetLevel(UINT channel, float levelDb, const GUID* context) = 0;

 protected:
  ~IAudioVolumeLevel() = default;
};

#pragma pack(push, 1)
// The wave-file format header; packed as in wave files.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;  // bytes of extension that follow
};
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  union {
    WORD wValidBitsPerSample;
    WORD wSamplesPerBlock;
    WORD wReserved;
  } Samples;
  DWORD dwChannelMask;
  GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };
constexpr DWORD AUDCLNT_STREAMFLAGS_LOOPBACK = 0x20000;
constexpr DWORD AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY = 0x1;
constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 0x2;

class IAudioClient : public IUnknown {
 public:
  // Shared mode only, with the mix format. The loopback flag is for render
  // endpoints and records what they play.
  virtual HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME bufferDuration,
                             REFERENCE_TIME periodicity, const WAVEFORMATEX* format,
                             const GUID* sessionGuid) = 0;
  virtual HRESULT GetBufferSize(UINT32* frames) = 0;
  // A CoTaskMemAlloc'ed WAVEFORMATEXTENSIBLE.
  virtual HRESULT GetMixFormat(WAVEFORMATEX** format) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;  // S_FALSE when not running
  virtual HRESULT GetService(REFIID iid, void** out) = 0;

 protected:
  ~IAudioClient() = default;
};

// The capture service. Packets come in the order recorded; when the buffer
// overflows the oldest are dropped and the next packet carries
// AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY. May be used from any one thread.
class IAudioCaptureClient : public IUnknown {
 public:
  virtual HRESULT GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition,
                            UINT64* qpcPosition) = 0;
  virtual HRESULT ReleaseBuffer(UINT32 frames) = 0;
  virtual HRESULT GetNextPacketSize(UINT32* frames) = 0;

 protected:
  ~IAudioCaptureClient() = default;
};

}  // namespace coreaudio
