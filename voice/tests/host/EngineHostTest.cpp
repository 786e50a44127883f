/*
 * Checks the engine-wide side of SonvexHost: init counting, echo parameters, stored settings, and
 * the lookup of devices and codecs. A test calls a setter or an init, then reads the engine's
 * getter or Sonocore_GetStateForTesting, which shows what reached the low-level engine. SetUp
 * resets that state and selects the model wave devices before loading the library; it leaves Init
 * to the tests, some of which run without it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SonvexHost.h"
#include "sonocore/Sonocore.h"
#include "winmm/MMSystem.h"

namespace {

class EngineHost : public ::testing::Test {
 protected:
  void SetUp() override {
    Winmm_UseModelForTesting();
    Sonocore_ResetStateForTesting();
    host.Load();
    if (HasFatalFailure()) return;
  }
  SonvexHost host;
};

}  // namespace

TEST_F(EngineHost, CountsInitsAndStartsTheEngineOnce) {
  ASSERT_EQ(host.Init(-1), 0);
  ASSERT_EQ(host.Init(0), 0);
  ASSERT_EQ(host.Init(0), 0);
  EXPECT_EQ(Sonocore_GetStateForTesting().startCalls, 1);
  EXPECT_EQ(Sonocore_GetStateForTesting().aec, (std::vector<int>{500, 3, 2, 1, 1, 2}));
  // Init(-1) is not counted: two calls of Init(0) are balanced by two calls of Terminate, and only
  // the second stops the engine.
  host.Terminate();
  EXPECT_EQ(Sonocore_GetStateForTesting().stopCalls, 0);
  host.Terminate();
  EXPECT_EQ(Sonocore_GetStateForTesting().stopCalls, 1);
  // One Terminate too many leaves the count at 0 and does not stop the engine again.
  host.Terminate();
  EXPECT_EQ(host.InitCount(), 0);
  EXPECT_EQ(Sonocore_GetStateForTesting().stopCalls, 1);
}

TEST_F(EngineHost, FirstInitInModeOneSendsItsEchoParameters) {
  ASSERT_EQ(host.Init(-1), 0);
  ASSERT_EQ(host.Init(1), 0);
  EXPECT_EQ(Sonocore_GetStateForTesting().aec, (std::vector<int>{60, 1, 2, 1, 1, 2}));
  AUDIO_Engine& e = host.GetEngine();
  const int calls = Sonocore_GetStateForTesting().aecCalls;
  // In mode 1 the upper bound is 1, so 5 becomes the value already held. The next call turns -3
  // into 0, which is a change and is sent once.
  e.SetAECParam2(5);
  EXPECT_EQ(e.GetAECParam2(), 1);
  EXPECT_EQ(Sonocore_GetStateForTesting().aecCalls, calls);  // unchanged value: nothing sent
  e.SetAECParam2(-3);
  EXPECT_EQ(e.GetAECParam2(), 0);
  EXPECT_EQ(Sonocore_GetStateForTesting().aecCalls, calls + 1);
  host.Terminate();
  host.Init(0);  // a later mode only changes the bounding
  // After an init in mode 0 the upper bound is 6 instead of 1.
  e.SetAECParam2(9);
  EXPECT_EQ(e.GetAECParam2(), 6);
  e.SetAECParam2(-1);
  EXPECT_EQ(e.GetAECParam2(), 0);
  host.Terminate();
}

TEST_F(EngineHost, StoresAndBoundsItsSettings) {
  AUDIO_Engine& e = host.GetEngine();
  // Pairs a setter with its getter, the value passed in and the value expected back.
  struct Row {
    int (AUDIO_Engine::*set)(int);
    int (AUDIO_Engine::*get)();
    int in, out;
  } rows[] = {
      {&AUDIO_Engine::SetAECParam3, &AUDIO_Engine::GetAECParam3, 9, 6},
      {&AUDIO_Engine::SetAECParam3, &AUDIO_Engine::GetAECParam3, -4, 0},
      {&AUDIO_Engine::SetAECParam4, &AUDIO_Engine::GetAECParam4, 7, 1},
      {&AUDIO_Engine::SetAECParam5, &AUDIO_Engine::GetAECParam5, 0, 0},
      {&AUDIO_Engine::SetAECParam5, &AUDIO_Engine::GetAECParam5, 3, 1},
      {&AUDIO_Engine::SetRTPDTMFOff, &AUDIO_Engine::GetRTPDTMFOff, 2, 0},
      {&AUDIO_Engine::SetRTPDTMFOff, &AUDIO_Engine::GetRTPDTMFOff, 1, 1},
      {&AUDIO_Engine::SetRTPDTMFOff, &AUDIO_Engine::GetRTPDTMFOff, 0, 0},
      {&AUDIO_Engine::SetReservedFlag, &AUDIO_Engine::GetReservedFlag, 5, 1},
      {&AUDIO_Engine::SetReservedValue, &AUDIO_Engine::GetReservedValue, 77, 77},
      {&AUDIO_Engine::SetChanOptionA, &AUDIO_Engine::GetChanOptionA, 4, 1},
      {&AUDIO_Engine::SetChanOptionB, &AUDIO_Engine::GetChanOptionB, 1, 1},
      {&AUDIO_Engine::SetChanOptionB, &AUDIO_Engine::GetChanOptionB, 0, 0},
  };
  // The rows run in order on one engine, so a 0 after a 1 shows that the setting can be cleared
  // again. SetRTPDTMFOff takes only 1 as on and turns 2 into 0, while the other switches turn
  // larger values into 1.
  for (const Row& r : rows) {
    (e.*r.set)(r.in);
    EXPECT_EQ((e.*r.get)(), r.out) << r.in;
  }
  EXPECT_EQ(e.Reserved22(1), -1);
  EXPECT_EQ(e.Reserved25(), -1);
}

TEST_F(EngineHost, EnumeratesDevicesOnlyWhileTheWaveLibraryIsLoaded) {
  ASSERT_EQ(host.Init(-1), 0);
  ASSERT_EQ(host.Init(-1), 0);
  EXPECT_EQ(host.GetMicNumDevs(), 1);
  EXPECT_EQ(host.GetSpeakerNumDevs(), 1);
  char name[128];
  // The filler shows afterwards which bytes were written.
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(host.GetMicDevDesc(0, name), 0);
  EXPECT_STREQ(name, "Microphone (Test 0)");
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(host.GetMicDevDesc2(0, name, 100), 0);
  EXPECT_EQ(name[32], 'x');  // exactly the 32-byte field
  std::memset(name, 'x', sizeof name);
  // With room for 8, the name is cut to 8 characters and no terminating zero follows, so the ninth
  // byte keeps its filler and the comparison needs an explicit length.
  ASSERT_EQ(host.GetMicDevDesc2(0, name, 8), 0);
  EXPECT_EQ(std::string(name, 9), "Micropho" + std::string("x"));
  EXPECT_EQ(host.GetMicDevDesc(3, name), -1);
  // A single UnInit undoes both Init(-1) calls.
  host.UnInit(0);
  EXPECT_EQ(host.GetMicNumDevs(), 0);
  EXPECT_EQ(host.GetMicDevDesc(0, name), -1);
}

TEST_F(EngineHost, LooksUpTheCodecTable) {
  EXPECT_EQ(host.GetNumCodecs(), 11);
  AUDIO_CodecInst c;
  // One past the last entry, as indexes run from 0 to 10.
  EXPECT_EQ(host.GetCodecByIndex(11, &c), -1);
  EXPECT_EQ(host.GetCodecByIndex(-1, &c), -1);
  // Ids are not positions: 35 is found in a table of 11 entries, while 8 belongs to none.
  ASSERT_EQ(host.GetCodecByID(35, &c), 0);
  EXPECT_STREQ(c.name, "AAC");
  EXPECT_EQ(host.GetCodecByID(8, &c), -1);
}

TEST_F(EngineHost, DeviceSelectionPassesNamesAndFallsBackWithoutSound) {
  Sonocore_SetDevicesForTesting({"mic A", "mic B"}, {"spk A", "spk B", "spk C"});
  ASSERT_EQ(host.Init(-1), 0);
  AUDIO_Engine& e = host.GetEngine();
  e.SetSpeakerDevice(-1);
  e.SetMicDevice(-1);
  // Three wave devices of each kind, while the low-level engine knows two microphones and three
  // speakers.
  Winmm_SetDevicesForTesting(3, 3);
  e.SetSpeakerDevice(2);
  EXPECT_EQ(Sonocore_GetStateForTesting().playDevice, "spk C");
  e.SetMicDevice(5);  // beyond the low-level device count: no name
  EXPECT_EQ(Sonocore_GetStateForTesting().recordDevice, "");
  // The number of calls is compared, since the device name would look the same after a repeated
  // selection.
  const int calls = Sonocore_GetStateForTesting().setSoundDeviceCalls;
  e.SetSpeakerDevice(2);  // same index while a sound device exists: nothing
  EXPECT_EQ(Sonocore_GetStateForTesting().setSoundDeviceCalls, calls);
  Sonocore_SetNoSoundDevForTesting(1);
  e.SetSpeakerDevice(2);  // no sound device: re-selecting switches to -1
  EXPECT_EQ(Sonocore_GetStateForTesting().playDevice, "");
  e.SetSpeakerDevice(-1);  // and re-selecting -1 switches to 0
  EXPECT_EQ(Sonocore_GetStateForTesting().playDevice, "spk A");
  Sonocore_SetNoSoundDevForTesting(0);
  Sonocore_SetDevicesForTesting({"Silent microphone"}, {"Silent speaker"});
  e.SetMicDevice(-1);
  e.SetSpeakerDevice(-1);
  Winmm_UseModelForTesting();
}
