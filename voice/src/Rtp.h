/*
 * Declares three layers that build on each other: a packet that reads and writes header fields in
 * place in network byte order, an abstract session that moves such packets through a socket, and a
 * call that gives the session a thread and audio channels. A derived class receives data through
 * OnRTPPacket, which ReceiveOne calls on the thread that runs it. Packet accessors touch the
 * buffer unchecked, so IsValid must hold before they are used.
 */
#pragma once
// RTP over UDP: one packet in a buffer, a session (socket, send packet, two receive packets with
// one-packet reordering, send lock) and a call tying a capture and a play channel to one remote peer.

#include <atomic>
#include <cstdint>

#include "Socket.h"
#include "XBase.h"
#include "voice/Audio.h"

class XEngineInst;

class XRTPPacket {
 public:
  explicit XRTPPacket(int payloadCapacity);
  XRTPPacket(const XRTPPacket&) = delete;
  XRTPPacket& operator=(const XRTPPacket&) = delete;
  virtual ~XRTPPacket();
  bool IsValid() const { return m_buffer != nullptr; }

  int Version() const { return m_buffer[0] >> 6; }
  bool Padding() const { return (m_buffer[0] >> 5) & 1; }
  bool Extension() const { return (m_buffer[0] >> 4) & 1; }
  int CsrcCount() const { return m_buffer[0] & 0x0F; }
  int Marker() const { return m_buffer[1] >> 7; }
  void SetMarker(int m) { m_buffer[1] = static_cast<unsigned char>((m_buffer[1] & 0x7F) | ((m & 1) << 7)); }
  int PayloadType() const { return m_buffer[1] & 0x7F; }
  void SetPayloadType(int pt) { m_buffer[1] = static_cast<unsigned char>((m_buffer[1] & 0x80) | (pt & 0x7F)); }
  uint16_t Sequence() const { return static_cast<uint16_t>((m_buffer[2] << 8) | m_buffer[3]); }
  void SetSequence(uint16_t s);
  uint32_t Timestamp() const { return Read32(4); }
  void SetTimestamp(uint32_t t) { Write32(4, t); }
  uint32_t Ssrc() const { return Read32(8); }
  void SetSsrc(uint32_t s) { Write32(8, s); }
  // Counts from 1: Csrc(1) reads the four bytes right after the fixed header.
  uint32_t Csrc(int i) const { return Read32(12 + 4 * (i - 1)); }
  unsigned char* Payload() { return m_buffer + 12; }
  unsigned char* Data() { return m_buffer; }
  int Size() const { return m_size; }
  int Length() const { return m_size - m_free; }
  int PayloadLength() const { return Length() - 12; }
  void SetPayloadLength(int n) { m_free = m_size - 12 - n; }
  // Takes the whole datagram length, header included, unlike SetPayloadLength.
  void SetLength(int n) { m_free = m_size - n; }

 private:
  uint32_t Read32(int at) const;
  void Write32(int at, uint32_t v);

  unsigned char* m_buffer = nullptr;
  bool m_owned = true;
  int m_size = 0;
  // Unused bytes at the end of the buffer; lengths are derived from it. With a capacity of 4 the
  // size is 16, and a payload of 4 leaves 0 free and a length of 16.
  int m_free = 0;
};

class XRTPSession {
 public:
  XRTPSession() = default;
  XRTPSession(const XRTPSession&) = delete;
  XRTPSession& operator=(const XRTPSession&) = delete;
  virtual ~XRTPSession();

  virtual bool Open(uint32_t localAddress, uint16_t localPort);
  virtual bool Open(const char* localAddress, uint16_t localPort);
  virtual void Close();
  virtual void SetRemote(uint32_t address, uint16_t port);
  virtual void SetRemote(const char* address, uint16_t port);
  virtual void SendPayload(const void* data, int length);
  virtual bool HasPendingData();
  virtual bool ReceiveOne();
  virtual void OnRTPPacket(const unsigned char* payload, int length, int payloadType, uint16_t sequence,
                           uint32_t timestamp) = 0;
  virtual void SetTimestampStep(uint32_t step) { m_timestampStep = step; }
  virtual void SetPayloadType(int payloadType);
  virtual int SendDTMF(int payloadType, int duration, char digit);

  // Turns true during Open, once the send packet exists, and false again after Close.
  bool IsOpen() const { return m_send != nullptr; }
  uint16_t LocalPort() { return m_socket.GetLocalPort(); }

 protected:
  XSocketUDP m_socket;

 private:
  void Deliver(XRTPPacket* p);

  sockaddr_in m_remote{};  // network order; zero until set
  XRTPPacket* m_receiveA = nullptr;
  XRTPPacket* m_receiveB = nullptr;
  // Points at m_receiveA or m_receiveB and owns nothing, so it must be cleared whenever those are
  // deleted.
  XRTPPacket* m_held = nullptr;
  XRTPPacket* m_send = nullptr;
  uint16_t m_lastSequence = 0;
  bool m_firstSeen = false;
  // Added per payload sent: 160 ticks are 20 ms at 8000 Hz.
  uint32_t m_timestampStep = 160;
  // Guards the contents of m_send and its deletion in Close, so that voice and key packets draw
  // their sequence numbers without gaps or repeats.
  XCritSec m_sendLock;
};

// Two bases bring their own Open, Close or Start, so calls to a base version are written with its
// name. The destructor does not release the channels; Close does, and has to come first.
class XRTPCall : public AUDIO_StreamOut, public AUDIO_RTPCall, public XRTPSession, public XThreadBase {
 public:
  explicit XRTPCall(XEngineInst* engine) : m_engine(engine) {}
  ~XRTPCall() override = default;

  bool WriteStream(const void* data, int length) override;
  int Open(const char* localAddress, int localPort) override;
  void Close() override;
  int Start(int payloadType, const char* codecName, const char* remoteAddress, int remotePort) override;
  AUDIO_CapChan* GetCapChan() override { return m_capChan; }
  AUDIO_PlayChan* GetPlayChan() override { return m_playChan; }
  int SendDTMF(int payloadType, char digit) override;

 protected:
  void OnRTPPacket(const unsigned char* payload, int length, int payloadType, uint16_t sequence,
                   uint32_t timestamp) override;
  void Run() override;

 private:
  XEngineInst* m_engine;
  std::atomic<bool> m_running{false};
  AUDIO_CapChan* m_capChan = nullptr;
  AUDIO_PlayChan* m_playChan = nullptr;
  // Atomic because Start writes these two while the receive thread may be reading them.
  std::atomic<int> m_codecId{0};
  std::atomic<int> m_payloadType{0};
  // Room for the 8-byte stream header and up to 1452 bytes of payload; longer payloads are
  // dropped.
  unsigned char m_stream[1460];  // receive thread only
};

// Codec records of the ids the call selects by payload type (the exported table has none of them).
bool GetCallCodecByID(int id, AUDIO_CodecInst* out);
