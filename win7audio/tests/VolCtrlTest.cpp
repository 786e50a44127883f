/*
 * Drives volume, mute and microphone boost through the library's controls and compares the results
 * with the in-memory endpoints behind them. The boost tests give the microphone a topology, a
 * graph of named parts, in which the library has to find the boost part by walking from the
 * endpoint's connector. Faults and topologies are put in place before the control that should meet
 * them is requested, except where a test changes a live control on purpose. Failures are expected
 * to come back as zero.
 */
#include <functional>

#include "CorvadHost.h"

using namespace coreaudio;

namespace {
// A part must carry exactly this name to count as the boost; "Mic Boost" is not accepted.
const std::u16string kBoost = u"\u9EA6\u514B\u98CE\u52A0\u5F3A";
}  // namespace

using VolCtrlTest = CorvadHost;

TEST_F(VolCtrlTest, VolumeAndMuteReachTheEndpoint) {
  Released<IVolCtrl> speakers(m_tool->GetVolCtrl(1));
  ASSERT_TRUE(speakers);
  EXPECT_EQ(speakers->SetVolume(0.25f), 1);
  EXPECT_FLOAT_EQ(m_speakers->Volume(), 0.25f);
  EXPECT_FLOAT_EQ(speakers->GetVolume(), 0.25f);
  EXPECT_EQ(speakers->SetMute(1), 1);
  EXPECT_EQ(m_speakers->Muted(), TRUE);
  EXPECT_EQ(speakers->GetMute(), 1);
  EXPECT_EQ(speakers->SetMute(0), 1);
  EXPECT_EQ(speakers->GetMute(), 0);

  // Sets level and mute on the endpoint behind the control's back, so a control that cached its
  // own last values would fail here.
  m_speakers->SetVolumeExternally(0.75f, TRUE);
  EXPECT_FLOAT_EQ(speakers->GetVolume(), 0.75f) << "changes by other programs are read back";
  EXPECT_EQ(speakers->GetMute(), 1);
}

TEST_F(VolCtrlTest, LevelOutsideTheRangeIsPassedOnAndRefused) {
  Released<IVolCtrl> speakers(m_tool->GetVolCtrl(1));
  ASSERT_TRUE(speakers);
  speakers->SetVolume(0.5f);
  EXPECT_EQ(speakers->SetVolume(1.5f), 0);
  EXPECT_EQ(speakers->SetVolume(-0.1f), 0);
  // Still the level set first: neither refused value was clamped to 1 or 0 and stored.
  EXPECT_FLOAT_EQ(m_speakers->Volume(), 0.5f);
}

TEST_F(VolCtrlTest, PlatformFailuresGiveZeroWithALogRecord) {
  struct Case {
    const char* call;
    std::function<float(IVolCtrl*)> operation;
  };
  const Case cases[] = {
      {"IAudioEndpointVolume::GetMasterVolumeLevelScalar", [](IVolCtrl* c) { return c->GetVolume(); }},
      {"IAudioEndpointVolume::SetMasterVolumeLevelScalar", [](IVolCtrl* c) { return float(c->SetVolume(0.5f)); }},
      {"IAudioEndpointVolume::GetMute", [](IVolCtrl* c) { return float(c->GetMute()); }},
      {"IAudioEndpointVolume::SetMute", [](IVolCtrl* c) { return float(c->SetMute(1)); }},
  };
  LogEverything();
  // Starts loud and muted, so a zero from GetVolume or GetMute can come only from the failure and
  // not from the real state.
  m_speakers->SetVolumeExternally(0.9f, TRUE);
  Released<IVolCtrl> speakers(m_tool->GetVolCtrl(1));
  ASSERT_TRUE(speakers);
  for (const auto& c : cases) {
    m_speakers->SetFault(c.call, E_FAIL);
    EXPECT_EQ(c.operation(speakers.p), 0.0f) << c.call;
    // Cleared so that each case meets just its own fault, which the count of one record per case
    // relies on.
    m_speakers->SetFault(c.call, S_OK);
  }
  std::string log = LogText("err");
  std::size_t records = 0;
  for (std::size_t at = log.find("(FAILED(hr)) is true"); at != std::string::npos;
       at = log.find("(FAILED(hr)) is true", at + 1))
    ++records;
  EXPECT_EQ(records, std::size(cases)) << log;
}

// The control arrives with one reference, so AddRef gives 2. The Release here undoes that AddRef,
// and Released drops the first reference at scope end.
TEST_F(VolCtrlTest, NewControlCountsTwoAfterAddRef) {
  Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
  ASSERT_TRUE(mic);
  EXPECT_EQ(mic->GetType(), 2);
  EXPECT_EQ(mic->AddRef(), 2);
  mic->Release();
}

TEST_F(VolCtrlTest, ExistingControlKeepsTheEndpointItWasMadeFor) {
  Released<IVolCtrl> before(m_tool->GetVolCtrl(1));
  auto headset = m_backend->AddEndpoint(eRender, u"headset");
  m_backend->SetDefault(eRender, headset);
  before->SetVolume(0.1f);
  EXPECT_FLOAT_EQ(m_speakers->Volume(), 0.1f);
  // The headset keeps its initial 0.5 although it is now the default.
  EXPECT_FLOAT_EQ(headset->Volume(), 0.5f);
}

// ------------------------------------------------------------------ boost

struct BoostCase {
  float minDb, maxDb, stepDb;
  float steps;     // asked for
  // In decibels, rounded to a whole number and kept within minDb and maxDb.
  float setDb;     // what reaches the part
  float readBack;  // GetMicBoostVolume afterwards
};

void PrintTo(const BoostCase& c, std::ostream* os) {
  *os << c.minDb << ".." << c.maxDb << " by " << c.stepDb << ", " << c.steps << " steps";
}

// Serves both the parameterized test and the plain ones; GetParam may be called only in the
// former, as the latter have no parameter.
class BoostTest : public CorvadHost, public ::testing::WithParamInterface<BoostCase> {
 protected:
  // A microphone whose topology carries a boost part of the given range.
  std::shared_ptr<MemoryLevel> GiveMicABoost(float minDb, float maxDb, float stepDb) {
    auto level = std::make_shared<MemoryLevel>(2, minDb, maxDb, stepDb);
    m_mic->SetTopology(ChainTopology({u"Volume", u"Mute", kBoost, u"AGC"}, level, kBoost));
    return level;
  }
};

TEST_P(BoostTest, StepsBecomeWholeDecibels) {
  const BoostCase& c = GetParam();
  auto level = GiveMicABoost(c.minDb, c.maxDb, c.stepDb);
  Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
  ASSERT_TRUE(mic);
  EXPECT_FLOAT_EQ(mic->GetMicBoostStepCount(), (c.maxDb - c.minDb) / c.stepDb);
  EXPECT_EQ(mic->SetMicBoostVolume(c.steps), 1);
  EXPECT_FLOAT_EQ(level->LevelOf(0), c.setDb);
  EXPECT_FLOAT_EQ(level->LevelOf(1), c.minDb) << "only channel 0 is set";
  EXPECT_FLOAT_EQ(mic->GetMicBoostVolume(), c.readBack);
}

// With 0..30 by 10, 7 steps ask for 70 dB and are held at 30, read back as 3; -1 is held at 0.
// With steps of 1.5 dB, 3 steps are 4.5, rounded to 5, and 5 / 1.5 = 3.33 reads back as 3. With a
// minimum of -6, one step of 3 gives -3, so steps count from the minimum.
INSTANTIATE_TEST_SUITE_P(Ranges, BoostTest,
                         ::testing::Values(BoostCase{0, 30, 10, 2, 20, 2}, BoostCase{0, 30, 10, 7, 30, 3},
                                           BoostCase{0, 30, 10, -1, 0, 0}, BoostCase{0, 12, 1.5f, 1, 2, 1},
                                           BoostCase{0, 12, 1.5f, 3, 5, 3}, BoostCase{-6, 6, 3, 1, -3, 1}));

TEST_F(BoostTest, TracesAreWrittenOnlyWhenTheLevelIsLowered) {
  GiveMicABoost(0, 30, 10);
  Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
  m_tool->SetLogDir(m_logDir.c_str());
  // Run with the folder set but the level untouched, so the missing folder below is due to the
  // level alone.
  mic->SetMicBoostVolume(1);
  EXPECT_FALSE(std::filesystem::exists(m_logDir)) << "nothing is written at the initial level";
  m_tool->SetLogLevel(10);
  mic->SetMicBoostVolume(2);
  std::string log = LogText("im");
  EXPECT_NE(log.find("SetMicBoostVolume 2.000000"), std::string::npos) << log;
  EXPECT_NE(log.find("GetLevelRange 0.000000 , 30.000000 , 10.000000"), std::string::npos) << log;
  EXPECT_NE(log.find("SetMicBoostVolume fixValue = 20.000000"), std::string::npos) << log;
  EXPECT_NE(log.find("SetMicBoostVolume ok curValue = 20.000000"), std::string::npos) << log;
}

TEST_F(BoostTest, SpeakersHaveNoBoostAndSayNothing) {
  // The speakers get a part with the right name and a usable range, so the zeros below come from
  // the kind of control and not from a missing part.
  m_speakers->SetTopology(ChainTopology({kBoost}, std::make_shared<MemoryLevel>(2, 0, 30, 10), kBoost));
  LogEverything();
  Released<IVolCtrl> speakers(m_tool->GetVolCtrl(1));
  EXPECT_EQ(speakers->SetMicBoostVolume(1), 0);
  EXPECT_EQ(speakers->GetMicBoostVolume(), 0.0f);
  EXPECT_EQ(speakers->GetMicBoostStepCount(), 0.0f);
  EXPECT_FALSE(std::filesystem::exists(m_logDir));
}

TEST_F(BoostTest, OnlyAPartOfTheExactNameIsTheBoost) {
  auto level = std::make_shared<MemoryLevel>(1, 0, 30, 10);
  m_mic->SetTopology(ChainTopology({u"Volume", u"Mic Boost"}, level, u"Mic Boost"));
  Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
  ASSERT_TRUE(mic) << "a microphone without a boost still has a control";
  EXPECT_EQ(mic->SetMicBoostVolume(1), 0);
  EXPECT_EQ(mic->GetMicBoostStepCount(), 0.0f);
  EXPECT_EQ(mic->SetVolume(0.3f), 1);
}

TEST_F(BoostTest, WalkCrossesIntoTheNextTopologyAtAConnector) {
  // endpoint -> adapter A -> "Volume" -> A's output connector == B's input -> boost
  auto level = std::make_shared<MemoryLevel>(1, 0, 20, 10);
  TopologyGraph g;
  auto connector = [](const char16_t* name, DataFlow flow, int to) {
    TopologyPart p;
    p.type = Connector;
    p.name = name;
    p.flow = flow;
    p.connectedTo = to;
    return p;
  };
  g.parts.push_back(connector(u"Endpoint", Out, 1));       // 0
  g.parts.push_back(connector(u"A in", In, 0));            // 1
  g.parts.push_back(TopologyPart{Subunit, u"Volume", {}, Unknown_Connector, In, -1, nullptr});  // 2
  g.parts.push_back(connector(u"A out", Out, 4));          // 3
  g.parts.push_back(connector(u"B in", In, 3));            // 4
  g.parts.push_back(TopologyPart{Subunit, kBoost, {}, Unknown_Connector, In, -1, level});       // 5
  // Edges inside a topology are listed in outgoing, while connectedTo joins two connectors in both
  // directions (0 with 1, 3 with 4). Part 3 has no outgoing edge, so the boost at 5 can be reached
  // only by following its connection to 4.
  g.parts[1].outgoing = {2};
  g.parts[2].outgoing = {3};
  g.parts[4].outgoing = {5};
  g.endpointConnectors = {0};
  m_mic->SetTopology(g);
  Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
  EXPECT_EQ(mic->GetMicBoostStepCount(), 2.0f);
  EXPECT_EQ(mic->SetMicBoostVolume(1), 1);
  EXPECT_FLOAT_EQ(level->LevelOf(0), 10);
}

TEST_F(BoostTest, TopologyFailuresLeaveAControlWithoutBoost) {
  const char* calls[] = {"IDeviceTopology::GetConnector", "IConnector::GetDataFlow", "IConnector::IsConnected",
                         "IConnector::GetConnectedTo",    "IPart::EnumPartsOutgoing", "IPartsList::GetPart",
                         "IPart::GetName",                "IPart::GetPartType",       "IPart::Activate"};
  GiveMicABoost(0, 30, 10);
  for (const char* call : calls) {
    // Set before the control is requested, so the fault covers the search for the boost from its
    // first step. The control itself must still be handed out.
    m_mic->SetFault(call, E_FAIL);
    Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
    ASSERT_TRUE(mic) << call;
    EXPECT_EQ(mic->GetMicBoostStepCount(), 0.0f) << call;
    EXPECT_EQ(mic->SetMicBoostVolume(1), 0) << call;
    m_mic->SetFault(call, S_OK);
  }
}

TEST_F(BoostTest, EndpointConnectorThatDoesNotLeadOutHasNoBoost) {
  auto g = ChainTopology({kBoost}, std::make_shared<MemoryLevel>(1, 0, 30, 10), kBoost);
  // The one change to a chain that otherwise holds a valid boost part, so the direction alone
  // decides the result.
  g.parts[0].flow = In;
  m_mic->SetTopology(g);
  Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
  EXPECT_EQ(mic->GetMicBoostStepCount(), 0.0f);
}

TEST_F(BoostTest, UnreadableBoostPartGivesZero) {
  struct Case {
    const char* what;
    std::function<void(MemoryLevel&)> spoil;
  };
  const Case cases[] = {
      {"channel count fails", [](MemoryLevel& l) { l.SetChannelCountResult(E_FAIL, 2); }},
      {"no channels", [](MemoryLevel& l) { l.SetChannelCountResult(S_OK, 0); }},
      {"count is only S_FALSE", [](MemoryLevel& l) { l.SetChannelCountResult(S_FALSE, 2); }},
      {"range fails", [](MemoryLevel& l) { l.SetRangeResult(E_FAIL); }},
  };
  for (const auto& c : cases) {
    auto level = GiveMicABoost(0, 30, 10);
    // Spoiled before the control exists. The S_FALSE case matters because SUCCEEDED accepts that
    // code: the count must be exactly S_OK to be used.
    c.spoil(*level);
    Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
    EXPECT_EQ(mic->GetMicBoostStepCount(), 0.0f) << c.what;
    EXPECT_EQ(mic->GetMicBoostVolume(), 0.0f) << c.what;
    EXPECT_EQ(mic->SetMicBoostVolume(1), 0) << c.what;
    EXPECT_FLOAT_EQ(level->LevelOf(0), 0.0f) << c.what;
  }
}

// A step of 0 would divide by zero, and the other two ranges would give a count of -3: (30 - 0) /
// -10 and (0 - 30) / 10.
TEST_F(BoostTest, ZeroOrReversedRangesGiveZero) {
  LogEverything();
  for (auto [minDb, maxDb, stepDb] : {std::tuple{0.f, 30.f, 0.f}, std::tuple{0.f, 30.f, -10.f},
                                      std::tuple{30.f, 0.f, 10.f}}) {
    GiveMicABoost(minDb, maxDb, stepDb);
    Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
    EXPECT_EQ(mic->GetMicBoostStepCount(), 0.0f);
    EXPECT_EQ(mic->GetMicBoostVolume(), 0.0f);
    EXPECT_EQ(mic->SetMicBoostVolume(1), 0);
  }
  EXPECT_NE(LogText("err").find("(step <= 0) is true"), std::string::npos);
}

TEST_F(BoostTest, RefusedLevelGivesZero) {
  auto level = GiveMicABoost(0, 30, 10);
  Released<IVolCtrl> mic(m_tool->GetVolCtrl(2));
  // Set after the control was made, so the boost has been found and its range is good; the count
  // is still 30 / 10 = 3.
  level->SetLevelResult(E_FAIL);
  EXPECT_EQ(mic->SetMicBoostVolume(1), 0);
  EXPECT_EQ(mic->GetMicBoostVolume(), 0.0f);
  EXPECT_EQ(mic->GetMicBoostStepCount(), 3.0f) << "the count needs no level";
}
