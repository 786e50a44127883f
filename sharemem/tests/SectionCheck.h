/*
 * Walks the raw section and returns a description of the first problem it meets. The chunk walk
 * has to come first, because it records the used and free chunks that the later steps are judged
 * against. The free list, the journal, the trees and the queues then follow their links, and each
 * used chunk they reach is claimed once. The records are not reset between runs, so every check
 * needs a fresh object.
 */
#pragma once
// Whether a centre's section is whole: the chunk chain and its tags, the free
// list against the free chunks, the two name trees, the agents' queues, and
// every used chunk owned by exactly one of them (nothing leaked). Shared by
// the kill test and the kill benchmark; read with the centre's lock held.

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SharedHeap.h"

namespace sectioncheck {

using sharemem::SharedHeap;

inline std::string Hex(std::uint32_t v) {
  std::ostringstream out;
  out << std::hex << v;
  return out.str();
}

// What is wrong with the section, "" when nothing.
class SectionCheck {
 public:
  explicit SectionCheck(const SharedHeap& h) : m_h(h) {}

  std::string Problems() {
    if (std::string p = Chunks(); !p.empty()) return p;
    if (std::string p = FreeList(); !p.empty()) return p;
    const std::uint32_t journal = m_h.Get(SharedHeap::kJournalAt);
    if (!Own(journal, 16)) return "journal chunk";
    if (m_h.Get(journal + 4) != 0) return "journal not empty";
    if (std::string p = Tree(SharedHeap::kValuesHead, false); !p.empty()) return p;
    if (std::string p = Tree(SharedHeap::kAgentsHead, true); !p.empty()) return p;
    // Claims are distinct used chunks, so equal counts mean equal sets, and the subtraction below
    // cannot wrap.
    if (m_owned.size() != m_used.size())
      return std::to_string(m_used.size() - m_owned.size()) + " used chunks owned by nothing";
    return "";
  }

 private:
  std::string Chunks() {
    std::uint32_t prevTag = 8 | 1;  // the head fence
    for (std::uint32_t c = 88; c < m_h.memTail();) {
      // The word at c repeats the previous chunk's tag; the word at c + 4 is its own, with bit 0
      // for used and the size above the low three bits. Tag 33 is a used chunk of 32 bytes.
      const std::uint32_t tag = m_h.Get(c + 4), size = tag & ~7u;
      // The lower bound keeps the walk moving and the upper one stops it from stepping past the
      // tail fence.
      if (size < 16 || size > m_h.memTail() - c) return "chunk size at " + Hex(c);
      if (m_h.Get(c) != prevTag) return "prev tag at " + Hex(c);
      if (tag & 1) {
        m_used[c] = size;
      } else {
        if (!(prevTag & 1)) return "two free chunks side by side at " + Hex(c);
        m_free.push_back(c);
      }
      prevTag = tag;
      c += size;
    }
    return m_h.Get(m_h.memTail()) == prevTag ? "" : "tail fence prev tag";
  }

  std::string FreeList() {
    std::vector<std::uint32_t> list;
    std::uint32_t prev = 64;
    for (std::uint32_t c = m_h.Get(64 + 12); c != m_h.memTail() + 8; c = m_h.Get(c + 12)) {
      // Ends the walk when damaged links form a loop.
      if (list.size() > m_free.size()) return "free list longer than the free chunks";
      if (m_h.Get(c + 8) != prev) return "free list back link at " + Hex(c);
      list.push_back(c);
      prev = c;
    }
    if (m_h.Get(m_h.memTail() + 8 + 8) != prev) return "tail sentinel back link";
    // The chunk walk filled m_free in address order, so the list must be sorted by address too.
    return list == m_free ? "" : "free list is not the free chunks";
  }

  // Claims the used chunk that starts 8 bytes before payload, if it has room: a length of 24 needs
  // a chunk of at least 32. A second claim of the same chunk fails, which also ends walks over
  // looping links.
  bool Own(std::uint32_t payload, std::uint32_t length) {
    auto it = m_used.find(payload - 8);
    return payload >= 8 && it != m_used.end() && it->second - 8 >= length && m_owned.insert(payload - 8).second;
  }

  std::string Tree(std::uint32_t head, bool agents) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // node, parent
    if (std::uint32_t root = m_h.Get(head)) stack.emplace_back(root, head);
    std::string name;
    while (!stack.empty()) {
      const auto [node, parent] = stack.back();
      stack.pop_back();
      // The root's parent link holds the offset of the head word itself, not 0.
      if (!Own(node, 24) || m_h.Get(node + SharedHeap::kParent) != parent) return "tree node " + Hex(node);
      const std::uint32_t namePayload = m_h.Get(node + SharedHeap::kName);
      if (!m_h.ReadName(namePayload, &name) || !Own(namePayload, 1)) return "tree name " + Hex(node);
      if (const std::uint32_t data = m_h.Get(node + SharedHeap::kData)) {
        if (!Own(data, m_h.Get(node + SharedHeap::kDataSize))) return "tree data " + Hex(node);
        if (agents) {
          // Both queue heads lie inside the agent's data chunk, so only their nodes are claimed.
          for (std::uint32_t queue : {data + 16, data + 36})
            if (std::string p = Queue(queue); !p.empty()) return p;
        }
      }
      for (std::uint32_t side : {SharedHeap::kLeft, SharedHeap::kRight})
        if (std::uint32_t child = m_h.Get(node + side)) stack.emplace_back(child, node);
    }
    return "";
  }

  std::string Queue(std::uint32_t head) {
    std::uint32_t prev = head;
    for (std::uint32_t n = m_h.Get(head + 12), steps = 0; n != head; n = m_h.Get(n + 12), ++steps) {
      if (steps > 100000 || !Own(n, 24) || m_h.Get(n + 8) != prev) return "queue node " + Hex(n);
      // The second word must be the bitwise complement of the first, so 5 goes with 0xFFFFFFFA.
      if (m_h.Get(n + 4) != ~m_h.Get(n)) return "queue addressee " + Hex(n);
      prev = n;
    }
    return m_h.Get(head + 8) == prev ? "" : "queue back link " + Hex(head);
  }

  const SharedHeap& m_h;
  std::map<std::uint32_t, std::uint32_t> m_used;  // chunk -> size
  std::vector<std::uint32_t> m_free;
  std::set<std::uint32_t> m_owned;
};

}  // namespace sectioncheck
