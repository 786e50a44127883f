/*
 * Checks the allocator and the name trees of SharedHeap on a zeroed 4096-byte buffer that the
 * fixture lays out afresh for each test. The tests read raw words with Get and compare them with
 * literal offsets, so a change to the section's layout has to be made here too. Several end by
 * checking that the free list is back to one chunk at 88, which shows that freeing and merging
 * lost no bytes. The last test damages the section on purpose and passes if the heap calls come
 * back.
 */
#include "SharedHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

using sharemem::SharedHeap;

namespace {

// A small section in plain memory.
class HeapFixture : public ::testing::Test {
 protected:
  static constexpr uint32_t kSize = 4096;
  HeapFixture() : m_memory(kSize / 8, 0), m_heap(reinterpret_cast<uint8_t*>(m_memory.data()), kSize) {
    m_heap.Initialize();
  }

  // (offset, size) of every chunk on the free list between the sentinels.
  std::vector<std::pair<uint32_t, uint32_t>> FreeList() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // 64 + 12 is the forward link of the first sentinel. The walk ends at the last one, which sits
    // at memTail() + 8 and so fails the range test. With chunks of 16 bytes or more a sound list
    // has at most 256 entries, so the cap of 1000 matters only for a list that loops.
    for (uint32_t c = m_heap.Get(64 + 12); c < m_heap.memTail() && out.size() < 1000; c = m_heap.Get(c + 12))
      out.emplace_back(c, m_heap.Get(c + 4) & ~7u);
    return out;
  }
  // The payload starts 8 bytes into its chunk and the size word is at chunk + 4; its low three
  // bits are not part of the size.
  uint32_t ChunkOf(uint32_t payload) const { return m_heap.Get(payload - 8 + 4) & ~7u; }
  // With nothing allocated, one free chunk runs from 88 to memTail(): 4072 - 88 = 3984 bytes.
  uint32_t Whole() const { return m_heap.memTail() - 88; }

  // 64-bit elements align the section to 8 bytes. Must stay declared before m_heap, which is built
  // from its address.
  std::vector<uint64_t> m_memory;
  SharedHeap m_heap;
};

}  // namespace

TEST_F(HeapFixture, InitialLayout) {
  // 4096 - 24 = 4072; the 24 bytes kept back hold the closing marker and the end sentinel. A size
  // word of 9 is a size of 8 with bit 0 set.
  const uint32_t tail = (kSize - 24) & ~7u;
  struct Field {
    uint32_t offset, value;
  } fields[] = {{0, kSize},     {4, 64},          {8, tail},           {64, 0},           {68, 16},
                {72, 0},        {76, 88},         {80, 16},            {84, 9},           {88, 9},
                {92, tail - 88}, {96, 64},        {100, tail + 8},     {tail, tail - 88}, {tail + 4, 9},
                {tail + 8, 9},  {tail + 12, 16},  {tail + 16, 88},     {tail + 20, 0}};
  for (const auto& f : fields) EXPECT_EQ(m_heap.Get(f.offset), f.value) << "at " << f.offset;
  EXPECT_TRUE(m_heap.HasValidHeader());
}

TEST_F(HeapFixture, ChunkSizesAndSplitting) {
  // A chunk is the request plus 8, rounded up to a multiple of 8 and at least 16: 9 gives 17, so
  // 24; 0 gives 8, raised to 16.
  struct Case {
    uint32_t request, chunk;
  } sizes[] = {{1, 16}, {8, 16}, {9, 24}, {24, 32}, {0, 16}};
  for (const auto& c : sizes) {
    const uint32_t p = m_heap.Allocate(c.request);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(ChunkOf(p), c.chunk) << "request " << c.request;
    m_heap.Free(p);
  }

  // A free chunk of 48 serving a 16-byte chunk splits into 16 and 32.
  uint32_t a = m_heap.Allocate(40), guard = m_heap.Allocate(1);
  // Without the guard this chunk would merge with the large free one behind it and leave no
  // 48-byte hole to reuse.
  m_heap.Free(a);
  uint32_t small = m_heap.Allocate(8);
  EXPECT_EQ(small, a);
  EXPECT_EQ(ChunkOf(small), 16u);
  EXPECT_EQ(FreeList().front(), std::make_pair(a - 8 + 16, 32u));
  m_heap.Free(small);
  m_heap.Free(guard);
  EXPECT_EQ(FreeList(), (std::vector<std::pair<uint32_t, uint32_t>>{{88, Whole()}}));

  // One of 40 is not split: 24 would remain.
  a = m_heap.Allocate(32);
  guard = m_heap.Allocate(1);
  m_heap.Free(a);
  small = m_heap.Allocate(8);
  EXPECT_EQ(small, a);
  // The 24 spare bytes stay with the allocation.
  EXPECT_EQ(ChunkOf(small), 40u);
}

TEST_F(HeapFixture, FreeingNeighboursMerges) {
  const uint32_t a = m_heap.Allocate(16), b = m_heap.Allocate(32), c = m_heap.Allocate(8), guard = m_heap.Allocate(8);
  const uint32_t total = ChunkOf(a) + ChunkOf(b) + ChunkOf(c);
  // b goes first, between two used neighbours, so a then has to merge forwards and c backwards: 24
  // + 40 + 16 = 80.
  m_heap.Free(b);
  m_heap.Free(a);
  m_heap.Free(c);
  const auto list = FreeList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], std::make_pair(a - 8, total));
  m_heap.Free(guard);
  EXPECT_EQ(FreeList(), (std::vector<std::pair<uint32_t, uint32_t>>{{88, Whole()}}));
}

TEST_F(HeapFixture, FillThenFreeEverythingRestoresOneChunk) {
  std::vector<uint32_t> taken;
  std::mt19937 rng(7);
  for (;;) {
    const uint32_t p = m_heap.Allocate(rng() % 100);
    if (!p) break;
    taken.push_back(p);
  }
  // Requests stop at 99 bytes, so a chunk needs at most 112 and 3984 bytes hold well over 20.
  EXPECT_GT(taken.size(), 20u);
  std::shuffle(taken.begin(), taken.end(), rng);
  for (uint32_t p : taken) m_heap.Free(p);
  EXPECT_EQ(FreeList(), (std::vector<std::pair<uint32_t, uint32_t>>{{88, Whole()}}));
  m_heap.Free(0);  // nothing
}

TEST_F(HeapFixture, BadFreesAreRefused) {
  const uint32_t p = m_heap.Allocate(16);
  const auto before = FreeList();
  // In turn: misaligned, in the header, inside the first sentinel, in the last word, past the end,
  // and so high that adding 16 wraps to 0.
  for (uint32_t bad : {p + 4, 8u, 70u, kSize - 4, kSize + 100, 0xFFFFFFF0u}) m_heap.Free(bad);
  EXPECT_EQ(FreeList(), before);
  m_heap.Free(p);
  m_heap.Free(p);  // twice: the chunk is no longer in use
  EXPECT_EQ(FreeList(), (std::vector<std::pair<uint32_t, uint32_t>>{{88, Whole()}}));
}

namespace {
// In-order names, checking parent links and order on the way.
void Walk(const SharedHeap& h, uint32_t node, uint32_t parent, std::vector<std::string>* out) {
  if (!node) return;
  ASSERT_EQ(h.Get(node + SharedHeap::kParent), parent);
  Walk(h, h.Get(node + SharedHeap::kLeft), node, out);
  std::string name;
  ASSERT_TRUE(h.ReadName(h.Get(node + SharedHeap::kName), &name));
  out->push_back(name);
  Walk(h, h.Get(node + SharedHeap::kRight), node, out);
}
}  // namespace

TEST_F(HeapFixture, TreeRemoveKeepsOtherNodesWhereTheyAre) {
  const uint32_t head = SharedHeap::kValuesHead;
  std::map<std::string, uint32_t> nodes;
  // The order of insertion gives the shape: m on top, f and t below it, a and h under f, g under
  // h, z under t.
  for (const char* n : {"m", "f", "t", "a", "h", "g", "z"}) nodes[n] = m_heap.FindOrInsert(head, n, true);
  EXPECT_EQ(m_heap.FindOrInsert(head, "h", false), nodes["h"]);
  EXPECT_EQ(m_heap.FindOrInsert(head, "q", false), 0u);

  struct Step {
    const char* remove;
    std::vector<std::string> left;
  } steps[] = {
      {"m", {"a", "f", "g", "h", "t", "z"}},  // two children: "h" (with its left child) moves up
      {"f", {"a", "g", "h", "t", "z"}},       // two children, predecessor is the left child
      {"t", {"a", "g", "h", "z"}},            // right child only
      {"h", {"a", "g", "z"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.remove);
    m_heap.Remove(nodes[s.remove]);
    nodes.erase(s.remove);
    std::vector<std::string> names;
    Walk(m_heap, m_heap.Get(head), head, &names);
    EXPECT_EQ(names, s.left);
    // Nodes must keep their offsets, so a removal has to relink nodes and not copy a name from one
    // to another.
    for (auto& [name, node] : nodes) EXPECT_EQ(m_heap.FindOrInsert(head, name.c_str(), false), node) << name;
  }
  m_heap.Clear(head);
  EXPECT_EQ(m_heap.Get(head), 0u);
  EXPECT_EQ(FreeList(), (std::vector<std::pair<uint32_t, uint32_t>>{{88, Whole()}}));
}

TEST_F(HeapFixture, NamesCompareAsSignedBytes) {
  const uint32_t head = SharedHeap::kAgentsHead;
  const uint32_t plain = m_heap.FindOrInsert(head, "aA", true);
  // As a signed byte 0xC3 is -61, below 'A' (65). The end of "a" counts as 0, so it sorts between
  // the two.
  const uint32_t high = m_heap.FindOrInsert(head, "a\xC3", true);
  EXPECT_EQ(m_heap.Get(plain + SharedHeap::kLeft), high) << "a byte above 0x7F sorts first";
  const uint32_t shorter = m_heap.FindOrInsert(head, "a", true);
  EXPECT_EQ(m_heap.Get(high + SharedHeap::kRight), shorter);
}

TEST_F(HeapFixture, GarbageInTheSectionIsNeverFollowed) {
  // Another process may scribble anything: nothing read from it may lead outside.
  std::mt19937 rng(1);
  for (int round = 0; round < 200; ++round) {
    m_heap.Initialize();
    std::vector<uint32_t> live;
    for (int i = 0; i < 10; ++i) live.push_back(m_heap.FindOrInsert(SharedHeap::kValuesHead, std::to_string(i).c_str(), true));
    // About half the values are below kSize, so they pass for offsets and get past a plain range
    // check.
    for (int i = 0; i < 8; ++i) m_heap.Put((rng() % (kSize / 4)) * 4, rng() % 2 ? rng() : rng() % kSize);
    m_heap.Allocate(rng() % 64);
    // Frees a tree node as a mere chunk, so the tree may still link to memory that is free or
    // handed out again.
    m_heap.Free(live[rng() % live.size()]);
    m_heap.FindOrInsert(SharedHeap::kValuesHead, "new", true);
    m_heap.Remove(live[rng() % live.size()]);
    m_heap.Clear(SharedHeap::kValuesHead);
  }
  SUCCEED();
}
