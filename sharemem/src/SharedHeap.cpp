/*
 * Runs a first-fit allocator and unbalanced binary name trees inside one byte range, addressing
 * everything by offset from its base. Operations that change the structure open a Transaction;
 * while it is open with a journal present, Put passes the old value to Record before changing a
 * field, and the outermost Commit empties the journal. Tree changes call Allocate and Free inside
 * their own transaction, so the heap changes join it. HasRoom is asked up front so that an
 * operation does not run out of records midway. An early return still commits; only Recover puts
 * old values back.
 */
#include "SharedHeap.h"

#include <signal.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace sharemem {

namespace {
constexpr uint32_t kUsed = 1;
// Journal payload: magic, count of records, capacity, 0, then records of
// {field offset, old value}.
constexpr uint32_t kJournalMagic = 0x4C4E524A;  // "JRNL"
constexpr uint32_t kJournalCount = 4, kJournalCapacity = 8, kJournalRecords = 16;
// With 2048 entries this is 16 + 8 * 2048 = 16400 bytes, so a smaller section cannot hold a
// journal.
constexpr uint32_t kJournalBytes = kJournalRecords + 8 * SharedHeap::kJournalEntries;
// Records one operation may need at most (a split allocation: eight fields
// and the two link words of the chunk handed out).
constexpr uint32_t kAllocateRecords = 10, kFreeRecords = 8, kTreeRecords = 40;

std::atomic<uint32_t> g_stopAfter{0};

// Zero means the countdown is off. fetch_sub returns the value before the decrement, so a setting
// of 3 kills the process on its third step.
void Step() {
  if (g_stopAfter.load(std::memory_order_relaxed) == 0) return;
  if (g_stopAfter.fetch_sub(1) == 1) raise(SIGKILL);
}

// The order of the section writes is what makes them undoable.
void Fence() { std::atomic_signal_fence(std::memory_order_seq_cst); }
}  // namespace

void SharedHeap::StopAfterStepsForTesting(uint32_t steps) { g_stopAfter = steps; }
uint32_t SharedHeap::StepsLeftForTesting() { return g_stopAfter; }

// The last 24 bytes hold the tail fence (8) and tail sentinel (16), and the tail is rounded down
// to a multiple of 8. A size of 4096 puts it at 4072.
SharedHeap::SharedHeap(uint8_t* base, uint32_t size)
    : m_base(base), m_size(size), m_memTail(size >= 24 ? (size - 24) & ~7u : 0) {}

uint32_t SharedHeap::Get(uint32_t off) const {
  // Written as a subtraction because off + 4 could wrap: 0xFFFFFFFE + 4 would be 2 and pass.
  if (off > m_size || m_size - off < 4) {
    Corrupt("read outside the section");
    return 0;
  }
  uint32_t v;
  std::memcpy(&v, m_base + off, 4);
  return v;
}

// Writes without a record. The journal's own fields must go through here, because Put would call
// Record again for each of them.
void SharedHeap::RawPut(uint32_t off, uint32_t v) {
  if (off > m_size || m_size - off < 4) {
    Corrupt("write outside the section");
    return;
  }
  std::memcpy(m_base + off, &v, 4);
}

void SharedHeap::Put(uint32_t off, uint32_t v) {
  if (off > m_size || m_size - off < 4) {
    Corrupt("write outside the section");
    return;
  }
  if (m_depth > 0 && m_journal) Record(off);
  std::memcpy(m_base + off, &v, 4);
  Fence();
  Step();
}

void SharedHeap::Record(uint32_t off) {
  const uint32_t count = Get(m_journal + kJournalCount);
  if (count >= kJournalEntries) {
    Corrupt("journal full");
    return;
  }
  // The record is complete before the count covers it, and the count covers
  // it before the field changes.
  const uint32_t at = m_journal + kJournalRecords + 8 * count;
  RawPut(at, off);
  RawPut(at + 4, Get(off));
  Fence();
  Step();
  RawPut(m_journal + kJournalCount, count + 1);
  Fence();
  Step();
}

// Everything about the journal is checked on each call, since its offset and contents come from
// the section. A result of 0 makes the heap work without undo records.
uint32_t SharedHeap::Journal() const {
  const uint32_t j = Get(kJournalAt);
  if (j == 0 || !IsPayload(j, kJournalBytes) || Get(j) != kJournalMagic || Get(j + kJournalCapacity) != kJournalEntries)
    return 0;
  return j;
}

// The allocation here runs before a journal exists, so it is not recorded itself.
void SharedHeap::EnsureJournal() {
  if (Journal()) return;
  const uint32_t j = Allocate(kJournalBytes);
  if (!j) {
    Corrupt("no room for the journal");
    return;
  }
  RawPut(j, kJournalMagic);
  RawPut(j + kJournalCount, 0);
  RawPut(j + kJournalCapacity, kJournalEntries);
  RawPut(j + 12, 0);
  Fence();
  // Stored last, so that Journal() cannot find a payload whose header is still being filled in.
  RawPut(kJournalAt, j);
}

// Restores with RawPut, as recording the undo would overwrite the records being read.
bool SharedHeap::Recover() {
  const uint32_t j = Journal();
  if (!j) return false;
  uint32_t count = Get(j + kJournalCount);
  if (count == 0) return false;
  // The count comes from the section, so it is clamped to keep the loop inside the journal
  // payload.
  if (count > kJournalEntries) count = kJournalEntries;
  // Newest first, so a field written twice gets its oldest value back.
  for (uint32_t i = count; i-- > 0;) {
    const uint32_t off = Get(j + kJournalRecords + 8 * i), old = Get(j + kJournalRecords + 8 * i + 4);
    // Skips records that are misaligned, out of range or aimed at the journal itself, which would
    // change the records still to be applied.
    if (off % 4 != 0 || off > m_size - 4 || (off + 4 > j && off < j + kJournalBytes)) continue;
    RawPut(off, old);
  }
  Fence();
  // Emptied only after all fields are restored. If this process dies in the loop, the next one
  // repeats the whole undo, and writing the same old values twice does no harm.
  RawPut(j + kJournalCount, 0);
  std::fprintf(stderr, "Linqua: shared section: undid %u writes of a writer that died\n", count);
  return true;
}

void SharedHeap::Begin() {
  if (m_depth++ > 0) return;
  // Every holder commits before it lets go, so records found now are those of
  // a holder that died; normally the abandoned lock has already undone them.
  Recover();
  m_journal = Journal();
}

void SharedHeap::Commit() {
  // Only the outermost scope empties the journal; an inner one that did so would make its part
  // permanent while the outer change could still be cut short.
  if (m_depth == 0 || --m_depth > 0) return;
  if (m_journal) {
    Fence();
    RawPut(m_journal + kJournalCount, 0);
    Fence();
    Step();
  }
  m_journal = 0;
}

bool SharedHeap::HasRoom(uint32_t n) const {
  if (!m_journal) return true;
  if (Get(m_journal + kJournalCount) + n <= kJournalEntries) return true;
  Corrupt("journal full");
  return false;
}

void SharedHeap::Corrupt(const char* what) const { std::fprintf(stderr, "Linqua: shared section: %s\n", what); }

// Runs with no transaction open, so its Puts are not recorded. Clearing the header also leaves
// kJournalAt at 0, so Journal() finds nothing until EnsureJournal stores an offset.
void SharedHeap::Initialize() {
  std::memset(m_base, 0, kHeaderSize);
  const uint32_t tail = m_memTail;
  Put(0, m_size);
  Put(4, kMemHead);
  Put(8, tail);
  // Head sentinel (free, 16) and head fence (used, 8).
  Put(64, 0);
  Put(68, 16);
  Put(72, 0);
  Put(76, kFirstChunk);
  Put(80, 16);
  Put(84, 8 | kUsed);
  // The free space.
  Put(88, 8 | kUsed);
  // One free chunk spans the whole heap at first: for a size of 4096 it is 4072 - 88 = 3984 bytes,
  // linked between both sentinels.
  Put(92, tail - kFirstChunk);
  Put(96, 64);
  Put(100, tail + 8);
  // Tail fence (used, 8) and tail sentinel (free, 16).
  Put(tail, tail - kFirstChunk);
  Put(tail + 4, 8 | kUsed);
  Put(tail + 8, 8 | kUsed);
  Put(tail + 12, 16);
  Put(tail + 16, kFirstChunk);
  Put(tail + 20, 0);
}

// Compares only fields that Allocate and Free leave alone: sizes, fixed offsets and the tags of
// fences and sentinels. The minimum size is tested first, so the fixed offsets are in range.
bool SharedHeap::HasValidHeader() const {
  return m_size >= 256 && Get(0) == m_size && Get(4) == kMemHead && Get(8) == m_memTail && Get(68) == 16 &&
         Get(84) == (8 | kUsed) && Get(m_memTail + 4) == (8 | kUsed) && Get(m_memTail + 12) == 16;
}

// A chunk counts as genuine when its size tag is repeated in the first word of the chunk behind
// it. Every resize or change of use therefore has to write both places.
bool SharedHeap::IsChunk(uint32_t c) const {
  if (c % 8 != 0 || c < kFirstChunk || c >= m_memTail) return false;
  const uint32_t tag = Get(c + 4);
  const uint32_t size = tag & ~7u;
  return (tag & 6) == 0 && size >= 8 && size <= m_memTail - c && Get(c + size) == tag;
}

// The sentinels lie outside the range IsChunk accepts, so they are allowed by their offsets.
bool SharedHeap::IsFreeListChunk(uint32_t c) const {
  if (c == kMemHead || c == m_memTail + 8) return true;
  return IsChunk(c) && !ChunkUsed(c) && ChunkSize(c) >= 16;
}

uint32_t SharedHeap::PayloadCapacity(uint32_t p) const {
  // Keeps p - 8 from wrapping or pointing below the first chunk.
  if (p < kFirstChunk + 8) return 0;
  const uint32_t c = p - 8;
  if (!IsChunk(c) || !ChunkUsed(c)) return 0;
  return ChunkSize(c) - 8;
}

bool SharedHeap::IsPayload(uint32_t p, uint32_t len) const {
  const uint32_t capacity = PayloadCapacity(p);
  return capacity > 0 && capacity >= len;
}

bool SharedHeap::ReadName(uint32_t p, std::string* out) const {
  const uint32_t capacity = PayloadCapacity(p);
  if (!capacity) return false;
  // The search stops at the payload's capacity, so a name without a terminator is rejected instead
  // of being read into the next chunk.
  const void* end = std::memchr(m_base + p, 0, capacity);
  if (!end) return false;
  out->assign(reinterpret_cast<const char*>(m_base + p), static_cast<const uint8_t*>(end) - (m_base + p));
  return true;
}

// Takes the first free chunk, in address order, that is large enough and returns its payload
// offset, or 0 when none fits or the list is broken.
uint32_t SharedHeap::Allocate(uint32_t n) {
  // Also keeps n + 15 below from wrapping.
  if (n > m_memTail) return 0;
  Transaction transaction(*this);
  if (!HasRoom(kAllocateRecords)) return 0;
  // Header plus payload rounded up; a free chunk needs room for its two links,
  // so no chunk is smaller than 16.
  uint32_t need = (n + 15) & ~7u;
  // The rounding gives 16 for n = 1, 24 for n = 9 and 40 for n = 25; only n = 0 comes out lower,
  // at 8, and is raised here.
  if (need < 16) need = 16;
  uint32_t c = Get(kMemHead + 12);
  for (uint32_t steps = 0; c < m_memTail; ++steps) {
    // Free chunks are at least 16 bytes, so more than m_size / 16 steps means a loop. The head
    // sentinel passes IsFreeListChunk but must not turn up again as a successor.
    if (steps > m_size / 16 || !IsFreeListChunk(c) || c == kMemHead) {
      Corrupt("free list broken");
      return 0;
    }
    const uint32_t size = ChunkSize(c);
    const uint32_t prev = Get(c + 8), next = Get(c + 12);
    if (size >= need) {
      if (!IsFreeListChunk(prev) || !IsFreeListChunk(next)) {
        Corrupt("free list broken");
        return 0;
      }
      // The caller writes over the links; an undone allocation needs them back.
      if (m_journal) {
        Record(c + 8);
        Record(c + 12);
      }
      // Splits only if at least 32 bytes remain. With need 40, a chunk of 72 leaves a free 32,
      // while one of 64 is handed out whole. The rest takes over the old chunk's place in the
      // list, which keeps the address order.
      if (size - need >= 32) {
        const uint32_t rest = c + need;
        Put(c + 4, need | kUsed);
        Put(rest, need | kUsed);
        Put(rest + 4, size - need);
        Put(rest + 8, prev);
        Put(rest + 12, next);
        Put(prev + 12, rest);
        Put(next + 8, rest);
        // This is the first word of the chunk behind the rest, which mirrors the new free size.
        Put(rest + size - need, size - need);
      } else {
        Put(prev + 12, next);
        Put(next + 8, prev);
        Put(c + 4, size | kUsed);
        Put(c + size, size | kUsed);
      }
      return c + 8;
    }
    c = next;
  }
  return 0;
}

// Merges the chunk with free neighbours at once, so two free chunks do not end up side by side.
// Freeing 0 does nothing, which lets callers pass unset fields directly.
void SharedHeap::Free(uint32_t payload) {
  if (payload == 0) return;
  if (!PayloadCapacity(payload)) {
    Corrupt("free of something that is not a used chunk");
    return;
  }
  Transaction transaction(*this);
  if (!HasRoom(kFreeRecords)) return;
  const uint32_t c = payload - 8;
  const uint32_t size = ChunkSize(c);
  const uint32_t next = c + size;
  const uint32_t prevTag = Get(c);
  const uint32_t prev = c - (prevTag & ~7u);
  // Neighbours must agree with the chunk's tags before anything is relinked.
  const bool prevOk = prevTag & kUsed ? true : (prev >= kFirstChunk && IsChunk(prev) && ChunkSize(prev) == (prevTag & ~7u));
  // The fences are marked in use, so merging stops at both ends of the heap and never reaches a
  // sentinel.
  const bool nextIsFence = next == m_memTail;
  const bool nextOk = nextIsFence || IsChunk(next);
  if (!prevOk || !nextOk) {
    Corrupt("chunk neighbours do not match");
    return;
  }
  const bool prevFree = !(prevTag & kUsed);
  const bool nextFree = !nextIsFence && !ChunkUsed(next);
  // No free neighbour: the chunk needs its own place in the list, found by walking the chunks
  // upwards to the next free one.
  if (!prevFree && !nextFree) {
    Put(c + 4, size);
    Put(next, size);
    // The first free chunk after c, walking over used ones; the tail sentinel ends the walk.
    uint32_t f = next;
    for (uint32_t steps = 0; f < m_memTail + 8; ++steps) {
      const uint32_t fsize = f == m_memTail ? 8 : ChunkSize(f);
      if (steps > m_size / 8 || fsize == 0 || (f != m_memTail && !IsChunk(f))) {
        Corrupt("chunk chain broken");
        // Returning commits instead of undoing, so the used tags have to be put back by hand.
        Put(c + 4, size | kUsed);
        Put(next, size | kUsed);
        return;
      }
      if (f != m_memTail && f != next && !ChunkUsed(f)) break;
      f += fsize;
    }
    const uint32_t before = Get(f + 8);
    Put(c + 8, before);
    Put(c + 12, f);
    Put(before + 12, c);
    Put(f + 8, c);
  } else if (!prevFree && nextFree) {
    // The chunk absorbs its free successor and takes over that one's list links. No free chunk
    // lies between the two, so the address order holds.
    const uint32_t merged = size + ChunkSize(next);
    const uint32_t np = Get(next + 8), nn = Get(next + 12);
    Put(c + 4, merged);
    Put(c + 8, np);
    Put(c + 12, nn);
    Put(np + 12, c);
    Put(nn + 8, c);
    Put(c + merged, merged);
  } else if (prevFree && !nextFree) {
    // The predecessor only grows; its position in the list and its links stay as they are.
    const uint32_t merged = ChunkSize(prev) + size;
    Put(prev + 4, merged);
    Put(prev + merged, merged);
  } else {
    // The successor leaves the list and the predecessor covers all three: 32 + 24 + 40 gives one
    // free chunk of 96.
    const uint32_t merged = ChunkSize(prev) + size + ChunkSize(next);
    const uint32_t np = Get(next + 8), nn = Get(next + 12);
    Put(np + 12, nn);
    Put(nn + 8, np);
    Put(prev + 4, merged);
    Put(prev + merged, merged);
  }
}

namespace {
// Fixes the order of bytes above 127, because the signedness of plain char varies between
// platforms and all users of a tree must agree. Byte 0xE9 counts as -23 and sorts before 'a'.
int CompareSigned(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto x = static_cast<signed char>(*a), y = static_cast<signed char>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}
}  // namespace

// The root hangs on the head's left link, so the head serves as parent of the first node. Returns
// the node's offset, or 0 when the name is absent and not inserted, memory runs out or the tree is
// broken.
uint32_t SharedHeap::FindOrInsert(uint32_t head, const char* name, bool insert) {
  uint32_t parent = head;
  uint32_t node = Get(head + kLeft);
  bool smaller = true;
  std::string nodeName;
  for (uint32_t depth = 0; node; ++depth) {
    // A node takes a 32-byte chunk and its name at least 16, so a path longer than m_size / 48
    // must contain a loop.
    if (depth > m_size / 48 || !IsPayload(node, kNodeSize) || !ReadName(Get(node + kName), &nodeName)) {
      Corrupt("name tree broken");
      return 0;
    }
    const int cmp = CompareSigned(name, nodeName.c_str());
    if (cmp == 0) return node;
    parent = node;
    smaller = cmp < 0;
    node = Get(node + (smaller ? kLeft : kRight));
  }
  if (!insert) return 0;
  Transaction transaction(*this);
  // An insertion records at most 27 fields: ten for each Allocate and seven for the Puts below.
  if (!HasRoom(kTreeRecords)) return 0;
  const uint32_t length = static_cast<uint32_t>(std::strlen(name));
  const uint32_t namePayload = Allocate(length + 1);
  if (!namePayload) return 0;
  std::memcpy(m_base + namePayload, name, length + 1);
  node = Allocate(kNodeSize);
  if (!node) {
    // The transaction commits on return, so the name would stay allocated if it were not freed
    // here.
    Free(namePayload);
    return 0;
  }
  Put(node + kLeft, 0);
  Put(node + kRight, 0);
  Put(node + kParent, parent);
  Put(node + kName, namePayload);
  Put(node + kData, 0);
  Put(node + kDataSize, 0);
  // Linked last, after the node's fields are filled. The head has no right link, hence the
  // separate test for an empty tree.
  Put(parent + (parent == head || smaller ? kLeft : kRight), node);
  return node;
}

// Hangs child (or nothing, for 0) where node hung. This also works for the root, whose parent is
// the head. The node's own fields and children are left for the caller to deal with.
void SharedHeap::Replace(uint32_t node, uint32_t child) {
  const uint32_t parent = Get(node + kParent);
  if (Get(parent + kLeft) == node)
    Put(parent + kLeft, child);
  else
    Put(parent + kRight, child);
  if (child) Put(child + kParent, parent);
}

// Frees the node and its name, but not the payload at kData, which stays allocated.
void SharedHeap::Remove(uint32_t node) {
  if (!IsPayload(node, kNodeSize)) {
    Corrupt("remove of a bad node");
    return;
  }
  Transaction transaction(*this);
  if (!HasRoom(kTreeRecords)) return;
  const uint32_t left = Get(node + kLeft), right = Get(node + kRight);
  if ((left && !IsPayload(left, kNodeSize)) || (right && !IsPayload(right, kNodeSize))) {
    Corrupt("remove: bad children");
    return;
  }
  Free(Get(node + kName));
  if (!left) {
    Replace(node, right);
  } else if (!right) {
    Replace(node, left);
  } else {
    // The in-order predecessor itself moves into the node's place, so handles
    // other agents hold to it stay valid.
    uint32_t pred = left;
    for (uint32_t steps = 0; Get(pred + kRight); ++steps) {
      pred = Get(pred + kRight);
      if (steps > m_size / 48 || !IsPayload(pred, kNodeSize)) {
        Corrupt("remove: bad subtree");
        return;
      }
    }
    // A predecessor deeper down first gives its left subtree to its parent, then adopts the node's
    // left subtree. If it is the left child itself, its own left subtree is already in the right
    // place.
    if (pred != left) {
      const uint32_t predLeft = Get(pred + kLeft);
      Replace(pred, predLeft);
      Put(pred + kLeft, left);
      Put(left + kParent, pred);
    }
    Put(pred + kRight, right);
    Put(right + kParent, pred);
    Replace(node, pred);
  }
  // Freed only once nothing links to it, because Free may write list links over the kLeft and
  // kRight fields.
  Free(node);
}

// Separate steps also keep the journal small, since each outermost commit empties it before the
// next leaf.
void SharedHeap::Clear(uint32_t head) {
  // One leaf at a time, each removal whole: a writer that dies half-way
  // leaves a smaller tree, never a broken one.
  for (uint32_t steps = 0; Get(head + kLeft); ++steps) {
    if (steps > m_size / 48 || !ClearStep(head)) {
      Corrupt("clear: bad node");
      // Cuts off whatever is left, so that later lookups start from an empty tree.
      Put(head + kLeft, 0);
      return;
    }
  }
}

// Walks down to a leaf, going left where possible, then unlinks it and frees its name, data and
// node. Returns the leaf's offset as a sign of success, 0 on failure.
uint32_t SharedHeap::ClearStep(uint32_t head) {
  Transaction transaction(*this);
  if (!HasRoom(kTreeRecords)) return 0;
  uint32_t parent = head, node = Get(head + kLeft);
  for (uint32_t depth = 0;; ++depth) {
    if (depth > m_size / 48 || !IsPayload(node, kNodeSize)) return 0;
    const uint32_t left = Get(node + kLeft), right = Get(node + kRight);
    if (!left && !right) break;
    parent = node;
    node = left ? left : right;
  }
  // For the head the left link is certain; elsewhere the side is found by comparing the parent's
  // left link with the node.
  Put(parent + (parent == head || Get(parent + kLeft) == node ? kLeft : kRight), 0);
  Free(Get(node + kName));
  Free(Get(node + kData));
  Free(node);
  return node;
}

void SharedHeap::Dump(FILE* out) const {
  auto usage = [](uint32_t tag) { return tag & kUsed ? 'U' : 'F'; };
  auto sizeOf = [](uint32_t tag) { return static_cast<int>(tag & ~7u); };
  std::fprintf(out, "\n======== mem start ==========\n");
  std::fprintf(out, "....Head 0(%p)....\n", static_cast<void*>(m_base));
  std::fprintf(out, "Size:%u\nMemHead:%X\nMemTail:%X\nValuesRoot:%X\nAgentsRoot:%X\n", Get(0), Get(4), Get(8),
               Get(kValuesHead + kLeft), Get(kAgentsHead + kLeft));
  std::fprintf(out, ".... Mem Head(start,usage,size,prev,next) ....\n");
  auto sentinel = [&](uint32_t c) {
    std::fprintf(out, "%05Xh %c %d %Xh %Xh -- last:%c %d\n", c, usage(Get(c + 4)), sizeOf(Get(c + 4)), Get(c + 8),
                 Get(c + 12), usage(Get(c)), sizeOf(Get(c)));
  };
  auto fence = [&](uint32_t c) {
    std::fprintf(out, "%05Xh %c %d -- last:%c %d\n", c, usage(Get(c + 4)), sizeOf(Get(c + 4)), usage(Get(c)),
                 sizeOf(Get(c)));
  };
  sentinel(kMemHead);
  fence(kMemHead + 16);
  std::fprintf(out, ".... MemChunk(start curr:usage,size,prev,next  last:usage,size) ....\n");
  for (uint32_t c = kFirstChunk; c < m_memTail;) {
    const uint32_t tag = Get(c + 4);
    // The walk cannot go on past a broken chunk, as its size is what leads to the next one.
    if (!IsChunk(c)) {
      std::fprintf(out, "%05Xh ? broken chunk\n", c);
      break;
    }
    if (tag & kUsed)
      std::fprintf(out, "%05Xh U %d -- last:%c %d\n", c, sizeOf(tag), usage(Get(c)), sizeOf(Get(c)));
    else
      std::fprintf(out, "%05Xh F %d %Xh %Xh -- last:%c %d\n", c, sizeOf(tag), Get(c + 8), Get(c + 12), usage(Get(c)),
                   sizeOf(Get(c)));
    c += sizeOf(tag);
  }
  std::fprintf(out, ".... Mem Tail %d(%p) ....\n", static_cast<int>(m_memTail), static_cast<void*>(m_base + m_memTail));
  fence(m_memTail);
  sentinel(m_memTail + 8);
  std::fprintf(out, "======== mem end ==========\n\n");
}

void SharedHeap::DumpTree(FILE* out, uint32_t head, const char* title) const {
  std::fprintf(out, "\n======== %s start ==========\n", title);
  std::vector<uint32_t> stack;
  if (uint32_t root = Get(head + kLeft)) stack.push_back(root);
  std::string name;
  // The step limit ends the listing even if damaged links form a loop.
  for (uint32_t steps = 0; !stack.empty() && steps <= m_size / 48; ++steps) {
    const uint32_t node = stack.back();
    stack.pop_back();
    if (!IsPayload(node, kNodeSize)) break;
    if (!ReadName(Get(node + kName), &name)) name = "?";
    std::fprintf(out, "%05X:  %s \n   left:%X right:%X parent:%X\n", node, name.c_str(), Get(node + kLeft),
                 Get(node + kRight), Get(node + kParent));
    // The right child is pushed first, so the left one is popped first and the listing runs
    // parent, left subtree, right subtree.
    if (uint32_t r = Get(node + kRight)) stack.push_back(r);
    if (uint32_t l = Get(node + kLeft)) stack.push_back(l);
  }
  std::fprintf(out, "======== %s end ==========\n\n", title);
}

}  // namespace sharemem
