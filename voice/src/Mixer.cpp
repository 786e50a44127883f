/*
 * Forwards mixing requests to one capture channel and plays sound files. AudioMixer keeps a
 * pointer to the capture channel given to Open and passes play and external channels on to it,
 * filtering out the one marked as self. WaveFilePlayer wraps a Sonocore player, while
 * XPCMFilePlayer runs a thread that cuts a raw PCM file into stream packets and feeds them to a
 * play channel of its own. That thread uses the file and buffer without a lock, so Close joins it
 * before freeing them.
 */
#include "Mixer.h"

#include <cstring>
#include <new>
#include <vector>

#include "CapChan.h"
#include "CapChanExternal.h"
#include "Engine.h"
#include "PlayChan.h"
#include "StreamPacket.h"

namespace {
std::atomic<int> g_defaultMixing{1};
}

AUDIO_Mixer* AUDIO_Mixer::Create() { return new (std::nothrow) AudioMixer; }
void AUDIO_Mixer::SetDefaultMixingPlayChan(int on) { g_defaultMixing = on; }
int AUDIO_Mixer::GetDefaultMixingPlayChan() { return g_defaultMixing; }

// Accepts a null capture channel; forwarded requests then return -1.
int AudioMixer::Open(AUDIO_CapChan* capChan) {
  m_capChan = capChan;
  TheEngine().RegisterMixer(this);
  return 0;
}

void AudioMixer::Close() {
  // Links are dropped while the mixer is still registered with the engine. The cast gives null for
  // a null channel, which skips this step.
  if (auto* cap = dynamic_cast<XCapChan*>(m_capChan)) cap->UnlinkAll();
  TheEngine().UnregisterMixer(this);
}

int AudioMixer::SetSelfPlayChan(AUDIO_PlayChan* chan) {
  // Takes the channel out of the mix in case it was added earlier; from then on AddPlayChan
  // ignores it.
  if (m_capChan) m_capChan->RemovePlayChan(chan);
  XAutoLock g(m_lock);
  m_selfPlayChan = chan;
  return 0;
}

int AudioMixer::AddPlayChan(AUDIO_PlayChan* chan) {
  XAutoLock g(m_lock);
  // Adding the self channel counts as success, so the caller gets 0 although nothing was added.
  if (chan == m_selfPlayChan) return 0;
  return m_capChan ? m_capChan->AddPlayChan(chan) : -1;
}

int AudioMixer::RemovePlayChan(AUDIO_PlayChan* chan) { return m_capChan ? m_capChan->RemovePlayChan(chan) : -1; }

int AudioMixer::AddCapChanExternal(AUDIO_CapChanExternal* chan) {
  if (!m_capChan) return -1;
  auto* cap = dynamic_cast<XCapChan*>(m_capChan);
  auto* ext = dynamic_cast<XCapChanExternal*>(chan);
  return cap && ext ? cap->LinkCapChanExternal(ext) : -1;
}

int AudioMixer::RemoveCapChanExternal(AUDIO_CapChanExternal* chan) {
  if (!m_capChan) return -1;
  auto* cap = dynamic_cast<XCapChan*>(m_capChan);
  auto* ext = dynamic_cast<XCapChanExternal*>(chan);
  return cap && ext ? cap->UnlinkCapChanExternal(ext) : -1;
}

// --- WaveFilePlayer ---------------------------------------------------------------------------------------

AUDIO_WaveFilePlayer* AUDIO_WaveFilePlayer::Create() { return new (std::nothrow) WaveFilePlayer; }

int WaveFilePlayer::Open(const char* fileName) {
  Close();
  m_player = Sonocore_WavePlayer::Create();
  if (!m_player) return -1;
  if (m_player->Open(fileName) != 0) {
    // Drops the half-opened player, so GetState reports 0 after a failed Open.
    Close();
    return -1;
  }
  return 0;
}

void WaveFilePlayer::Close() {
  XCloseAndDelete(m_player);
}

int WaveFilePlayer::GetState() { return m_player ? m_player->GetState() : 0; }

void WaveFilePlayer::SetPlayParam(int value) {
  if (m_player) m_player->SetPlayParam(value);
}

// --- XPCMFilePlayer ---------------------------------------------------------------------------------------

AUDIO_PCMFilePlayer* AUDIO_PCMFilePlayer::Create() { return new (std::nothrow) XPCMFilePlayer; }

XPCMFilePlayer::~XPCMFilePlayer() {
  // The thread must be joined while this object is still whole, because Run uses its members.
  if (m_open) Close();
}

int XPCMFilePlayer::Open(const char* fileName, int sampleRate, int loop) {
  if (m_open) Close();
  m_loop = loop != 0;
  m_sampleRate = sampleRate;
  // The ids are the L16 entries of the play channel's codec table; another rate fails before
  // anything is acquired.
  switch (sampleRate) {
    case 8000: m_codecId = 8; break;
    case 16000: m_codecId = 9; break;
    case 32000: m_codecId = 50; break;
    case 48000: m_codecId = 56; break;
    default: return -1;
  }
  m_open = true;  // from here Close releases whatever was acquired
  AUDIO_PlayChan* chan = nullptr;
  TheEngine().CreatePlayChan(&chan);
  if (!chan) return -1;
  if (chan->Open(nullptr, nullptr) != 0) {
    XCloseAndDelete(chan);
    return -1;
  }
  {
    XAutoLock g(m_lock);
    m_playChan = chan;
  }
  m_file = fileName ? std::fopen(fileName, "rb") : nullptr;
  if (!m_file) return -1;
  m_bytesPerRead = sampleRate * 40 / 1000;  // 20 ms of 16-bit mono
  // The 8 extra bytes in front hold the stream header, so header and samples form one contiguous
  // packet.
  m_buffer = new (std::nothrow) unsigned char[static_cast<size_t>(m_bytesPerRead) + 8];
  if (!m_buffer) return -1;
  m_eof = false;
  // Close leaves this true, so without the reset a reopened player's thread would quit at once.
  m_stop = false;
  m_startTick = XGetTickCount();
  m_framesSent = 0;
  return XThreadBase::Start() ? 0 : -1;
}

void XPCMFilePlayer::SendFrame() {
  unsigned char* samples = m_buffer + 8;
  const size_t n = std::fread(samples, 1, static_cast<size_t>(m_bytesPerRead), m_file);
  // A short read is dropped, not padded: at 16000 Hz a 1000-byte file yields one 640-byte frame
  // and loses the last 360 bytes.
  if (n != static_cast<size_t>(m_bytesPerRead)) {
    if (m_loop) {
      std::fseek(m_file, 0, SEEK_SET);
    } else {
      m_eof = true;
    }
    return;
  }
  XStreamHeader h;
  h.SetCodecID(m_codecId);
  h.SetSequence(m_sequence++);
  // Media time, not the read time: frames read in a burst must still be 20 ms apart for the jitter
  // buffer to pace them and for the depth check above to see how much is queued.
  h.SetTimestamp(m_startTick + 20u * m_framesSent++);
  std::memcpy(m_buffer, h.bytes, 8);
  // The file is little-endian host PCM; stream packets carry big-endian samples.
  for (int i = 0; i + 1 < m_bytesPerRead; i += 2) std::swap(samples[i], samples[i + 1]);
  m_playChan->WriteStream(m_buffer, m_bytesPerRead + 8);
}

void XPCMFilePlayer::Run() {
  if (!m_stop) {
    while (!m_eof && !m_stop) {
      if (m_playChan->GetJitterDepth() > 480)
        XSleep(20);
      else
        SendFrame();
    }
    while (!m_stop && m_playChan->GetJitterDepth() > 0) XSleep(20);
  }
  // Gives the channel up as soon as playback ends, without waiting for the host to call Close.
  ReleasePlayChan();
}

void XPCMFilePlayer::ReleasePlayChan() {
  XAutoLock g(m_lock);
  XCloseAndDelete(m_playChan);
}

void XPCMFilePlayer::Close() {
  // Must precede Wait, since a looping file never reaches m_eof and the thread would not end.
  m_stop = true;
  XThreadBase::Wait();
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  // Needed when Open failed after creating the channel but before starting the thread.
  ReleasePlayChan();
  delete[] m_buffer;
  m_buffer = nullptr;
  m_open = false;
}

bool XPCMFilePlayer::IsDone() {
  XAutoLock g(m_lock);
  // A looping player never reports done, because m_eof is set by a short read without looping.
  return m_eof && (!m_playChan || m_playChan->GetJitterDepth() == 0);
}
