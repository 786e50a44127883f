// The Core Audio layer on its own, over the in-memory sound system: the parts
// the library does not exercise through its interface.

#include <vector>

#include <gtest/gtest.h>

#include "VolumeWatcher.h"
#include "coreaudio/MemoryBackend.h"

using namespace coreaudio;

// Installs a fresh in-memory sound system for each test and reaches its speakers through the COM
// interfaces. Tests act on m_device as a client would and on m_speakers as the outside world:
// other programs, played sound, injected formats.
class CoreAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_backend = std::make_shared<MemoryBackend>();
    // The backend must be installed before the default endpoint is looked up below. It holds a
    // render endpoint only, so a lookup for capture finds nothing.
    SetBackendForTesting(m_backend);
    m_speakers = m_backend->AddEndpoint(eRender, u"speakers");
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                               reinterpret_cast<void**>(&m_enumerator)),
              S_OK);
    ASSERT_EQ(m_enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &m_device), S_OK);
  }
  void TearDown() override {
    // The pointers may be null, since googletest runs TearDown even when an ASSERT ended SetUp
    // early. Interfaces go before CoUninitialize, and the backend is taken out last.
    if (m_device) m_device->Release();
    if (m_enumerator) m_enumerator->Release();
    CoUninitialize();
    SetBackendForTesting(nullptr);
  }

  // Hands out a new reference that the caller must release. It uses EXPECT because a fatal ASSERT
  // cannot be used in a function that returns a value.
  IAudioEndpointVolume* Volume() {
    IAudioEndpointVolume* volume = nullptr;
    EXPECT_EQ(m_device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&volume)),
              S_OK);
    return volume;
  }

  std::shared_ptr<MemoryBackend> m_backend;
  std::shared_ptr<MemoryEndpoint> m_speakers;
  IMMDeviceEnumerator* m_enumerator = nullptr;
  IMMDevice* m_device = nullptr;
};

TEST_F(CoreAudioTest, EnumeratorNeedsComAndKnowsOnlyItsClass) {
  void* out = nullptr;
  // An interface id in place of a class id serves as a class nobody registered.
  EXPECT_EQ(CoCreateInstance(IID_IAudioClient, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &out),
            REGDB_E_CLASSNOTREG);
  // COM is initialised per thread, so the fixture's CoInitialize does not cover this one.
  std::thread other([&] {
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &p),
              CO_E_NOTINITIALIZED);
  });
  other.join();
  IMMDevice* device = nullptr;
  EXPECT_EQ(m_enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device), E_NOTFOUND);
  EXPECT_EQ(device, nullptr);
}

TEST_F(CoreAudioTest, VolumeChangesAreNotifiedWithTheirContext) {
  IAudioEndpointVolume* volume = Volume();
  VolumeWatcher watcher;
  ASSERT_EQ(volume->RegisterControlChangeNotify(&watcher), S_OK);

  const GUID mine = {0x1234, 5, 6, {7, 8, 9, 10, 11, 12, 13, 14}};
  ASSERT_EQ(volume->SetMasterVolumeLevelScalar(0.2f, &mine), S_OK);
  // Waiting after each change fixes the order of the notifications, so the indices into seen below
  // are certain.
  ASSERT_TRUE(watcher.WaitFor(1));
  // This change also mutes, which makes the SetMute(FALSE) that follows a real change.
  m_speakers->SetVolumeExternally(0.6f, TRUE);  // another program
  ASSERT_TRUE(watcher.WaitFor(2));
  ASSERT_EQ(volume->SetMute(FALSE, nullptr), S_OK);
  ASSERT_TRUE(watcher.WaitFor(3));

  auto seen = watcher.SeenSoFar();
  EXPECT_EQ(seen[0].context, mine);
  EXPECT_FLOAT_EQ(seen[0].master, 0.2f);
  EXPECT_EQ(seen[0].channels, (std::vector<float>{0.2f, 0.2f}));
  // A change from outside carries no caller's context, so GUID_NULL tells it apart from the
  // client's own.
  EXPECT_EQ(seen[1].context, GUID_NULL);
  EXPECT_FLOAT_EQ(seen[1].master, 0.6f);
  EXPECT_EQ(seen[1].muted, TRUE);
  EXPECT_EQ(seen[2].muted, FALSE);

  ASSERT_EQ(volume->UnregisterControlChangeNotify(&watcher), S_OK);
  // The first call removed the registration, so a second finds none.
  EXPECT_EQ(volume->UnregisterControlChangeNotify(&watcher), E_NOTFOUND);
  // Once unregistered nothing more arrives: a second watcher sees the next
  // change, the first does not.
  VolumeWatcher later;
  ASSERT_EQ(volume->RegisterControlChangeNotify(&later), S_OK);
  m_speakers->SetVolumeExternally(0.1f, FALSE);
  ASSERT_TRUE(later.WaitFor(1));
  EXPECT_EQ(watcher.SeenSoFar().size(), 3u);
  volume->UnregisterControlChangeNotify(&later);
  volume->Release();
}

TEST_F(CoreAudioTest, ReleasingTheVolumeObjectStopsItsNotifications) {
  IAudioEndpointVolume* volume = Volume();
  VolumeWatcher watcher;
  volume->RegisterControlChangeNotify(&watcher);
  // The watcher is deliberately still registered here; releasing the object has to end its
  // notifications.
  volume->Release();
  IAudioEndpointVolume* other = Volume();
  // The witness shows when the change has been announced, so the test need not sleep before
  // checking that the first watcher saw nothing.
  VolumeWatcher witness;
  other->RegisterControlChangeNotify(&witness);
  m_speakers->SetVolumeExternally(0.3f, FALSE);
  ASSERT_TRUE(witness.WaitFor(1));
  EXPECT_TRUE(watcher.SeenSoFar().empty());
  other->UnregisterControlChangeNotify(&witness);
  other->Release();
}

TEST_F(CoreAudioTest, CaptureClientHandsOutPacketsInOrderAndReportsOverflow) {
  m_speakers->SetMixFormat(MemoryEndpoint::FloatFormat(1000, 1));
  IAudioClient* client = nullptr;
  ASSERT_EQ(m_device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)), S_OK);
  WAVEFORMATEX* mix = nullptr;
  ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
  // Start is refused until Initialize has succeeded. The two rejected Initialize calls below must
  // leave the client as it was, since the third one has to work.
  EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_INITIALIZED);
  WAVEFORMATEX wrong = *mix;
  wrong.nSamplesPerSec = 44100;
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, 100000, 0, &wrong, nullptr),
            AUDCLNT_E_UNSUPPORTED_FORMAT);
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_LOOPBACK, 100000, 0, mix, nullptr),
            AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED);
  // One second at 1000 Hz: a buffer of 1000 frames.
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, 10000000, 0, mix, nullptr),
            S_OK);
  // GetMixFormat allocated the format for the caller; it is freed only now because Initialize
  // still needed it.
  CoTaskMemFree(mix);
  UINT32 size = 0;
  ASSERT_EQ(client->GetBufferSize(&size), S_OK);
  EXPECT_EQ(size, 1000u);
  IAudioCaptureClient* capture = nullptr;
  ASSERT_EQ(client->GetService(IID_IAudioCaptureClient, reinterpret_cast<void**>(&capture)), S_OK);

  std::vector<float> packet(400, 0.5f);
  EXPECT_EQ(m_speakers->Play(packet.data(), 400), 0) << "not started: nothing recorded";
  ASSERT_EQ(client->Start(), S_OK);
  EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_STOPPED);
  // The packets hold 0.1, 0.2 and 0.3, so the first sample tells which one was handed out.
  for (int i = 0; i < 3; ++i) {
    packet.assign(400, 0.1f * float(i + 1));
    m_speakers->Play(packet.data(), 400);
  }
  // 1200 frames into a 1000-frame buffer: the first packet was dropped.
  UINT32 next = 0;
  ASSERT_EQ(capture->GetNextPacketSize(&next), S_OK);
  EXPECT_EQ(next, 400u);
  BYTE* data = nullptr;
  UINT32 frames = 0;
  DWORD flags = 0;
  UINT64 position = 0;
  ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, &position, nullptr), S_OK);
  EXPECT_EQ(flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY, AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY);
  // The dropped packet's 400 frames still count towards the position, whereas the packet played
  // before Start does not.
  EXPECT_EQ(position, 400u);
  EXPECT_FLOAT_EQ(reinterpret_cast<float*>(data)[0], 0.2f);
  // A packet must be released before the next one is fetched. The refused call must also leave
  // frames at 400, because ReleaseBuffer is given that variable below.
  EXPECT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_E_OUT_OF_ORDER);
  // A packet cannot be released in part: 3 of 400 frames is refused and the packet stays held, so
  // the full release still succeeds.
  EXPECT_EQ(capture->ReleaseBuffer(3), AUDCLNT_E_INVALID_SIZE);
  ASSERT_EQ(capture->ReleaseBuffer(frames), S_OK);
  ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
  // The discontinuity is reported only on the first packet after the gap.
  EXPECT_EQ(flags, 0u);
  EXPECT_FLOAT_EQ(reinterpret_cast<float*>(data)[0], 0.3f);
  ASSERT_EQ(capture->ReleaseBuffer(frames), S_OK);
  // An empty buffer is a success code, not an error, so callers have to look at the frame count or
  // the exact result.
  EXPECT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_S_BUFFER_EMPTY);
  EXPECT_EQ(frames, 0u);

  EXPECT_EQ(client->Stop(), S_OK);
  // Stopping a stopped client is harmless and is reported as S_FALSE.
  EXPECT_EQ(client->Stop(), S_FALSE);
  capture->Release();
  client->Release();
  EXPECT_EQ(m_speakers->StartedStreams(), 0);
}

TEST_F(CoreAudioTest, TopologyPartsAnswerOnlyTheirInterfaces) {
  // Builds a chain with a single subunit. The walk below goes from the endpoint's only connector
  // across to the adapter's connector, and from there along the outgoing parts to that subunit.
  m_speakers->SetTopology(ChainTopology({u"Volume"}, nullptr, u""));
  IDeviceTopology* topology = nullptr;
  ASSERT_EQ(m_device->Activate(IID_IDeviceTopology, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&topology)), S_OK);
  IConnector* endpoint = nullptr;
  ASSERT_EQ(topology->GetConnector(0, &endpoint), S_OK);
  IConnector* none = nullptr;
  EXPECT_EQ(topology->GetConnector(1, &none), E_INVALIDARG);
  IConnector* adapter = nullptr;
  ASSERT_EQ(endpoint->GetConnectedTo(&adapter), S_OK);
  IPart* part = nullptr;
  // Neighbouring parts are listed through IPart, so the connector is asked for that interface
  // first.
  ASSERT_EQ(adapter->QueryInterface(IID_IPart, reinterpret_cast<void**>(&part)), S_OK);
  IPartsList* parts = nullptr;
  ASSERT_EQ(part->EnumPartsOutgoing(&parts), S_OK);
  IPart* volume = nullptr;
  ASSERT_EQ(parts->GetPart(0, &volume), S_OK);
  LPWSTR name = nullptr;
  ASSERT_EQ(volume->GetName(&name), S_OK);
  EXPECT_EQ(std::u16string(name), u"Volume");
  CoTaskMemFree(name);
  void* out = nullptr;
  EXPECT_EQ(volume->QueryInterface(IID_IConnector, &out), E_NOINTERFACE) << "a subunit is no connector";
  // The part is merely named "Volume"; the name does not give it a level control.
  EXPECT_EQ(volume->Activate(CLSCTX_ALL, IID_IAudioVolumeLevel, &out), E_NOINTERFACE) << "it controls no level";
  // Each step of the walk handed out its own reference, and they are released in reverse order.
  // The failed GetConnector call yielded nothing to release.
  for (IUnknown* p : std::initializer_list<IUnknown*>{volume, parts, part, adapter, endpoint, topology}) p->Release();
}
