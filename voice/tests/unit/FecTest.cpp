/*
 * Tests forward error correction from the field arithmetic up to full recovery. The encoder
 * collects data packets into groups of up to four and computes parity for each group, and the
 * decoder uses that parity to rebuild what was lost and releases packets in sequence order. Both
 * deliver through callbacks, which the sinks copy. A group left incomplete needs an explicit flush
 * or finish call.
 */
#include "Fec.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Sent : FEC_EncoderCallback {
  std::vector<Bytes> packets;
  void OnFECPacket(FEC_Encoder*, const unsigned char* p, int n, int) override { packets.emplace_back(p, p + n); }
};

struct Released : FEC_DecoderCallback {
  std::vector<std::pair<uint16_t, Bytes>> packets;
  int OnFECRecovered(FEC_Decoder*, const unsigned char* p, int n, uint16_t seq, int) override {
    packets.emplace_back(seq, Bytes(p, p + n));
    return 0;
  }
};

// The content depends only on the sequence number and position, so neighbouring packets differ and
// a rebuilt one can be compared byte for byte.
Bytes Payload(int seq, int length) {
  Bytes b(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) b[i] = static_cast<unsigned char>(seq * 31 + i * 7);
  return b;
}

// The low two bits give the kind: 1 is data, 2 is parity alone, 3 is data with parity attached.
int Type(const Bytes& p) { return p[0] & 3; }

FECHelper g_helper;

}  // namespace

TEST(GaloisField, MultipliesWithOneReductionPerDoubling) {
  // Doubling 0x8000 gives 0x10000, which no longer fits in 16 bits; XOR with the field polynomial
  // 0x1100B brings it back to 0x100B.
  EXPECT_EQ(FECHelper::GFMul(0x8000, 2), 0x100B);
  EXPECT_EQ(FECHelper::GFMul(0, 1234), 0);
  EXPECT_EQ(FECHelper::GFMul(1, 1234), 1234);
  EXPECT_THROW(FECHelper::GFDiv(5, 0), std::domain_error);
  EXPECT_EQ(FECHelper::GFDiv(0, 7), 0);
  std::mt19937 rng(7);
  for (int i = 0; i < 1000; ++i) {
    // Gives values from 1 to 65535; zero is left out because it has no inverse.
    const auto a = static_cast<uint16_t>(rng() % 65535 + 1), b = static_cast<uint16_t>(rng() % 65535 + 1);
    EXPECT_EQ(FECHelper::GFMul(FECHelper::GFDiv(a, b), b), a);
    EXPECT_EQ(FECHelper::GFMul(a, FECHelper::GFInv(a)), 1);
  }
  // Row 0 holds ones, which is why the first parity packet is a plain XOR of the group.
  EXPECT_EQ(FECHelper::Matrix(0, 3), 1);
  EXPECT_EQ(FECHelper::Matrix(2, 1), 4);
}

TEST(FecEncoder, AttachesParityOfTheLastGroupToTheNextGroupsData) {
  Sent sent;
  std::unique_ptr<FEC_Encoder> enc(CreateFECEncoder(&sent));
  ASSERT_EQ(enc->Open(), 0);
  // The payload is a temporary that dies with the statement, so the encoder must be done with the
  // pointer when AddPacket returns.
  for (int i = 0; i < 6; ++i) enc->AddPacket(Payload(i, 10).data(), 10, static_cast<uint16_t>(i), 0);
  ASSERT_EQ(sent.packets.size(), 6u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Type(sent.packets[i]), 1);
  EXPECT_EQ(Type(sent.packets[4]), 3);
  // A data packet is 8 header bytes plus the payload of 10, so the attachment starts at 18. The
  // upper half of its second byte is the parity index.
  EXPECT_EQ(sent.packets[4][18 + 1] >> 4, 0);  // attached parity index 0 behind the 18-byte data packet
  EXPECT_EQ(sent.packets[5][18 + 1] >> 4, 1);
  enc->Flush(false);  // a group of two: the two waiting parity packets of group 0 go out alone first
  ASSERT_GE(sent.packets.size(), 8u);
  EXPECT_EQ(Type(sent.packets[6]), 2);
  EXPECT_EQ(Type(sent.packets[7]), 2);
}

TEST(FecEncoder, ShortGroupGetsOneParityPerPacketAndXorRowZero) {
  Sent sent;
  std::unique_ptr<FEC_Encoder> enc(CreateFECEncoder(&sent));
  ASSERT_EQ(enc->Open(), 0);
  const Bytes a = Payload(1, 3), b = Payload(2, 4), c = Payload(3, 4);
  enc->AddPacket(a.data(), 3, 1, 0);
  enc->AddPacket(b.data(), 4, 2, 0);
  enc->AddPacket(c.data(), 4, 3, 0);
  // Ends the group at three packets, so three parity packets follow the three data packets and
  // index 3 below is the first of them.
  enc->FlushNow();
  ASSERT_EQ(sent.packets.size(), 6u);
  const Bytes& p0 = sent.packets[3];
  EXPECT_EQ(Type(p0), 2);
  EXPECT_EQ(p0[0] >> 4, 3);     // K field
  EXPECT_EQ(p0[1] & 0x0F, 3);   // M field
  EXPECT_EQ(p0.size(), 8u + 6); // coded lengths 5, 6, 6 -> L = 6
  // Row 0 is plain XOR of the lengths and of the regions (sequence number, payload, zero pad).
  EXPECT_EQ(p0[6] | (p0[7] << 8), 5 ^ 6 ^ 6);
  // The sequence number leads each region, high byte first, and is protected along with the
  // payload. That makes the coded length the payload plus two: 3 bytes become 5 and are padded to
  // 6.
  const Bytes ra = {0, 1, a[0], a[1], a[2], 0}, rb = {0, 2, b[0], b[1], b[2], b[3]}, rc = {0, 3, c[0], c[1], c[2], c[3]};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p0[8 + i], ra[i] ^ rb[i] ^ rc[i]) << i;
}

TEST(FecEncoder, OnePacketGroupParityEqualsItsRegion) {
  Sent sent;
  std::unique_ptr<FEC_Encoder> enc(CreateFECEncoder(&sent));
  ASSERT_EQ(enc->Open(), 0);
  const Bytes a = Payload(9, 4);
  enc->AddPacket(a.data(), 4, 0x0102, 0);
  enc->FlushNow();
  ASSERT_EQ(sent.packets.size(), 2u);
  const Bytes& parity = sent.packets[1];
  // With a single packet the XOR has only one term. The sequence number 0x0102 appears as the
  // bytes 1 and 2.
  const Bytes region = {1, 2, a[0], a[1], a[2], a[3]};
  EXPECT_EQ(Bytes(parity.begin() + 8, parity.end()), region);
}

// Sends 4 groups of 4 through encoder and decoder, dropping the listed data packets (by overall index).
class FecRecovery : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(FecRecovery, RebuildsUpToFourLostPacketsOfAGroup) {
  Sent sent;
  std::unique_ptr<FEC_Encoder> enc(CreateFECEncoder(&sent));
  ASSERT_EQ(enc->Open(), 0);
  std::map<int, Bytes> payloads;
  for (int i = 0; i < 16; ++i) {
    // Lengths run from 20 to 24, so recovery has to restore the right length as well as the bytes.
    payloads[i] = Payload(i, 20 + i % 5);
    enc->AddPacket(payloads[i].data(), static_cast<int>(payloads[i].size()), static_cast<uint16_t>(i), 0);
  }
  enc->FlushNow();
  // Group 0's parity rides on group 1's data; a lost type-3 packet loses its attachment too.
  const std::vector<int> lost = GetParam();
  Released out;
  std::unique_ptr<FEC_Decoder> dec(CreateFECDecoder(&out));
  ASSERT_EQ(dec->Open(), 0);
  int dataIndex = 0;
  for (const Bytes& p : sent.packets) {
    const bool isData = Type(p) != 2;
    // Only data packets are counted and dropped; parity sent alone always gets through. The
    // patterns used stay within indexes 0 to 3, so packets 4 to 7, which carry group 0's parity,
    // all arrive.
    const bool drop = isData && std::find(lost.begin(), lost.end(), dataIndex) != lost.end();
    if (isData) ++dataIndex;
    if (!drop) dec->Input(p.data(), static_cast<int>(p.size()));
  }
  dec->FinishGroup();
  std::map<uint16_t, Bytes> got;
  std::vector<uint16_t> order;
  for (auto& [seq, bytes] : out.packets) {
    got[seq] = bytes;
    order.push_back(seq);
  }
  // Plain sorting works here because the numbers run from 0 to 15 and do not wrap.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  for (int i = 0; i < 4; ++i) {  // group 0 had all four parity packets available
    ASSERT_TRUE(got.count(static_cast<uint16_t>(i))) << "packet " << i;
    EXPECT_EQ(got[static_cast<uint16_t>(i)], payloads[i]);
  }
  // Covers the later groups too: whatever was released must match what was sent.
  for (auto& [seq, bytes] : got) EXPECT_EQ(bytes, payloads[seq]) << seq;
}

// Ranges from no loss to the whole group; in the last case the four packets are rebuilt from
// parity alone.
INSTANTIATE_TEST_SUITE_P(LossPatterns, FecRecovery,
                         ::testing::Values(std::vector<int>{}, std::vector<int>{0}, std::vector<int>{2},
                                           std::vector<int>{1, 3}, std::vector<int>{0, 1, 2},
                                           std::vector<int>{0, 1, 2, 3}));

TEST(FecDecoder, HoldsAnEarlyPacketUntilItsPredecessorArrives) {
  Sent sent;
  std::unique_ptr<FEC_Encoder> enc(CreateFECEncoder(&sent));
  ASSERT_EQ(enc->Open(), 0);
  // Three packets leave the group of four open, so no parity exists and the decoder can only
  // reorder.
  for (int i = 0; i < 3; ++i) enc->AddPacket(Payload(i, 8).data(), 8, static_cast<uint16_t>(i), 0);
  Released out;
  std::unique_ptr<FEC_Decoder> dec(CreateFECDecoder(&out));
  ASSERT_EQ(dec->Open(), 0);
  dec->Input(sent.packets[0].data(), static_cast<int>(sent.packets[0].size()));
  dec->Input(sent.packets[2].data(), static_cast<int>(sent.packets[2].size()));
  EXPECT_EQ(out.packets.size(), 1u);
  dec->Input(sent.packets[1].data(), static_cast<int>(sent.packets[1].size()));
  ASSERT_EQ(out.packets.size(), 2u);  // index 1 released; 2 waits for the group to finish
  dec->FinishGroup();
  ASSERT_EQ(out.packets.size(), 3u);
  EXPECT_EQ(out.packets[2].first, 2);
}

TEST(FecDecoder, DropsMalformedPackets) {
  Released out;
  std::unique_ptr<FEC_Decoder> dec(CreateFECDecoder(&out));
  ASSERT_EQ(dec->Open(), 0);
  // Bytes 4 and 5 hold the data length, high byte first: 0x0020 is 32 in a packet of 10 bytes, and
  // 0x0009 leaves only 3 of 12 bytes for an attachment that needs its own 8-byte header. An index
  // sits in the upper half of the second byte and must be below 4 in a group of four.
  const std::vector<Bytes> bad = {
      {0x41, 0x00, 0, 0},                                 // shorter than a header
      {0x43, 0x00, 0, 0, 0x00, 0x20, 0, 1, 5, 6},         // type 3 whose data length runs past the packet
      {0x43, 0x00, 0, 0, 0x00, 0x09, 0, 1, 5, 6, 7, 8},   // type 3 whose attachment is too short
      {0x41, 0x50, 0, 0, 0x00, 0x0A, 0, 1, 5, 6},         // data index 5
      {0x01, 0x00, 0, 0, 0x00, 0x0A, 0, 1, 5, 6},         // K of 0
      {0x42, 0x54, 0, 0, 0, 0, 0, 0, 1, 2},               // parity index 5
  };
  for (const Bytes& p : bad) dec->Input(p.data(), static_cast<int>(p.size()));
  Bytes huge(3100, 0);
  huge[0] = 0x41;
  dec->Input(huge.data(), static_cast<int>(huge.size()));
  // Forces out anything still waiting, so an empty result means the packets were dropped and not
  // just held back.
  dec->FinishGroup();
  EXPECT_TRUE(out.packets.empty());
}
