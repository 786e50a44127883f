// A writer killed at every step of every kind of change to the section: the
// next holder of the lock must find the section whole, the values others
// wrote intact, and room for new agents and values.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "SharedHeap.h"
#include "platform/KernelObject.h"
#include "platform/NamedObject.h"
#include "sharemem/ShareAgent.h"

using sharemem::SharedHeap;
using testsupport::PeerProcess;

namespace {

constexpr std::uint32_t kSectionSize = 8388608;

std::string Hex(std::uint32_t v) {
  std::ostringstream out;
  out << std::hex << v;
  return out.str();
}

// What is wrong with the section, "" when nothing: the chunk chain and its
// tags, the free list against the free chunks, the two name trees, the agents'
// queues, and every used chunk owned by exactly one of them (nothing leaked).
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
    if (m_owned.size() != m_used.size())
      return std::to_string(m_used.size() - m_owned.size()) + " used chunks owned by nothing";
    return "";
  }

 private:
  std::string Chunks() {
    std::uint32_t prevTag = 8 | 1;  // the head fence
    for (std::uint32_t c = 88; c < m_h.memTail();) {
      const std::uint32_t tag = m_h.Get(c + 4), size = tag & ~7u;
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
      if (list.size() > m_free.size()) return "free list longer than the free chunks";
      if (m_h.Get(c + 8) != prev) return "free list back link at " + Hex(c);
      list.push_back(c);
      prev = c;
    }
    if (m_h.Get(m_h.memTail() + 8 + 8) != prev) return "tail sentinel back link";
    return list == m_free ? "" : "free list is not the free chunks";
  }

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
      if (!Own(node, 24) || m_h.Get(node + SharedHeap::kParent) != parent) return "tree node " + Hex(node);
      const std::uint32_t namePayload = m_h.Get(node + SharedHeap::kName);
      if (!m_h.ReadName(namePayload, &name) || !Own(namePayload, 1)) return "tree name " + Hex(node);
      if (const std::uint32_t data = m_h.Get(node + SharedHeap::kData)) {
        if (!Own(data, m_h.Get(node + SharedHeap::kDataSize))) return "tree data " + Hex(node);
        if (agents) {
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

struct Listener : CShareAgentListener {
  void OnShareAgentMsg(CShareMsg&, HSHAREAGENT, CShareMsg*) override {}
};

std::string ReadText(CShareAgent& agent, const char* name) {
  CShareValue v;
  std::string out;
  if (!agent.GetValue(name, v) || !v.GetStrAssign(out)) return "<none>";
  return out;
}

class SectionKillTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string name = "kill_" + std::string(GetParam()) + "_" + std::to_string(getpid());
    m_centre.assign(name.begin(), name.end());
    m_host = std::make_unique<CShareAgent>(m_centre.c_str(), "host", &m_listener, nullptr);
    ASSERT_EQ(m_host->InitError(), 0);
    ASSERT_TRUE(m_host->SetValue("keep", CShareValue("precious")));
    ASSERT_TRUE(m_host->SetValue("shared", CShareValue("before")));
    m_section = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, (m_centre + u"::shm").c_str());
    ASSERT_NE(m_section, nullptr);
    m_view = static_cast<std::uint8_t*>(MapViewOfFile(m_section, FILE_MAP_ALL_ACCESS, 0, 0, kSectionSize));
    ASSERT_NE(m_view, nullptr);
  }
  void TearDown() override {
    m_host.reset();
    if (m_view) UnmapViewOfFile(m_view);
    if (m_section) CloseHandle(m_section);
  }

  std::string Problems() {
    m_host->Lock();  // takes the abandoned lock: the dead writer's change is undone here
    SharedHeap heap(m_view, kSectionSize);
    std::string problems = SectionCheck(heap).Problems();
    m_host->Unlock();
    return problems;
  }

  Listener m_listener;
  std::u16string m_centre;
  std::unique_ptr<CShareAgent> m_host;
  HANDLE m_section = nullptr;
  std::uint8_t* m_view = nullptr;
};

TEST_P(SectionKillTest, EveryStepOfTheChangeLeavesTheSectionWhole) {
  const std::string op = GetParam();
  const std::string centre(m_centre.begin(), m_centre.end());
  ASSERT_EQ(Problems(), "");
  int kills = 0;
  for (unsigned steps = 1;; ++steps) {
    if (op == "del") {
      ASSERT_TRUE(m_host->SetValue("doomed", CShareValue(7u)));
    }
    if (op == "take") {
      CShareMsg m;
      m.SetType(3);
      m.WriteString("for the peer to take");
      ASSERT_TRUE(m_host->PutMsg(m_host->GetMyAgent(), m));
    }
    PeerProcess peer("sharemem_peer", {"killop", centre, op, std::to_string(steps)});
    const std::string said = peer.ReadLine(20000);
    const int status = peer.Wait();
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || said == "done") << "step " << steps << ": " << said;

    ASSERT_EQ(Problems(), "") << op << " killed at step " << steps;
    // Values the dead writer did not write are as they were; its own are old or new.
    ASSERT_EQ(ReadText(*m_host, "keep"), "precious") << steps;
    const std::string shared = ReadText(*m_host, "shared");
    ASSERT_TRUE(shared == "before" || shared == std::string(300, 'p')) << steps << " " << shared;
    // The section takes new values and agents.
    ASSERT_TRUE(m_host->SetValue("probe", CShareValue(steps))) << steps;
    CShareAgent newcomer(m_centre.c_str(), "newcomer", nullptr, nullptr);
    ASSERT_EQ(newcomer.InitError(), 0) << steps;
    if (!killed) break;
    ++kills;
  }
  // Each change takes many steps: the kills fell inside it, not only before.
  EXPECT_GT(kills, 10);
  EXPECT_EQ(Problems(), "");
}

INSTANTIATE_TEST_SUITE_P(Changes, SectionKillTest,
                         ::testing::Values("set_new", "set_old", "del", "join", "leave", "put", "take"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
