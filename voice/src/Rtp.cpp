/*
 * Carries a voice call over RTP: captured stream packets lose their 8-byte header and go out as
 * RTP payloads, and received payloads get such a header back and go to the play channel. Voice and
 * key presses share one send packet, whose sequence number and timestamp run on through both,
 * under the send lock. Receiving happens on the call's own thread, which holds back one packet at
 * a time to repair swapped pairs. Open must succeed before Start, and Close stops the thread
 * before it frees what the thread uses.
 */
#include "Rtp.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "CodecTable.h"
#include "Engine.h"
#include "StreamPacket.h"

namespace {

constexpr int kMaxPayload = 65535;
constexpr int kMaxStreamPayload = 1460 - 8;

// Records for the codecs the low-level engine codes that a call can select.
constexpr CodecRecord kCallCodecs[] = {
    {0, 0, "PCMU", 8000, 160, 64000, "g.711 u-law 8khz 64kbps"},
    {1, 8, "PCMA", 8000, 160, 64000, "g.711 a-law 8khz 64kbps"},
    {4, 18, "G729", 8000, 160, 8000, "g.729 8khz 8kbps"},
    {5, 3, "GSM", 8000, 160, 13200, "gsm 8khz 13.2kbps"},
    {36, 96, "EVRC", 8000, 160, 8550, "evrc 8khz 8.55kbps"},
};

int CodecForPayloadType(int pt) {
  switch (pt) {
    case 0: return 0;
    case 3: return 5;
    case 8: return 1;
    case 18: return 4;
    default: return -1;
  }
}

uint32_t ParseAddress(const char* text) {
  if (!text || !*text) return 0;
  in_addr a{};
  if (inet_pton(AF_INET, text, &a) != 1) return 0xFFFFFFFFu;  // as inet_addr: INADDR_NONE
  return ntohl(a.s_addr);
}

}  // namespace

bool GetCallCodecByID(int id, AUDIO_CodecInst* out) {
  for (const CodecRecord& c : kCallCodecs) {
    if (c.id != id) continue;
    if (!out) return false;
    *out = ToCodecInst(c);
    return true;
  }
  return GetCodecByID(id, out);
}

// --- XRTPPacket -------------------------------------------------------------------------------------------

XRTPPacket::XRTPPacket(int payloadCapacity) {
  m_size = 12 + payloadCapacity;
  m_buffer = new (std::nothrow) unsigned char[static_cast<size_t>(m_size)];
  if (!m_buffer) {
    m_size = 0;
    return;
  }
  std::memset(m_buffer, 0, static_cast<size_t>(m_size));
  // Version 2 in the top two bits, with no padding, extension or contributing sources.
  m_buffer[0] = 0x80;
  m_free = m_size - 12;
}

XRTPPacket::~XRTPPacket() {
  if (m_owned) delete[] m_buffer;
}

void XRTPPacket::SetSequence(uint16_t s) {
  m_buffer[2] = static_cast<unsigned char>(s >> 8);
  m_buffer[3] = static_cast<unsigned char>(s);
}

uint32_t XRTPPacket::Read32(int at) const {
  return (uint32_t(m_buffer[at]) << 24) | (uint32_t(m_buffer[at + 1]) << 16) | (uint32_t(m_buffer[at + 2]) << 8) |
         m_buffer[at + 3];
}

void XRTPPacket::Write32(int at, uint32_t v) {
  for (int i = 0; i < 4; ++i) m_buffer[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// --- XRTPSession ------------------------------------------------------------------------------------------

XRTPSession::~XRTPSession() {
  delete m_receiveA;
  delete m_receiveB;
  delete m_send;
}

bool XRTPSession::Open(uint32_t localAddress, uint16_t localPort) {
  delete m_receiveA;
  delete m_receiveB;
  delete m_send;
  m_receiveA = new (std::nothrow) XRTPPacket(kMaxPayload);
  m_receiveB = new (std::nothrow) XRTPPacket(kMaxPayload);
  m_send = new (std::nothrow) XRTPPacket(kMaxPayload);
  m_held = nullptr;
  if (!m_receiveA || !m_receiveA->IsValid() || !m_receiveB || !m_receiveB->IsValid() || !m_send || !m_send->IsValid()) {
    // The qualified name matters: a plain Close would dispatch to XRTPCall::Close, which also
    // waits for the thread and drops the channels.
    XRTPSession::Close();
    return false;
  }
  m_send->SetSsrc(static_cast<uint32_t>(GetMicroseconds()));
  m_send->SetTimestamp(static_cast<uint32_t>(GetMicroseconds()));
  m_send->SetSequence(static_cast<uint16_t>(GetMicroseconds()));
  if (!m_socket.Open(localAddress, localPort, true, true)) {
    m_socket.Close();
    XRTPSession::Close();
    return false;
  }
  return true;
}

bool XRTPSession::Open(const char* localAddress, uint16_t localPort) {
  const uint32_t address = ParseAddress(localAddress);
  if (address == 0xFFFFFFFFu) return false;
  return Open(address, localPort);
}

void XRTPSession::Close() {
  m_socket.Close();
  // Taking the lock lets a send in progress finish; later ones find m_send null and return. The
  // receive packets are not covered by it, so the receiving thread must have ended before this
  // runs.
  XAutoLock lock(m_sendLock);
  delete m_send;
  delete m_receiveA;
  delete m_receiveB;
  m_send = m_receiveA = m_receiveB = m_held = nullptr;
}

void XRTPSession::SetRemote(uint32_t address, uint16_t port) {
  m_remote.sin_family = AF_INET;
  m_remote.sin_addr.s_addr = htonl(address);
  m_remote.sin_port = htons(port);
}

void XRTPSession::SetRemote(const char* address, uint16_t port) { SetRemote(ParseAddress(address), port); }

void XRTPSession::SetPayloadType(int payloadType) {
  XAutoLock lock(m_sendLock);
  if (m_send) m_send->SetPayloadType(payloadType);
}

void XRTPSession::SendPayload(const void* data, int length) {
  XAutoLock lock(m_sendLock);
  if (!m_send || length < 0 || length > kMaxPayload) return;
  // Both counters advance before sending, so the starting values set in Open are never sent
  // themselves. The sequence wraps from 65535 to 0.
  m_send->SetSequence(static_cast<uint16_t>(m_send->Sequence() + 1));
  m_send->SetTimestamp(m_send->Timestamp() + m_timestampStep);
  m_send->SetPayloadLength(length);
  if (data && length > 0) std::memcpy(m_send->Payload(), data, static_cast<size_t>(length));
  m_socket.SendTo(m_send->Data(), 12 + length, m_remote);
}

bool XRTPSession::HasPendingData() { return m_socket.HasPendingData(); }

bool XRTPSession::ReceiveOne() {
  if (!m_receiveA) return false;
  // Reads into whichever buffer is not holding a packet back, so the held one is not overwritten.
  XRTPPacket* p = m_held == m_receiveA ? m_receiveB : m_receiveA;
  uint32_t address = 0;
  uint16_t port = 0;
  const int n = m_socket.ReceiveFrom(p->Data(), p->Size(), &address, &port);
  // Errors and datagrams with nothing after the 12-byte header end here. Otherwise the result
  // tells whether more data waits, not whether a packet was delivered.
  if (n <= 12) return false;
  p->SetLength(n);
  if (m_remote.sin_port == 0 || htonl(address) != m_remote.sin_addr.s_addr || htons(port) != m_remote.sin_port)
    return HasPendingData();
  // A packet that does not follow the last one is held until the next arrives, then both go out in
  // order. After 10, packet 12 is held; if 11 comes next, 11 and 12 are delivered, and if 13
  // comes, 12 and 13 are. The differences are plain ints, so after 65535 packet 0 is held too and
  // goes out just before 1.
  const int s = p->Sequence();
  const int last = m_lastSequence;
  if (m_held) {
    const int h = m_held->Sequence();
    XRTPPacket* held = m_held;
    m_held = nullptr;
    if (h - last < s - last) {
      Deliver(held);
      Deliver(p);
      m_lastSequence = static_cast<uint16_t>(s);
    } else {
      Deliver(p);
      Deliver(held);
      m_lastSequence = static_cast<uint16_t>(h);
    }
  } else if (!m_firstSeen) {
    m_firstSeen = true;
    m_lastSequence = static_cast<uint16_t>(s);
    Deliver(p);
  } else if (s - last == 1) {
    m_lastSequence = static_cast<uint16_t>(s);
    Deliver(p);
  } else {
    m_held = p;
  }
  return HasPendingData();
}

void XRTPSession::Deliver(XRTPPacket* p) {
  OnRTPPacket(p->Payload(), p->PayloadLength(), p->PayloadType(), p->Sequence(), p->Timestamp());
}

int XRTPSession::SendDTMF(int payloadType, int duration, char digit) {
  XAutoLock lock(m_sendLock);
  if (!m_send) return -1;
  int event;
  if (digit >= '0' && digit <= '9') event = digit - '0';
  else if (digit == '*') event = 10;
  else if (digit == '#') event = 11;
  else return -1;
  // Durations count 8000 Hz samples in steps of 160, with at least two steps. A duration of 800
  // sends 160, 320, 480 and 640, then 800 three times with the end flag, so losing one end packet
  // does not leave the key down.
  const int frames = std::max(2, static_cast<uint16_t>(duration) / 160);
  // The timestamp moves once for the whole key press and all its packets share it, while each
  // packet takes a new sequence number from the voice stream.
  m_send->SetTimestamp(m_send->Timestamp() + static_cast<uint32_t>(frames) * 160);
  XRTPPacket packet(4);
  if (!packet.IsValid()) return -1;
  packet.SetPayloadType(payloadType);
  packet.SetSsrc(m_send->Ssrc());
  packet.SetTimestamp(m_send->Timestamp());
  packet.SetPayloadLength(4);
  auto send = [&](int marker, bool end, int units) {
    m_send->SetSequence(static_cast<uint16_t>(m_send->Sequence() + 1));
    packet.SetSequence(m_send->Sequence());
    packet.SetMarker(marker);
    unsigned char* p = packet.Payload();
    p[0] = static_cast<unsigned char>(event);
    p[1] = static_cast<unsigned char>((end ? 0x80 : 0) | 10);
    p[2] = static_cast<unsigned char>(units >> 8);
    p[3] = static_cast<unsigned char>(units);
    m_socket.SendTo(packet.Data(), packet.Length(), m_remote);
  };
  send(1, false, 160);
  for (int k = 2; k <= frames - 1; ++k) send(0, false, 160 * k);
  for (int i = 0; i < 3; ++i) send(0, true, frames * 160);
  return 0;
}

// --- XRTPCall ---------------------------------------------------------------------------------------------

bool XRTPCall::WriteStream(const void* data, int length) {
  if (!data || length < 8) return true;
  SendPayload(static_cast<const unsigned char*>(data) + 8, length - 8);
  return true;
}

int XRTPCall::Open(const char* localAddress, int localPort) {
  // The play channel comes before the socket and thread because received packets go straight to
  // it. One left by an earlier failed Open is used again.
  if (!m_playChan) {
    m_engine->CreatePlayChan(&m_playChan);
    if (!m_playChan) return -1;
    if (m_playChan->Open(nullptr, nullptr) != 0) {
      XCloseAndDelete(m_playChan);
      return -1;
    }
  }
  if (localPort < 0 || localPort > 65535) return -1;
  if (!XRTPSession::Open(localAddress, static_cast<uint16_t>(localPort))) return -1;
  // Must be set before the thread starts, or Run could return at once.
  m_running = true;
  return XThreadBase::Start() ? 0 : -1;
}

void XRTPCall::Close() {
  m_running = false;
  // Once the thread has ended, no packet can reach the play channel while it is being deleted. The
  // capture channel goes before the session it sends through.
  XThreadBase::Wait();
  XCloseAndDelete(m_capChan);
  XRTPSession::Close();
  XCloseAndDelete(m_playChan);
}

int XRTPCall::Start(int payloadType, const char* codecName, const char* remoteAddress, int remotePort) {
  // Without a successful Open there is no send packet and nothing could be sent.
  if (!IsOpen()) return -1;
  int codecId = CodecForPayloadType(payloadType);
  if (codecId < 0) {
    // Types without a fixed codec are accepted from 96 up, and only when the name contains EVRC in
    // any case, such as "evrc0".
    if (payloadType < 96 || !codecName) return -1;
    std::string upper(codecName);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.find("EVRC") == std::string::npos) return -1;
    codecId = 36;
  }
  m_payloadType = payloadType;
  m_codecId = codecId;
  XRTPSession::SetPayloadType(payloadType);
  SetTimestampStep(160);
  SetRemote(remoteAddress, static_cast<uint16_t>(remotePort));
  AUDIO_CodecInst codec;
  if (!GetCallCodecByID(codecId, &codec)) return -1;
  if (!m_capChan) {
    m_engine->CreateCapChan(&m_capChan);
    if (!m_capChan) return -1;
    if (m_capChan->Open(&codec) != 0) {
      XCloseAndDelete(m_capChan);
      return -1;
    }
    m_capChan->AddStreamOut(static_cast<AUDIO_StreamOut*>(this));
    m_capChan->EnableSend();
  } else if (m_capChan->SetCodec(&codec) != 0) {
    return -1;
  }
  // These are bare 12-byte headers, which ReceiveOne at a peer running this class ignores.
  for (int i = 0; i < 3; ++i) SendPayload(nullptr, 0);
  return 0;
}

int XRTPCall::SendDTMF(int payloadType, char digit) {
  if (m_engine->GetRTPDTMFOff()) return 0;
  // A duration of 200 falls under the two-step minimum, so each key sends one start packet and
  // three end packets.
  return XRTPSession::SendDTMF(payloadType, 200, digit);
}

void XRTPCall::OnRTPPacket(const unsigned char* payload, int length, int payloadType, uint16_t sequence,
                           uint32_t timestamp) {
  int codecId = CodecForPayloadType(payloadType);
  if (codecId < 0) {
    // Fixed types are played even if the call chose another codec; any other type must match the
    // one given to Start.
    if (payloadType != m_payloadType) return;
    codecId = m_codecId;
  }
  if (length < 0 || length > kMaxStreamPayload || !m_playChan) return;
  XStreamHeader h;
  h.SetCodecID(codecId);
  h.SetSequence(sequence);
  // Eight ticks of the 8000 Hz clock make a millisecond, so a step of 160 becomes 20.
  h.SetTimestamp(timestamp >> 3);
  std::memcpy(m_stream, h.bytes, 8);
  std::memcpy(m_stream + 8, payload, static_cast<size_t>(length));
  m_playChan->WriteStream(m_stream, length + 8);
}

void XRTPCall::Run() {
  while (m_running) {
    if (HasPendingData() && ReceiveOne()) continue;
    m_socket.WaitReadable(5);  // wakes at once for the next datagram; rechecks the running flag
  }
}
