/*
 * Protects a packet stream against loss with an erasure code over GF(2^16). The encoder sends data
 * packets at once, collects copies in a group of up to four and, when the group fills, computes
 * parity that rides on the next group's data packets. The decoder splits such pairs, holds the
 * newer data until the older group is settled, solves a small linear system for lost packets and
 * hands payloads to its callback. Both sides share one set of arithmetic tables and one coding
 * matrix, and both ignore packets until Open has succeeded.
 */
#include "Fec.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Number of nonzero field elements. Powers of 2 repeat with this period, so logarithms run from 0
// to 65534.
constexpr int kFieldSize = 65535;
constexpr uint32_t kPolynomial = 0x1100B;  // x^16 + x^12 + x^3 + x + 1
constexpr int kGroup = 4;                  // data and parity packets per group
constexpr int kSlot = 1500;
constexpr int kHeader = 6;
constexpr int kDataHeader = 8;
// The decoder drops the 6 common header bytes before storing, so a packet of 1506 bytes exactly
// fills a 1500-byte slot.
constexpr int kMaxPacket = kSlot + kHeader;

// Turns multiplication into adding logarithms to base 2. The tables take about half a megabyte, so
// the one instance has static storage.
struct Tables {
  uint16_t antilog[2 * kFieldSize];
  uint16_t log[kFieldSize + 1];
  uint16_t inverse[kFieldSize + 1];
  uint16_t matrix[kGroup][kGroup];
  bool built = false;

  void Build() {
    if (built) return;
    uint32_t x = 1;
    for (int i = 0; i < kFieldSize; ++i) {
      antilog[i] = static_cast<uint16_t>(x);
      log[x] = static_cast<uint16_t>(i);
      x <<= 1;
      // Reduces modulo the polynomial when bit 16 appears: doubling 0x8000 gives 0x10000, which
      // becomes 0x100B.
      if (x & 0x10000) x ^= kPolynomial;
    }
    // The second copy lets the sum of two logarithms, at most 131068, index the table without a
    // modulo.
    std::memcpy(antilog + kFieldSize, antilog, sizeof(uint16_t) * kFieldSize);
    // Zero has no logarithm or inverse. Both entries are fillers, and GFMul and GFDiv test for
    // zero before they look anything up.
    log[0] = 0;
    inverse[0] = 0;
    inverse[1] = 1;
    // The counter is 32 bits wide because a 16-bit one would wrap at 65535 and never end the loop.
    for (uint32_t v = 2; v <= kFieldSize; ++v) inverse[v] = antilog[kFieldSize - log[v]];
    built = true;  // the matrix below multiplies through the finished tables
    // Entry (r, j) is (2^r)^j: row 0 is 1 1 1 1, a plain XOR of the group, row 1 is 1 2 4 8 and
    // row 2 is 1 4 16 64.
    for (int r = 0; r < kGroup; ++r) {
      const uint16_t base = antilog[r];  // 2^r
      for (int j = 0; j < kGroup; ++j) matrix[r][j] = FECHelper::GFPow(base, j);
    }
  }
};

Tables g_tables;

// Coded words and the coded length are little-endian, while header fields and the sequence number
// are big-endian. Encoder and decoder must keep to the same split.
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutLe16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
uint16_t Be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void PutBe16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

// Header layout: byte 0 has the type in bits 0-1 (1 data, 2 parity, 3 data with parity attached),
// the marker in bit 3 and k in the high nibble. Byte 1 has m low and the index high, bytes 2-3 the
// group, and bytes 4-5 the data packet's total length.
int TypeOf(const unsigned char* p) { return p[0] & 0x03; }
int MarkerOf(const unsigned char* p) { return (p[0] >> 3) & 1; }
int KOf(const unsigned char* p) { return p[0] >> 4; }
int MOf(const unsigned char* p) { return p[1] & 0x0F; }
int IndexOf(const unsigned char* p) { return p[1] >> 4; }
uint16_t GroupOf(const unsigned char* p) { return Be16(p + 2); }

struct Slot {
  unsigned char* data = nullptr;
  int length = 0;
};

// A failure leaves earlier slots allocated; the callers then run Close, which frees them.
bool AllocSlots(Slot* slots, int n) {
  for (int i = 0; i < n; ++i) {
    slots[i].data = new (std::nothrow) unsigned char[kSlot];
    slots[i].length = 0;
    if (!slots[i].data) return false;
  }
  return true;
}

void FreeSlots(Slot* slots, int n) {
  for (int i = 0; i < n; ++i) {
    delete[] slots[i].data;
    // The null pointer makes a repeated Close harmless and marks the object as closed for the
    // checks on m_data[0].data.
    slots[i].data = nullptr;
    slots[i].length = 0;
  }
}

// Word w of a region of `length` bytes, little-endian; bytes past the end count as 0.
uint16_t RegionWord(const unsigned char* region, int length, int w) {
  const int at = 2 * w;
  const int lo = at < length ? region[at] : 0;
  const int hi = at + 1 < length ? region[at + 1] : 0;
  return static_cast<uint16_t>(lo | (hi << 8));
}

// Buffers passed to the callback are the encoder's own slots or m_send and get overwritten by
// later packets, so their contents hold only for the current filling.
class FECEncoder final : public FEC_Encoder {
 public:
  explicit FECEncoder(FEC_EncoderCallback* cb) : m_callback(cb) {}
  ~FECEncoder() override { Close(); }

  int Open() override {
    Close();
    if (!AllocSlots(m_data, kGroup) || !AllocSlots(m_parity, kGroup)) {
      Close();
      return -1;
    }
    return 0;
  }
  void Close() override {
    FreeSlots(m_data, kGroup);
    FreeSlots(m_parity, kGroup);
    m_inGroup = 0;
    m_waiting = 0;
  }

  void AddPacket(const unsigned char* payload, int length, uint16_t sequence, int marker) override {
    if (!m_data[0].data || !payload || length < 0 || length > kFecMaxPayload) return;
    const int i = m_inGroup;
    unsigned char* p = m_data[i].data;
    std::memcpy(p + kDataHeader, payload, static_cast<size_t>(length));
    PutBe16(p + 6, sequence);
    p[0] = static_cast<unsigned char>(1 | ((marker & 1) << 3) | (m_k << 4));
    p[1] = static_cast<unsigned char>(m_m | (i << 4));
    PutBe16(p + 2, m_groupSeq);
    // Tells the decoder where the data part ends and an attached parity packet begins.
    PutBe16(p + 4, static_cast<uint16_t>(kDataHeader + length));
    m_data[i].length = kDataHeader + length;
    int sendLength = m_data[i].length;
    // Parity of the previous group goes out with this packet, so losing one datagram costs a data
    // packet and a parity packet of different groups.
    if (m_waiting > 0) {
      const Slot& parity = m_parity[m_nextParity];
      std::memcpy(m_send, p, static_cast<size_t>(sendLength));
      std::memcpy(m_send + sendLength, parity.data, static_cast<size_t>(parity.length));
      // The type changes only in the copy; the slot keeps type 1.
      m_send[0] = static_cast<unsigned char>((m_send[0] & ~0x03) | 3);
      sendLength += parity.length;
      ++m_nextParity;
      --m_waiting;
      if (m_callback) m_callback->OnFECPacket(this, m_send, sendLength, marker);
    } else if (m_callback) {
      m_callback->OnFECPacket(this, p, sendLength, marker);
    }
    // Must follow the send, since Flush reuses the parity slots. In a run of full groups the four
    // data packets have by then carried off all four waiting parity packets.
    if (++m_inGroup >= m_k) Flush(false);
  }

  void FlushNow() override { Flush(true); }

  void Flush(bool sendNow) override {
    if (m_inGroup == 0 || !m_data[0].data) return;
    // Parity still waiting is sent alone before its slots are overwritten below.
    while (m_waiting > 0) {
      const Slot& parity = m_parity[m_nextParity++];
      --m_waiting;
      if (parity.length > 0 && m_callback) m_callback->OnFECPacket(this, parity.data, parity.length, 0);
    }
    const int n = m_inGroup;
    const int m = std::min<int>(m_m, n);
    int longest = 0;
    // Coding covers the bytes from offset 6, the sequence number and payload, so a rebuilt packet
    // regains its sequence number too. A 100-byte payload gives a region of 102 bytes.
    for (int j = 0; j < n; ++j) longest = std::max(longest, m_data[j].length - 6);
    const int words = (longest + 1) / 2;
    for (int r = 0; r < m; ++r) {
      unsigned char* q = m_parity[r].data;
      uint16_t lengthWord = 0;
      for (int j = 0; j < n; ++j)
        lengthWord ^= FECHelper::GFMul(FECHelper::Matrix(r, j), static_cast<uint16_t>(m_data[j].length - 6));
      // The length is coded like a data word, so a lost packet's size can be recovered. With two
      // regions of 12 and 22 bytes, row 0 stores 12 ^ 22 = 26; if the first is lost, 26 ^ 22 gives
      // 12 again.
      PutLe16(q + 6, lengthWord);
      for (int w = 0; w < words; ++w) {
        uint16_t word = 0;
        for (int j = 0; j < n; ++j)
          word ^= FECHelper::GFMul(FECHelper::Matrix(r, j), RegionWord(m_data[j].data + 6, m_data[j].length - 6, w));
        PutLe16(q + 8 + 2 * w, word);
      }
      // Carries the real packet count n. Data packets of a group flushed early announced m_k, as
      // they were sent before its size was known, and the decoder adopts this value.
      q[0] = static_cast<unsigned char>(2 | (n << 4));
      q[1] = static_cast<unsigned char>(m | (r << 4));
      PutBe16(q + 2, m_groupSeq);
      PutBe16(q + 4, 0);
      m_parity[r].length = 8 + 2 * words;
    }
    m_nextParity = 0;
    if (sendNow) {
      for (int r = 0; r < m; ++r)
        if (m_callback) m_callback->OnFECPacket(this, m_parity[r].data, m_parity[r].length, 0);
      m_waiting = 0;
    } else {
      m_waiting = static_cast<uint16_t>(m);
    }
    // Wraps from 65535 to 0, which is harmless because the decoder compares group numbers only for
    // equality.
    ++m_groupSeq;
    m_inGroup = 0;
  }

 private:
  FEC_EncoderCallback* m_callback;
  uint16_t m_k = kGroup;
  uint16_t m_m = kGroup;
  uint16_t m_groupSeq = 0;
  uint16_t m_inGroup = 0;
  Slot m_data[kGroup];
  Slot m_parity[kGroup];
  uint16_t m_nextParity = 0;
  uint16_t m_waiting = 0;
  unsigned char m_send[kSlot];  // a data packet with its attachment
};

// Payloads are released in index order: packets in unbroken sequence go out on arrival, and those
// beyond a gap wait in their slots until the group is finished.
class FECDecoder final : public FEC_Decoder {
 public:
  explicit FECDecoder(FEC_DecoderCallback* cb) : m_callback(cb) {}
  ~FECDecoder() override { Close(); }

  int Open() override {
    Close();
    if (!AllocSlots(m_data, kGroup) || !AllocSlots(m_parity, kGroup) || !AllocSlots(m_held, kGroup)) {
      Close();
      return -1;
    }
    return 0;
  }
  void Close() override {
    FreeSlots(m_data, kGroup);
    FreeSlots(m_parity, kGroup);
    FreeSlots(m_held, kGroup);
    m_open = false;
  }

  void Input(const unsigned char* packet, int length) override {
    if (!packet || length < kDataHeader || length > 2 * kSlot || !m_data[0].data) return;
    if (TypeOf(packet) == 3) {
      // The attachment starts where the data part's own length field says it ends.
      const int total = Be16(packet + 4);
      // The data part and the attachment must both be whole packets.
      if (total < kDataHeader || total >= length || length - total < kDataHeader) return;
      const unsigned char* parity = packet + total;
      // Parity of another group means the held data's turn has come. For example, parity of group
      // 1 arriving while group 0 is current first feeds in the held data of group 1.
      if (m_open && GroupOf(parity) != m_group) ReleaseHeld();
      const int index = IndexOf(packet);
      if (index >= kGroup || total > kSlot) return;
      std::memcpy(m_held[index].data, packet, static_cast<size_t>(total));
      // Restores the plain data type, so that ProcessPacket accepts the packet when it is
      // released.
      m_held[index].data[0] = static_cast<unsigned char>((m_held[index].data[0] & ~0x03) | 1);
      m_held[index].length = total;
      // Only the older group's parity is processed now. Processing the newer data first would
      // switch groups and finish the older one without this parity.
      ProcessPacket(parity, length - total);
      return;
    }
    // Separate parity for the current group may still repair it, so held data stays back; other
    // packets let it go first.
    if (!(TypeOf(packet) == 2 && m_open && GroupOf(packet) == m_group)) ReleaseHeld();
    ProcessPacket(packet, length);
  }

  void ProcessPacket(const unsigned char* packet, int length) override {
    if (!packet || length < kDataHeader || length > kMaxPacket || !m_data[0].data) return;
    const uint16_t group = GroupOf(packet);
    if (!m_open || group != m_group) {
      // Must run before the lengths are cleared, as it rebuilds and releases from those slots.
      if (m_open && !m_finished) CompleteGroup();
      for (int i = 0; i < kGroup; ++i) m_data[i].length = m_parity[i].length = 0;
      m_group = group;
      m_open = true;
      m_finished = false;
      m_released = 0;
      m_firstReleased = false;
    }
    // Late packets of a finished group are dropped.
    if (m_finished) return;
    const int k = KOf(packet), m = MOf(packet), index = IndexOf(packet);
    // Values from the wire index the fixed arrays, so they are checked before use.
    if (k < 1 || k > kGroup || index >= kGroup) return;
    m_k = static_cast<uint16_t>(k);
    m_m = static_cast<uint16_t>(m);
    const int type = TypeOf(packet);
    if (type == 2) {
      // Parity is kept so lost data packets of this group can be rebuilt.
      std::memcpy(m_parity[index].data, packet + 6, static_cast<size_t>(length - 6));
      m_parity[index].length = length - 6;
      RecoverIfPossible();
      return;
    }
    if (type != 1) return;
    std::memcpy(m_data[index].data, packet + 6, static_cast<size_t>(length - 6));
    m_data[index].length = length - 6;
    const int marker = MarkerOf(packet);
    if (index == 0) {
      m_firstReleased = true;
      m_released = 0;
      Release(0, marker);
    } else if (m_firstReleased && index == m_released + 1) {
      m_released = static_cast<uint16_t>(index);
      Release(index, marker);
    }
    // Late data can also be the piece that brings data and parity up to k.
    if (!m_finished) RecoverIfPossible();
  }

  int ReceivedDataCount() override { return Count(m_data); }
  int ReceivedParityCount() override { return Count(m_parity); }

  void Recover() override {
    if (!m_open || m_finished) return;
    Rebuild();
    FinishGroup();
  }

  // Releases what is stored beyond the last packet released, skipping packets that stayed lost.
  // Markers are not stored, so these go out with marker 0.
  void FinishGroup() override {
    if (!m_open || m_finished) return;
    int from = m_released + 1;
    if (!m_firstReleased) {
      from = 1;
      if (m_data[0].length > 0) {
        m_firstReleased = true;
        Release(0, 0);
      }
      m_released = 0;
    }
    for (int i = from; i < m_k && !m_finished; ++i) {
      if (m_data[i].length <= 0) continue;
      m_released = static_cast<uint16_t>(i);
      Release(i, 0);
    }
    m_finished = true;
  }

 private:
  static int Count(const Slot* slots) {
    int n = 0;
    for (int i = 0; i < kGroup; ++i) n += slots[i].length > 0 ? 1 : 0;
    return n;
  }

  void ReleaseHeld() {
    for (int i = 0; i < kGroup; ++i) {
      if (m_held[i].length <= 0) continue;
      const int length = m_held[i].length;
      // Cleared before processing, so an entry is handed over once even if a callback feeds in
      // another packet.
      m_held[i].length = 0;
      ProcessPacket(m_held[i].data, length);
    }
  }

  // Finishing a group that is left behind rebuilds what its parity allows first.
  void CompleteGroup() {
    Rebuild();
    FinishGroup();
  }

  void RecoverIfPossible() {
    const int data = Count(m_data), parity = Count(m_parity);
    // Any k pieces may do: with k = 4, data 0, 1 and 3 plus one parity packet trigger recovery of
    // packet 2. The group is then finished even if the rebuild fails.
    if (data < m_k && data + parity >= m_k) Recover();
  }

  void Release(int index, int marker) {
    const Slot& s = m_data[index];
    if (s.length < 2) return;
    // Releasing the last index ends the group; the flag is set before the callback runs.
    if (index == m_k - 1) m_finished = true;
    if (m_callback) m_callback->OnFECRecovered(this, s.data + 2, s.length - 2, Be16(s.data), marker);
  }

  // Rebuilds missing data packets of the current group from stored data and parity packets.
  void Rebuild() {
    const int k = m_k;
    if (Count(m_data) >= k || Count(m_data) + Count(m_parity) < k) return;
    // Each row is one equation over the k data packets: a received packet contributes a unit row,
    // and parity contributes its matrix row. The inverse then expresses lost packets through the
    // received ones.
    uint16_t a[kGroup][kGroup] = {};
    const Slot* rowSource[kGroup];
    bool rowIsParity[kGroup];
    int rows = 0;
    for (int j = 0; j < k; ++j)
      if (m_data[j].length > 0) {
        a[rows][j] = 1;
        rowSource[rows] = &m_data[j];
        rowIsParity[rows++] = false;
      }
    for (int r = 0; r < kGroup && rows < k; ++r)
      if (m_parity[r].length >= 2) {
        for (int j = 0; j < k; ++j) a[rows][j] = FECHelper::Matrix(r, j);
        rowSource[rows] = &m_parity[r];
        rowIsParity[rows++] = true;
      }
    if (rows < k) return;
    uint16_t inv[kGroup][kGroup];
    if (!Invert(a, inv, k)) return;
    int longest = 0;
    for (int i = 0; i < k; ++i)
      longest = std::max(longest, rowIsParity[i] ? rowSource[i]->length - 2 : rowSource[i]->length);
    const int words = (longest + 1) / 2;
    for (int p = 0; p < k; ++p) {
      if (m_data[p].length > 0) continue;
      uint16_t codedLength = 0;
      for (int i = 0; i < k; ++i) {
        // Data rows supply their plain region length, the same quantity the encoder coded into the
        // parity's first word.
        const uint16_t value = rowIsParity[i] ? Le16(rowSource[i]->data) : static_cast<uint16_t>(rowSource[i]->length);
        codedLength ^= FECHelper::GFMul(inv[p][i], value);
      }
      // Parity spans the longest region of its group, so a larger result cannot be a real length.
      if (codedLength < 2 || codedLength > kSlot || codedLength > 2 * words) continue;  // damaged parity
      for (int w = 0; w < (codedLength + 1) / 2; ++w) {
        uint16_t word = 0;
        for (int i = 0; i < k; ++i) {
          const Slot& s = *rowSource[i];
          // Skips the parity's length word, so that word w lines up in both kinds of source.
          const uint16_t v = rowIsParity[i] ? RegionWord(s.data + 2, s.length - 2, w) : RegionWord(s.data, s.length, w);
          word ^= FECHelper::GFMul(inv[p][i], v);
        }
        m_data[p].data[2 * w] = static_cast<unsigned char>(word);
        if (2 * w + 1 < kSlot) m_data[p].data[2 * w + 1] = static_cast<unsigned char>(word >> 8);
      }
      m_data[p].length = codedLength;
    }
  }

  // Gauss-Jordan elimination with row pivoting over GF(2^16).
  static bool Invert(uint16_t a[kGroup][kGroup], uint16_t inv[kGroup][kGroup], int n) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) inv[i][j] = i == j ? 1 : 0;
    for (int c = 0; c < n; ++c) {
      // Unit rows come first, so the diagonal can be zero: with packet 0 lost, the first row has
      // its 1 in column 1. A usable row is swapped in, in both matrices.
      int pivot = c;
      while (pivot < n && a[pivot][c] == 0) ++pivot;
      if (pivot == n) return false;
      for (int j = 0; j < n; ++j) {
        std::swap(a[c][j], a[pivot][j]);
        std::swap(inv[c][j], inv[pivot][j]);
      }
      // Copied because the loop overwrites a[c][c] with 1 while later columns still need the
      // divisor; f below is copied for the same reason.
      const uint16_t d = a[c][c];
      for (int j = 0; j < n; ++j) {
        a[c][j] = FECHelper::GFDiv(a[c][j], d);
        inv[c][j] = FECHelper::GFDiv(inv[c][j], d);
      }
      for (int r = 0; r < n; ++r) {
        if (r == c || a[r][c] == 0) continue;
        const uint16_t f = a[r][c];
        for (int j = 0; j < n; ++j) {
          a[r][j] ^= FECHelper::GFMul(f, a[c][j]);
          inv[r][j] ^= FECHelper::GFMul(f, inv[c][j]);
        }
      }
    }
    return true;
  }

  FEC_DecoderCallback* m_callback;
  uint16_t m_k = kGroup;
  uint16_t m_m = kGroup;
  uint16_t m_group = 0;
  bool m_open = false;
  bool m_finished = false;
  uint16_t m_released = 0;
  bool m_firstReleased = false;
  Slot m_data[kGroup];
  Slot m_parity[kGroup];
  Slot m_held[kGroup];
};

}  // namespace

FECHelper::FECHelper() { g_tables.Build(); }

uint16_t FECHelper::GFMul(uint16_t a, uint16_t b) {
  if (a == 0 || b == 0) return 0;
  // Builds on first use. Build sets its flag before filling the matrix, which stops this call from
  // recursing.
  g_tables.Build();
  return g_tables.antilog[g_tables.log[a] + g_tables.log[b]];
}

uint16_t FECHelper::GFDiv(uint16_t a, uint16_t b) {
  // Invert divides only by a pivot it has found to be nonzero, so it does not reach this throw.
  if (b == 0) throw std::domain_error("Denominator equals zero");
  if (a == 0) return 0;
  return GFMul(a, GFInv(b));
}

uint16_t FECHelper::GFPow(uint16_t a, int n) {
  if (a == 0) return 0;
  uint16_t r = 1;
  for (int i = 0; i < n; ++i) r = GFMul(r, a);
  return r;
}

uint16_t FECHelper::GFInv(uint16_t a) {
  g_tables.Build();
  return g_tables.inverse[a];
}

uint16_t FECHelper::Matrix(int row, int column) {
  g_tables.Build();
  return g_tables.matrix[row][column];
}

// Returns null when memory runs out. The callback is kept as a plain pointer and not owned, so it
// must outlive its use by the object.
FEC_Encoder* CreateFECEncoder(FEC_EncoderCallback* callback) { return new (std::nothrow) FECEncoder(callback); }
FEC_Decoder* CreateFECDecoder(FEC_DecoderCallback* callback) { return new (std::nothrow) FECDecoder(callback); }
