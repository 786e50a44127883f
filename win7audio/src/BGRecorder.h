#pragma once
// Records what an endpoint plays through a loopback stream and hands it to
// the host's sink as 16-bit PCM, on a capture thread of its own that polls
// every 50 ms. Made by a volume control; all operations but the sink's OnData
// run on the host's thread, and Stop waits for the capture thread to end
// before anything it reads changes.

#include <atomic>
#include <thread>
#include <vector>

#include "coreaudio/CoreAudio.h"
#include "win7audio/Corvad.h"

class CBGRecorder : public IBGRecorder {
 public:
  enum SampleKind { kUnknown = 0, kIntegerPcm = 1, kFloat = 2 };

  CBGRecorder() = default;
  CBGRecorder(const CBGRecorder&) = delete;
  CBGRecorder& operator=(const CBGRecorder&) = delete;

  // Not counted on its own: CReleaseRefObj supplies the count.
  void Release() override {}
  void SetSink(IBGRecorderSink* sink) override;
  IBGRecorderSink* GetSink() override;
  int Start() override;
  void Stop() override;
  int IsValid() override;
  int GetSampleRate() override;
  int GetChannels() override;
  int GetBitsPerSample() override;

  // 1 when the endpoint records in loopback with a format we can deliver.
  int Create(coreaudio::IMMDevice* device);

  static SampleKind ClassifyFormat(const coreaudio::WAVEFORMATEX* format);
  // x * 32767 above zero, x * 32768 otherwise, truncated; beyond +-1.0 clamped.
  static int16_t FloatToPcm16(float x);

 protected:
  virtual ~CBGRecorder();

 private:
  void Reset();
  bool StartThread();
  void StopThread();
  void CaptureLoop();
  void Deliver(const BYTE* data, UINT32 frames);
  void EnsureBuffer(std::size_t needed);

  coreaudio::IAudioClient* m_audioClient = nullptr;          // owned
  coreaudio::IAudioCaptureClient* m_captureClient = nullptr;  // owned
  coreaudio::WAVEFORMATEX* m_mixFormat = nullptr;            // CoTaskMemFree
  std::thread m_thread;                                       // the capture thread, when started
  std::atomic<int> m_stop{0};                                 // 1 asks the capture thread to end
  std::atomic<IBGRecorderSink*> m_sink{nullptr};              // not owned; read per packet
  std::vector<BYTE> m_convert;                                // capture thread: float to 16-bit
  SampleKind m_kind = kUnknown;
};
