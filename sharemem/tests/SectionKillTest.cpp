// A writer killed at every step of every kind of change to the section: the
// next holder of the lock must find the section whole, the values others
// wrote intact, and room for new agents and values.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "SectionCheck.h"
#include "SharedHeap.h"
#include "platform/KernelObject.h"
#include "platform/NamedObject.h"
#include "sharemem/ShareAgent.h"

using sharemem::SharedHeap;
using sectioncheck::SectionCheck;
using testsupport::PeerProcess;

namespace {

constexpr std::uint32_t kSectionSize = 8388608;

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
    ASSERT_TRUE(killed || said.rfind("done", 0) == 0) << "step " << steps << ": " << said;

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
