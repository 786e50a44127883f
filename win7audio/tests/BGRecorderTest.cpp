/*
 * Drives a recorder from end to end over an in-memory endpoint. The fixture gives the speakers a
 * mix format, takes a volume control and has it create the recorder. Packets then go into the
 * endpoint, the recorder's capture thread fetches them, and a sink collects the 16-bit result. As
 * delivery happens on that other thread, tests wait on the sink or on the endpoint's pending
 * frames before they check. A sink declared after its recorder is destroyed first, so the recorder
 * must be stopped or released while the sink is still in scope.
 */
#include <cstring>
#include <thread>

#include "CorvadHost.h"

using namespace coreaudio;

namespace {

std::vector<float> FloatSamples(std::initializer_list<float> values) { return std::vector<float>(values); }

// Joins byte pairs, low byte first: 0x00 0xC0 gives 0xC000, which is -16384. The halved size drops
// an odd last byte.
std::vector<int16_t> AsPcm16(const std::vector<unsigned char>& bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>(bytes[i * 2] | (bytes[i * 2 + 1] << 8));
  return out;
}

}  // namespace

class BGRecorderTest : public CorvadHost {
 protected:
  // A recorder on the speakers, with the given mix format.
  IBGRecorder* SpeakerRecorder(const WAVEFORMATEXTENSIBLE& format) {
    // The format has to be in place first, because creating a recorder reads the endpoint's mix
    // format.
    m_speakers->SetMixFormat(format);
    // Overwrites m_control without releasing it, so a test that calls this twice must release the
    // first control in between.
    m_control = m_tool->GetVolCtrl(1);
    if (!m_control) return nullptr;
    return m_control->CreateBGRecorder();
  }

  // Plays until the recorder's stream takes it (Start has returned by then).
  void Play(const void* data, UINT32 frames, DWORD flags = 0) {
    // Expects exactly one stream to take the packet; a test that expects none calls the endpoint's
    // Play itself.
    EXPECT_EQ(m_speakers->Play(data, frames, flags), 1);
  }

  // Waits, bounded, until the capture thread has taken every packet.
  bool Drained() {
    // Watches the endpoint rather than the sink, so it also serves packets that are never
    // delivered. On time-out it returns false and leaves the failure to the caller's ASSERT.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_speakers->PendingFrames() != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // A test that releases the control itself must also null m_control, or it would be released a
  // second time here.
  void TearDown() override {
    if (m_control) m_control->Release();
    CorvadHost::TearDown();
  }

  IVolCtrl* m_control = nullptr;
};

TEST_F(BGRecorderTest, FloatMixIsDeliveredAs16BitPcm) {
  Released<IBGRecorder> rec(SpeakerRecorder(MemoryEndpoint::FloatFormat(48000, 2)));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->IsValid(), 1);
  EXPECT_EQ(rec->GetSampleRate(), 48000);
  EXPECT_EQ(rec->GetChannels(), 2);
  EXPECT_EQ(rec->GetBitsPerSample(), 16);

  CollectingSink sink;
  rec->SetSink(&sink);
  EXPECT_EQ(rec->GetSink(), &sink);
  ASSERT_EQ(rec->Start(), 1);
  std::vector<float> packet(480 * 2, 0.25f);
  Play(packet.data(), 480);
  // 480 frames of 2 channels at 2 bytes each make 1920 bytes, half the size of the float packet.
  ASSERT_TRUE(sink.WaitFor(1920));
  rec->Stop();
  EXPECT_EQ(sink.Calls(), std::vector<int>{1920});
}

TEST_F(BGRecorderTest, FloatSamplesScaleAsymmetricallyAndClampBeyondFullScale) {
  Released<IBGRecorder> rec(SpeakerRecorder(MemoryEndpoint::FloatFormat(8000, 1)));
  ASSERT_TRUE(rec);
  CollectingSink sink;
  rec->SetSink(&sink);
  ASSERT_EQ(rec->Start(), 1);
  auto samples = FloatSamples({1.0f, 0.5f, 0.0f, -0.5f, -1.0f, 1.5f, -2.0f, 0.99999f});
  Play(samples.data(), static_cast<UINT32>(samples.size()));
  ASSERT_TRUE(sink.WaitFor(samples.size() * 2));
  rec->Stop();
  // Positive samples scale by 32767 and negative ones by 32768, then truncate: 0.5 gives 16383.5
  // and so 16383, -0.5 gives -16384, and 0.99999 gives about 32766.67 and so 32766. Rounding, or
  // one common factor, would change these values.
  EXPECT_EQ(AsPcm16(sink.Bytes()), (std::vector<int16_t>{32767, 16383, 0, -16384, -32768, 32767, -32768, 32766}));
}

TEST_F(BGRecorderTest, SixteenBitPcmPassesUnchanged) {
  Released<IBGRecorder> rec(SpeakerRecorder(MemoryEndpoint::PcmFormat(44100, 2, 16)));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->GetBitsPerSample(), 16);
  CollectingSink sink;
  rec->SetSink(&sink);
  ASSERT_EQ(rec->Start(), 1);
  std::vector<int16_t> frames = {1, -1, 300, -300, 32767, -32768};
  // Six samples are three stereo frames, hence the 12 bytes awaited below.
  Play(frames.data(), 3);
  ASSERT_TRUE(sink.WaitFor(12));
  rec->Stop();
  EXPECT_EQ(AsPcm16(sink.Bytes()), frames);
}

TEST_F(BGRecorderTest, SilentPacketsAndPacketsWithoutASinkAreDrainedNotDelivered) {
  Released<IBGRecorder> rec(SpeakerRecorder(MemoryEndpoint::FloatFormat(48000, 2)));
  ASSERT_TRUE(rec);
  ASSERT_EQ(rec->Start(), 1);
  std::vector<float> first(100 * 2, 0.5f);
  Play(first.data(), 100);  // no sink yet: dropped
  // Without this wait the first packet could still be pending when the sink is set, and would then
  // be delivered.
  ASSERT_TRUE(Drained());

  CollectingSink sink;
  rec->SetSink(&sink);
  std::vector<float> quiet(200 * 2, 0.0f);
  Play(quiet.data(), 200, AUDCLNT_BUFFERFLAGS_SILENT);
  // The marker gives the test something to wait for: packets are taken in order, so its arrival
  // means the silent one has been dealt with. A delivered silent packet would show up as an extra
  // call of 800 bytes.
  std::vector<float> marker(50 * 2, -0.5f);
  Play(marker.data(), 50);
  ASSERT_TRUE(sink.WaitFor(200));
  rec->Stop();
  // Only the marker arrived; the earlier packets were consumed in order.
  EXPECT_EQ(sink.Calls(), std::vector<int>{200});
  EXPECT_EQ(AsPcm16(sink.Bytes()).front(), -16384);
}

TEST_F(BGRecorderTest, OnlyKnownSampleKindsMakeARecorder) {
  WAVEFORMATEXTENSIBLE odd = MemoryEndpoint::FloatFormat(48000, 2);
  odd.SubFormat = GUID{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(SpeakerRecorder(odd), nullptr) << "unknown sub-format";
  // The control exists although no recorder was made, and the next SpeakerRecorder call would
  // overwrite the pointer.
  m_control->Release();
  m_control = nullptr;

  WAVEFORMATEXTENSIBLE adpcm = MemoryEndpoint::PcmFormat(8000, 1, 4);
  adpcm.Format.wFormatTag = 2;
  EXPECT_EQ(SpeakerRecorder(adpcm), nullptr) << "other format tags";
}

TEST_F(BGRecorderTest, TwentyFourBitPcmIsValidButDeliversNothing) {
  Released<IBGRecorder> rec(SpeakerRecorder(MemoryEndpoint::PcmFormat(48000, 2, 24)));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->IsValid(), 1);
  EXPECT_EQ(rec->GetBitsPerSample(), 24);
  CollectingSink sink;
  rec->SetSink(&sink);
  ASSERT_EQ(rec->Start(), 1);
  // A 24-bit stereo frame takes 6 bytes, so this is ten frames.
  std::vector<unsigned char> frames(6 * 10, 1);
  Play(frames.data(), 10);
  ASSERT_TRUE(Drained());
  rec->Stop();
  EXPECT_TRUE(sink.Calls().empty());
}

TEST_F(BGRecorderTest, StopAndStartInAnyOrderKeepOneStream) {
  Released<IBGRecorder> rec(SpeakerRecorder(MemoryEndpoint::FloatFormat(48000, 1)));
  ASSERT_TRUE(rec);
  // Stopping a recorder that was never started must do no harm.
  rec->Stop();
  rec->Stop();
  CollectingSink sink;
  rec->SetSink(&sink);
  ASSERT_EQ(rec->Start(), 1);
  // A second Start reports success too but must not open another stream, as the count below shows.
  ASSERT_EQ(rec->Start(), 1);
  EXPECT_EQ(m_speakers->StartedStreams(), 1);
  std::vector<float> packet(64, 0.5f);
  Play(packet.data(), 64);
  ASSERT_TRUE(sink.WaitFor(128));
  rec->Stop();
  rec->Stop();
  EXPECT_EQ(m_speakers->StartedStreams(), 0);
  EXPECT_EQ(sink.Calls(), std::vector<int>{128}) << "one capture thread delivered it once";
}

TEST_F(BGRecorderTest, SinkIsNotCalledAfterStopReturns) {
  Released<IBGRecorder> rec(SpeakerRecorder(MemoryEndpoint::FloatFormat(48000, 1)));
  ASSERT_TRUE(rec);
  CollectingSink sink;
  rec->SetSink(&sink);
  ASSERT_EQ(rec->Start(), 1);
  std::vector<float> packet(64, 0.5f);
  Play(packet.data(), 64);
  rec->Stop();
  // Stop may come before or after the capture thread has taken the packet, so the count here can
  // be 0 or 128. The check below therefore looks for one byte beyond it, not for a fixed total.
  std::size_t atStop = sink.Bytes().size();
  EXPECT_EQ(m_speakers->Play(packet.data(), 64), 0) << "a stopped stream records nothing";
  EXPECT_FALSE(sink.WaitFor(atStop + 1, std::chrono::milliseconds(150)));
}

TEST_F(BGRecorderTest, ReleaseWhileRunningStopsFirst) {
  // A raw pointer, because the release itself is under test and a Released holder would release
  // again.
  IBGRecorder* rec = SpeakerRecorder(MemoryEndpoint::FloatFormat(48000, 1));
  ASSERT_NE(rec, nullptr);
  CollectingSink sink;
  rec->SetSink(&sink);
  ASSERT_EQ(rec->Start(), 1);
  rec->Release();
  EXPECT_EQ(m_speakers->StartedStreams(), 0);
  // The control goes before the count is taken, so that it cannot account for objects still alive.
  m_control->Release();
  m_control = nullptr;
  EXPECT_EQ(m_speakers->ObjectCount(), 0) << "the recorder released its stream and client";
}

TEST_F(BGRecorderTest, RecorderOutlivesItsControl) {
  IBGRecorder* rec = SpeakerRecorder(MemoryEndpoint::FloatFormat(48000, 1));
  ASSERT_NE(rec, nullptr);
  m_control->Release();
  m_control = nullptr;
  CollectingSink sink;
  rec->SetSink(&sink);
  ASSERT_EQ(rec->Start(), 1);
  std::vector<float> packet(32, 0.5f);
  Play(packet.data(), 32);
  EXPECT_TRUE(sink.WaitFor(64));
  // Releases the running recorder while the sink is still in scope.
  rec->Release();
}

TEST_F(BGRecorderTest, MicrophoneCannotBeRecordedInLoopback) {
  LogEverything();
  Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
  ASSERT_TRUE(mic);
  EXPECT_EQ(mic->CreateBGRecorder(), nullptr);
  std::string log = LogText("err");
  // Both texts are matched character for character, spaces included, so rewording the logged
  // condition breaks this test.
  EXPECT_NE(log.find("hr = 88890003"), std::string::npos) << log;
  EXPECT_NE(log.find("(!p->Create( m_pDevice )) is true"), std::string::npos) << log;
}

TEST_F(BGRecorderTest, PlatformFailuresWhileCreatingGiveNull) {
  for (const char* call : {"IMMDevice::Activate", "IAudioClient::GetMixFormat", "IAudioClient::Initialize",
                           "IAudioClient::GetBufferSize", "IAudioClient::GetService"}) {
    m_control = m_tool->GetVolCtrl(1);
    ASSERT_NE(m_control, nullptr);
    // Set only once the control exists, so the fault strikes the creation of the recorder and not
    // that of the control.
    m_speakers->SetFault(call, E_FAIL);
    EXPECT_EQ(m_control->CreateBGRecorder(), nullptr) << call;
    m_speakers->SetFault(call, S_OK);
    m_control->Release();
    m_control = nullptr;
    // Whatever was obtained before the failing call must have been given back: when GetService
    // fails, for instance, the audio client already exists.
    EXPECT_EQ(m_speakers->ObjectCount(), 0) << call;
  }
}

TEST_F(BGRecorderTest, StreamThatWillNotStartGivesZero) {
  Released<IBGRecorder> rec(SpeakerRecorder(MemoryEndpoint::FloatFormat(48000, 1)));
  ASSERT_TRUE(rec);
  // Only Start fails here; the recorder was created without a fault and must stay usable for the
  // second attempt.
  m_speakers->SetFault("IAudioClient::Start", AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(rec->Start(), 0);
  m_speakers->SetFault("IAudioClient::Start", S_OK);
  EXPECT_EQ(rec->Start(), 1) << "a later start may succeed";
  rec->Stop();
}

TEST_F(BGRecorderTest, CaptureFailuresWaitForTheNextPoll) {
  Released<IBGRecorder> rec(SpeakerRecorder(MemoryEndpoint::FloatFormat(48000, 1)));
  ASSERT_TRUE(rec);
  CollectingSink sink;
  rec->SetSink(&sink);
  // Set before Start, so the capture thread has no chance to fetch the packet early.
  m_speakers->SetFault("IAudioCaptureClient::GetBuffer", E_FAIL);
  ASSERT_EQ(rec->Start(), 1);
  std::vector<float> packet(32, 0.5f);
  Play(packet.data(), 32);
  EXPECT_FALSE(sink.WaitFor(1, std::chrono::milliseconds(150)));
  m_speakers->SetFault("IAudioCaptureClient::GetBuffer", S_OK);
  // The same 32 mono frames arrive as 64 bytes without being played again, so a failed poll must
  // neither drop the packet nor end the thread.
  EXPECT_TRUE(sink.WaitFor(64)) << "the packet waited in the buffer";
  rec->Stop();
}
