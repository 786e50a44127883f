/*
 * Drives the microphone and speaker controls against a model mixer and checks both directions:
 * what a control sets lands in the model's raw values, and what a test writes there reaches the
 * watchers. The fixture puts polling under manual control and runs AUDIO_Init(-1); a test that
 * needs open mixers calls Start itself, so it can attach watchers or change the model first. Raw
 * values run from 0 to 65535 and the controls' volumes up to 100. The last test goes back to real
 * poll threads and therefore waits on a condition variable.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "voice/Audio.h"
#include "winmm/MMSystem.h"

extern "C" void Sonvex_SetManualPollForTesting(int manual);
extern "C" void Sonvex_PollForTesting();
extern "C" int Sonvex_InitCountForTesting();
extern "C" int Sonvex_PollingControlsForTesting();

namespace {

// The vectors need no lock, because with manual polling the callbacks arrive during the test's own
// calls.
struct MicWatcher : AUDIO_MicCtrl {
  std::vector<int> volumes, boosts, inputs;
  void OnMicVolumeChanged(int v) override { volumes.push_back(v); }
  void OnMicBoostChanged(int v) override { boosts.push_back(v); }
  void OnMicInputChanged(MIC_INPUT v) override { inputs.push_back(v); }
};

struct SpeakerWatcher : AUDIO_SpeakerCtrl {
  std::vector<int> volumes, mutes;
  void OnSpeakerVolumeChanged(int v) override { volumes.push_back(v); }
  void OnSpeakerMuteChanged(int v) override { mutes.push_back(v); }
};

constexpr UINT kMicMixer = 0;
constexpr UINT kSpeakerMixer = 1;

DWORD Control(UINT mixer, DWORD line, DWORD type) { return Winmm_FindControlForTesting(mixer, line, type); }

class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    Sonvex_SetManualPollForTesting(1);
    Winmm_UseModelForTesting();
    ASSERT_EQ(AUDIO_Init(-1), 0);
  }
  // A failed ASSERT returns from Start only; the test body that called it carries on.
  void Start() { ASSERT_EQ(AUDIO_Init(0), 0); }
  void TearDown() override {
    mic.Detach();
    speaker.Detach();
    while (Sonvex_InitCountForTesting() > 0) AUDIO_Terminate();
    Sonvex_SetManualPollForTesting(0);
  }
  MicWatcher mic;
  SpeakerWatcher speaker;
};

}  // namespace

TEST_F(Controls, WithoutAMixerEveryQueryFails) {
  // Failure is -1, which cannot be mistaken for a volume or a switched-off boost.
  EXPECT_EQ(mic.GetMicVolume(), -1);
  EXPECT_EQ(mic.GetMicBoost(), -1);
  EXPECT_EQ(mic.SetMicInputType(AUDIO_MicCtrl::MIC_INPUT_LINE), -1);
  EXPECT_EQ(speaker.GetSpeakerVolume(), -1);
  mic.Attach();
  // Attaching alone opens no mixer, so the poll has nothing to read and passes nothing on.
  Sonvex_PollForTesting();
  EXPECT_TRUE(mic.volumes.empty());
}

TEST_F(Controls, MicrophoneVolumeIsClampedAndPolled) {
  mic.Attach();
  mic.Attach();  // once only
  Start();
  // Drops whatever the open passed on, so that the next check sees only the result of
  // SetMicVolume.
  mic.volumes.clear();
  // 150 is cut to 100, the full raw value 65535. The watcher hears of it from the call itself,
  // without a poll.
  ASSERT_EQ(mic.SetMicVolume(150), 0);
  EXPECT_EQ(mic.volumes, (std::vector<int>{100}));  // what is passed on is what the mixer holds
  EXPECT_EQ(Winmm_GetValueForTesting(Control(kMicMixer, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_VOLUME), 0),
            65535u);
  Sonvex_PollForTesting();
  EXPECT_EQ(mic.volumes.size(), 1u);  // unchanged: nothing new
  // Changed in the system mixer: zero reads as 1 and reaches the control at the next poll.
  Winmm_SetValueForTesting(Control(kMicMixer, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_VOLUME), 0, 0);
  Sonvex_PollForTesting();
  EXPECT_EQ(mic.volumes.back(), 1);
  mic.Detach();
  mic.Detach();  // not attached: nothing
}

TEST_F(Controls, MicrophoneBoostAndInputFollowTheMixer) {
  Start();
  const DWORD boost = Control(kMicMixer, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_ONOFF);
  // The control is an on/off switch, so 5 is stored as 1.
  ASSERT_EQ(mic.SetMicBoost(5), 0);
  EXPECT_EQ(Winmm_GetValueForTesting(boost, 0), 1u);
  EXPECT_EQ(mic.GetMicBoost(), 1);
  // The engine's setter and the control's getter work on the same mixer switch.
  AUDIO_GetEngine().SetMicBoost(0);
  EXPECT_EQ(mic.GetMicBoost(), 0);
  const DWORD mux = Control(kMicMixer, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MUX);
  ASSERT_EQ(mic.SetMicInputType(AUDIO_MicCtrl::MIC_INPUT_WAVEOUT), 0);
  // The selector holds one value per input, and choosing one clears the others: item 2 becomes 1
  // while item 0 is 0.
  EXPECT_EQ(Winmm_GetValueForTesting(mux, 2), 1u);
  EXPECT_EQ(Winmm_GetValueForTesting(mux, 0), 0u);
  EXPECT_EQ(mic.GetMicInputType(), AUDIO_MicCtrl::MIC_INPUT_WAVEOUT);
  // Now no item is selected. That reads as MIC_INPUT_OTHER, while -1 is kept for a mixer that has
  // no selector.
  Winmm_SetValueForTesting(mux, 2, 0);
  EXPECT_EQ(mic.GetMicInputType(), AUDIO_MicCtrl::MIC_INPUT_OTHER);
}

TEST_F(Controls, MixerWithoutSelectorStillControlsVolume) {
  // Both controls are removed before Start, so the open already finds a mixer without them.
  Winmm_RemoveControlForTesting(Control(kMicMixer, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MUX));
  Winmm_RemoveControlForTesting(Control(kMicMixer, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_VOLUME));
  Start();
  EXPECT_EQ(mic.SetMicInputType(AUDIO_MicCtrl::MIC_INPUT_LINE), -1);
  EXPECT_EQ(mic.GetMicInputType(), static_cast<AUDIO_MicCtrl::MIC_INPUT>(-1));
  ASSERT_EQ(mic.SetMicVolume(40), 0);
  // With no volume on the recording line, the microphone line's own volume is used: 40 percent of
  // 65535 is 26214.
  const DWORD micVolume = Control(kMicMixer, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_VOLUME);
  EXPECT_EQ(Winmm_GetValueForTesting(micVolume, 0), 26214u);
  EXPECT_EQ(mic.GetMicVolume(), 40);
}

TEST_F(Controls, SpeakerVolumeMuteAndPoll) {
  speaker.Attach();
  Start();
  EXPECT_EQ(speaker.GetSpeakerVolume(), 60);  // 39321 of 65535
  ASSERT_EQ(speaker.SetSpeakerVolume(150), 0);
  EXPECT_EQ(speaker.volumes.back(), 100);
  // Setting the speaker volume writes the wave-out volume as well, so both have to be looked at.
  const DWORD wave = Control(kSpeakerMixer, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_VOLUME);
  EXPECT_EQ(Winmm_GetValueForTesting(wave, 0), 65535u);
  // Counted after the open, so that notices from opening do not disturb the comparison.
  const size_t notices = speaker.mutes.size();
  ASSERT_EQ(speaker.SetSpeakerMute(1), 0);
  EXPECT_EQ(speaker.GetSpeakerMute(), 1);
  EXPECT_EQ(speaker.mutes.size(), notices);  // mute changes are not passed on
  const DWORD volume = Control(kSpeakerMixer, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME);
  // Both volumes are set to zero, so that neither could supply another value to the poll.
  Winmm_SetValueForTesting(volume, 0, 0);
  Winmm_SetValueForTesting(wave, 0, 0);
  const size_t before = speaker.volumes.size();
  Sonvex_PollForTesting();
  EXPECT_EQ(speaker.volumes.size(), before);  // zero is never passed on by the poll
  // 13107 is a fifth of 65535, so it reads as 20.
  Winmm_SetValueForTesting(volume, 0, 13107);
  Sonvex_PollForTesting();
  EXPECT_EQ(speaker.volumes.back(), 20);
  EXPECT_EQ(Winmm_GetValueForTesting(wave, 0), 13107u);  // reading copies into the wave-out volume
}

TEST_F(Controls, SpeakerOpenLeavesAMixerAtZeroUntouched) {
  // The zeros must be in place before Start, because it is the open that meets them.
  Winmm_SetValueForTesting(Control(kSpeakerMixer, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME), 0, 0);
  Winmm_SetValueForTesting(Control(kSpeakerMixer, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_VOLUME), 0, 0);
  speaker.Attach();
  Start();
  // The open keeps 60 for itself and writes nothing.
  EXPECT_EQ(Winmm_GetValueForTesting(Control(kSpeakerMixer, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME), 0), 0u);
}

TEST_F(Controls, PollsRunOnlyWhileAChannelIsOpen) {
  Start();
  EXPECT_EQ(Sonvex_PollingControlsForTesting(), 0);
  AUDIO_Engine& engine = AUDIO_GetEngine();
  AUDIO_PlayChan* play = nullptr;
  AUDIO_CapChan* cap = nullptr;
  ASSERT_EQ(engine.CreatePlayChan(&play), 0);
  ASSERT_EQ(engine.CreateCapChan(&cap), 0);
  AUDIO_CodecInst aac{};
  ASSERT_EQ(AUDIO_GetCodecByID(35, &aac), 0);  // AAC, coded here
  ASSERT_EQ(play->Open(nullptr, nullptr), 0);
  EXPECT_EQ(Sonvex_PollingControlsForTesting(), 2);  // the microphone's and the speaker's
  ASSERT_EQ(cap->Open(&aac), 0);
  // A channel of either kind keeps both polls running, so closing the play channel first must
  // change nothing.
  play->Close();
  EXPECT_EQ(Sonvex_PollingControlsForTesting(), 2);  // the capture channel is still open
  cap->Close();
  EXPECT_EQ(Sonvex_PollingControlsForTesting(), 0);
  delete play;
  delete cap;
}

namespace {
// Volume changes that the poll thread passes on.
struct WaitingMicWatcher : AUDIO_MicCtrl {
  // Guards last, which the poll thread writes while the test thread waits.
  std::mutex lock;
  std::condition_variable changed;
  int last = 0;
  void OnMicVolumeChanged(int v) override {
    std::lock_guard<std::mutex> g(lock);
    last = v;
    changed.notify_all();
  }
  // Compares only the latest value: one that is overwritten before the waiter wakes is missed.
  // After 20 seconds without a match it returns false instead of hanging.
  bool WaitFor(int v) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::seconds(20), [&] { return last == v; });
  }
};
}  // namespace

TEST_F(Controls, AChangeMadeWhileNoCallWasOpenArrivesByThePollOnceOneOpens) {
  // Undoes the fixture's manual mode before Start, so that the engine opens with its own threads
  // polling.
  Sonvex_SetManualPollForTesting(0);  // real poll threads
  WaitingMicWatcher watcher;
  watcher.Attach();
  Start();
  ASSERT_EQ(watcher.SetMicVolume(80), 0);
  ASSERT_TRUE(watcher.WaitFor(80));  // passed on at once, by the caller's thread
  // Changed elsewhere while the polls rest.
  Winmm_SetValueForTesting(Control(kMicMixer, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_VOLUME), 0,
                           13107);
  AUDIO_PlayChan* play = nullptr;
  ASSERT_EQ(AUDIO_GetEngine().CreatePlayChan(&play), 0);
  // Opening a channel sets the resting polls going again. They find 13107, which is 20 and differs
  // from the 80 seen before, so the old notice cannot satisfy the wait.
  ASSERT_EQ(play->Open(nullptr, nullptr), 0);
  EXPECT_TRUE(watcher.WaitFor(20));
  play->Close();
  delete play;
  // The watcher is a local and is destroyed before TearDown stops the engine, so it must be out of
  // the poll's reach by then.
  watcher.Detach();
  // The engine stops while its polls rest: TearDown's AUDIO_Terminate joins them.
}
