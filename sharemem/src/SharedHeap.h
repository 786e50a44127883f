#pragma once
// The heap and name trees inside a centre's section. Not exported.
//
// Works on a mapped byte range that other processes may write at any time:
// every offset, size and link read from it is checked against the section's
// bounds and the chunk structure before it is followed. A check that fails
// makes the operation fail (0/false) and logs once; it never reads or writes
// outside the range. Callers hold the centre's mutex.
//
// Layout (32-bit little-endian fields):
//   0 Size, 4 MemHead (64), 8 MemTail, 12 values tree head node (24 bytes),
//   36 agents tree head node (24 bytes), 64 heap.
// A chunk is {prev tag, size tag} (bit 0 = in use) then its payload; a free
// chunk keeps {previous free, next free} in its first 8 payload bytes; the free
// list is address-ordered between a head and a tail sentinel.
//
// Changes survive a writer killed half-way: inside a transaction every field
// write first records the field's old value in an undo journal in the section
// (its payload offset at 60, otherwise unused). A transaction commits by
// emptying the journal; whoever next takes the lock and finds it not empty
// puts the old values back, so each change is whole or not made at all. The
// operations below each run as one transaction; callers bracket several of
// them with Transaction to make them one. Raw writes (names, values, messages)
// go only into payloads allocated in the same transaction, whose link words
// Allocate records, so undoing the allocation frees them again whole.

#include <cstdint>
#include <cstdio>
#include <string>

namespace sharemem {

class SharedHeap {
 public:
  static constexpr uint32_t kHeaderSize = 64;
  static constexpr uint32_t kValuesHead = 12;
  static constexpr uint32_t kAgentsHead = 36;
  static constexpr uint32_t kNodeSize = 24;
  // NameNode fields.
  static constexpr uint32_t kLeft = 0, kRight = 4, kParent = 8, kName = 12, kData = 16, kDataSize = 20;

  static constexpr uint32_t kJournalAt = 60;
  static constexpr uint32_t kJournalEntries = 2048;

  // Makes the writes of its scope one change (nested scopes join the outer one).
  class Transaction {
   public:
    explicit Transaction(SharedHeap& heap) : m_heap(heap) { m_heap.Begin(); }
    ~Transaction() { m_heap.Commit(); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

   private:
    SharedHeap& m_heap;
  };

  // base must stay mapped for the object's life; size is the mapped length.
  SharedHeap(uint8_t* base, uint32_t size);

  // Writes the header, the initial heap and the journal.
  void Initialize();
  // Gives a section made without a journal one.
  void EnsureJournal();
  // Undoes the change of a writer that died inside it; true when there was one.
  bool Recover();
  // Offset of the journal payload, 0 when the section has none that checks.
  uint32_t Journal() const;
  // True when the header is what Initialize writes for this size.
  bool HasValidHeader() const;

  uint32_t Allocate(uint32_t n);
  void Free(uint32_t payload);

  uint32_t FindOrInsert(uint32_t head, const char* name, bool insert);
  void Remove(uint32_t node);
  void Clear(uint32_t head);

  // Payload checks: p is the payload of a chunk in use with at least len bytes.
  bool IsPayload(uint32_t p, uint32_t len) const;
  // Length of the payload whose chunk starts at p - 8 (0 when not a used chunk).
  uint32_t PayloadCapacity(uint32_t p) const;
  // A zero-terminated name stored in a payload; empty when malformed.
  bool ReadName(uint32_t p, std::string* out) const;

  uint32_t Get(uint32_t off) const;
  void Put(uint32_t off, uint32_t v);
  uint8_t* At(uint32_t off) const { return m_base + off; }
  uint32_t size() const { return m_size; }
  uint32_t memTail() const { return m_memTail; }

  // Test hook: the process kills itself after this many more steps of
  // journalled writing (each record, each count change, each field write).
  static void StopAfterStepsForTesting(uint32_t steps);
  static uint32_t StepsLeftForTesting();

  // Writes the heap listing in the dump format.
  void Dump(FILE* out) const;
  void DumpTree(FILE* out, uint32_t head, const char* title) const;

 private:
  static constexpr uint32_t kMemHead = 64;
  static constexpr uint32_t kFirstChunk = 88;

  uint32_t ChunkSize(uint32_t c) const { return Get(c + 4) & ~7u; }
  bool ChunkUsed(uint32_t c) const { return Get(c + 4) & 1u; }
  bool IsChunk(uint32_t c) const;
  bool IsFreeListChunk(uint32_t c) const;
  void Corrupt(const char* what) const;
  void Replace(uint32_t node, uint32_t child);
  void Begin();
  void Commit();
  // Room in the journal for n more records (always, without a journal).
  bool HasRoom(uint32_t n) const;
  // Records the old value of the field at off, before it is changed.
  void Record(uint32_t off);
  void RawPut(uint32_t off, uint32_t v);
  uint32_t ClearStep(uint32_t head);

  uint8_t* m_base;
  uint32_t m_size;
  uint32_t m_memTail;  // from our own size, never from the section
  uint32_t m_depth = 0;    // open transactions of this object (the lock holder's)
  uint32_t m_journal = 0;  // while m_depth > 0: the journal payload, 0 without one
};

}  // namespace sharemem
