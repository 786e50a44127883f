/*
 * Captures what a playback endpoint is playing through WASAPI loopback and hands it to a sink as
 * PCM. Create opens the device and takes its mix format; Start runs the audio client and a thread
 * that polls for packets every 50 ms; Deliver passes 16-bit samples straight on and converts
 * 32-bit floats first. The thread uses the clients, the format and m_convert without a lock, so
 * Stop must join it before any of these are released or replaced.
 */
#include "BGRecorder.h"

#include <chrono>
#include <cstring>

#include "ImToolObj.h"

using namespace coreaudio;

namespace {
constexpr REFERENCE_TIME kBufferDuration = 10000000;  // one second covers the 50 ms polls
constexpr auto kPollInterval = std::chrono::milliseconds(50);
}  // namespace

CBGRecorder::~CBGRecorder() {
  Stop();
  Reset();
  std::vector<BYTE>().swap(m_convert);
}

// Callers stop the thread first, since it uses what is released here. The sink is cleared too, and
// Create comes through here, so a sink set before Create is lost and must be set again.
void CBGRecorder::Reset() {
  if (m_mixFormat) {
    CoTaskMemFree(m_mixFormat);
    m_mixFormat = nullptr;
  }
  m_sink = nullptr;
  if (m_captureClient) {
    m_captureClient->Release();
    m_captureClient = nullptr;
  }
  if (m_audioClient) {
    m_audioClient->Release();
    m_audioClient = nullptr;
  }
  m_kind = kUnknown;
}

CBGRecorder::SampleKind CBGRecorder::ClassifyFormat(const WAVEFORMATEX* format) {
  if (!format) return kUnknown;
  switch (format->wFormatTag) {
    case WAVE_FORMAT_PCM:
      return kIntegerPcm;
    case WAVE_FORMAT_IEEE_FLOAT:
      return kFloat;
    case WAVE_FORMAT_EXTENSIBLE: {
      // cbSize counts the bytes after WAVEFORMATEX; the extensible form needs 40 - 18 = 22, and
      // with fewer SubFormat would be read past the end.
      if (format->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return kUnknown;
      const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
      if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_PCM) return kIntegerPcm;
      if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) return kFloat;
      return kUnknown;
    }
    default:
      return kUnknown;
  }
}

int CBGRecorder::Create(IMMDevice* device) {
  Stop();
  Reset();
  if (!device) return 0;
  HRESULT hr = device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&m_audioClient));
  if (FAILED(hr)) {
    LOG_ERR("hr = %x", static_cast<unsigned>(hr));
    Reset();
    return 0;
  }
  hr = m_audioClient->GetMixFormat(&m_mixFormat);
  if (FAILED(hr)) {
    LOG_ERR("hr = %x", static_cast<unsigned>(hr));
    Reset();
    return 0;
  }
  m_kind = ClassifyFormat(m_mixFormat);
  if (m_kind == kUnknown) {
    Reset();
    return 0;
  }
  // Loopback works only in shared mode, and a shared stream takes the period as 0.
  hr = m_audioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, kBufferDuration, 0,
                                 m_mixFormat, nullptr);
  UINT32 bufferFrames = 0;
  if (SUCCEEDED(hr)) hr = m_audioClient->GetBufferSize(&bufferFrames);
  if (SUCCEEDED(hr))
    hr = m_audioClient->GetService(IID_IAudioCaptureClient, reinterpret_cast<void**>(&m_captureClient));
  if (FAILED(hr)) {
    LOG_ERR("hr = %x", static_cast<unsigned>(hr));
    Reset();
    return 0;
  }
  return 1;
}

void CBGRecorder::SetSink(IBGRecorderSink* sink) { m_sink = sink; }

IBGRecorderSink* CBGRecorder::GetSink() { return m_sink; }

int CBGRecorder::Start() {
  Stop();
  if (!m_audioClient || !m_captureClient) return 0;
  HRESULT hr = m_audioClient->Start();
  if (FAILED(hr)) {
    Stop();
    LOG_ERR("hr = %x", static_cast<unsigned>(hr));
    return 0;
  }
  m_stop = 0;
  // The client is already running here, so a failed thread start must go through Stop, which halts
  // it again.
  FAIL_IF(!StartThread()) {
    Stop();
    return 0;
  }
  return 1;
}

// Joins, so it can take as long as the rest of a poll plus a sink call under way, and calling it
// from OnData would make the thread wait for itself.
void CBGRecorder::StopThread() {
  if (!m_thread.joinable()) return;
  m_stop = 1;
  m_thread.join();
  m_stop = 0;
}

bool CBGRecorder::StartThread() {
  StopThread();
  m_stop = 0;
  try {
    m_thread = std::thread([this] { CaptureLoop(); });
  } catch (...) {
    return false;
  }
  return m_thread.joinable();
}

void CBGRecorder::Stop() {
  StopThread();
  if (m_audioClient) m_audioClient->Stop();
}

int CBGRecorder::IsValid() { return m_mixFormat && (m_kind == kIntegerPcm || m_kind == kFloat) ? 1 : 0; }

int CBGRecorder::GetSampleRate() { return m_mixFormat ? static_cast<int>(m_mixFormat->nSamplesPerSec) : 0; }

int CBGRecorder::GetChannels() { return m_mixFormat ? m_mixFormat->nChannels : 0; }

int CBGRecorder::GetBitsPerSample() {
  if (!m_mixFormat) return 0;
  return m_kind == kFloat ? 16 : m_mixFormat->wBitsPerSample;
}

int16_t CBGRecorder::FloatToPcm16(float x) {
  // Louder than full scale would wrap around into noise: hold it at the limit.
  if (!(x > -1.0f)) return -32768;  // also NaN
  if (x >= 1.0f) return 32767;
  // Each side has its own scale because the range is uneven: 0.5 gives 16383 and -0.5 gives
  // -16384.
  return static_cast<int16_t>(x > 0 ? x * 32767.0f : x * 32768.0f);
}

// With 4000 bytes held, a need for 2000 keeps the buffer and 1500 replaces it. Swapping with an
// empty vector gives the memory back, which resize alone would not; old contents are lost.
void CBGRecorder::EnsureBuffer(std::size_t needed) {
  // Grow to the largest packet; shrink only when more than twice too large.
  if (m_convert.size() < needed || needed * 2 < m_convert.size()) {
    std::vector<BYTE>().swap(m_convert);
    m_convert.resize(needed);
  }
}

void CBGRecorder::Deliver(const BYTE* data, UINT32 frames) {
  IBGRecorderSink* sink = m_sink;
  if (!sink || frames == 0 || !data) return;
  const int channels = m_mixFormat->nChannels;
  const int bits = m_mixFormat->wBitsPerSample;
  if (m_kind == kIntegerPcm && bits == 16) {
    int bytes = static_cast<int>(frames) * channels * 2;
    if (bytes > 0) sink->OnData(data, bytes);
  } else if (m_kind == kFloat && bits == 32) {
    std::size_t samples = std::size_t(frames) * channels;
    EnsureBuffer(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
      float x;
      std::memcpy(&x, data + i * 4, 4);
      auto v = static_cast<uint16_t>(FloatToPcm16(x));
      m_convert[i * 2] = static_cast<BYTE>(v & 0xFF);
      m_convert[i * 2 + 1] = static_cast<BYTE>(v >> 8);
    }
    int bytes = static_cast<int>(samples * 2);
    if (bytes > 0) sink->OnData(m_convert.data(), bytes);
  }
  // Other formats are drained and not delivered.
}

void CBGRecorder::CaptureLoop() {
  while (m_stop == 0) {
    std::this_thread::sleep_for(kPollInterval);
    if (m_stop == 1) break;
    UINT32 packet = 0;
    if (FAILED(m_captureClient->GetNextPacketSize(&packet))) continue;
    while (packet != 0 && m_stop != 1) {
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      if (FAILED(m_captureClient->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) break;
      // Data flagged silent is to be ignored; as null it makes Deliver return, so the sink gets no
      // call for silence instead of zeros.
      if (flags & AUDCLNT_BUFFERFLAGS_SILENT) data = nullptr;
      Deliver(data, frames);
      // Only after Deliver, because data points into the client's buffer and is valid just until
      // this release.
      if (FAILED(m_captureClient->ReleaseBuffer(frames))) break;
      if (FAILED(m_captureClient->GetNextPacketSize(&packet))) break;
    }
  }
}
