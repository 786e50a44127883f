#include "MessraTestEnv.h"

namespace messratest {
namespace {

TEST(MessraRecords, CopyDataReadsOnlyWhatTheValueHoldsAndRefusesOutOfRangeNumbers) {
  user_info u;
  u.ui32Uid = 7;
  u.strNick = u"Nick";
  u.strRemark = u"Remark";
  u.ui16Level = 12;
  ProtoValue v(ProtoValue::ObjectType);
  v[u"strSign"] = u"sign";
  v[u"ui16Level"] = 70000u;  // does not fit: ignored, not cut to 4464
  v[u"ui8Sex"] = u"1";       // wrong kind: ignored
  v[u"ui8State"] = 3u;
  u.CopyData(v);
  EXPECT_EQ(u.strNick, u"Nick");  // absent keys are kept, never blanked
  EXPECT_EQ(u.strSign, u"sign");
  EXPECT_EQ(u.ui16Level, 12);
  EXPECT_EQ(u.ui8Sex, 0);
  EXPECT_EQ(u.ui8State, 3);
  EXPECT_EQ(u.GetShowName(), u"Remark");
  u.strRemark.clear();
  EXPECT_EQ(u.GetShowName(), u"Nick");
}

TEST(MessraRecords, GenerateValueFillsAllKeysOrOnlyTheAbsentOnes) {
  user_info u;
  u.ui32Uid = 9;
  u.strNick = u"Nine";
  u.ui16Flag = 1;
  ProtoValue v(ProtoValue::ObjectType);
  v[u"strNick"] = u"Caller's";
  u.GenerateValue(v, false);
  EXPECT_EQ(v[u"strNick"].string(), u"Caller's");
  EXPECT_EQ(v[u"ui32Uid"].integer(), 9u);
  u.GenerateValue(v, true);
  EXPECT_EQ(v[u"strNick"].string(), u"Nine");
  user_info back;
  back.CopyData(v);
  EXPECT_EQ(back.ui32Uid, 9u);
  EXPECT_TRUE(back.HasFlag(1));
  EXPECT_FALSE(back.HasFlag(2));
  for (std::uint8_t state : {IMSTATE_OFFLINE, IMSTATE_INVISIBLE}) EXPECT_TRUE(user_info::IsShownOffline(state));
  for (std::uint8_t state : {IMSTATE_ONLINE, IMSTATE_AWAY, IMSTATE_BUSY, IMSTATE_GAMING})
    EXPECT_FALSE(user_info::IsShownOffline(state));
}

TEST(MessraRecords, SettingsKeepIntegersAndTextsByDecimalId) {
  CIMSysCfgMgr cfg;
  ProtoValue record(ProtoValue::ObjectType);
  record[u"263"] = 5u;
  record[u"264"] = u"a;b;c";
  record[u"skin"] = 1u;           // not an id
  record[u"99999999999"] = 1u;    // beyond 32 bits
  record[u"265"] = ProtoValue(ProtoValue::ArrayType);  // no stored form
  cfg.SetValue(record, false);
  EXPECT_EQ(cfg.GetIntValue(263), 5);
  EXPECT_EQ(cfg.GetStringValue(264, u";;"), u"a;b;c");
  EXPECT_EQ(cfg.GetAll().size(), 2u);
  EXPECT_EQ(cfg.GetIntValue(265, -1), -1);
  EXPECT_EQ(cfg.GetStringValue(263, u"def"), u"def");  // wrong kind reads as the default
  EXPECT_TRUE(cfg.GetBoolValue(263));
  EXPECT_EQ(cfg.GetMultiValue({263, 300}).size(), 1u);
  // The byte form round-trips through the shared value the game centre reads.
  ProtoValue back;
  ASSERT_TRUE(ProtoValue::Deserialize(back, cfg.Serialize()));
  EXPECT_EQ(back[u"264"].string(), u"a;b;c");
  EXPECT_FALSE(cfg.UpdateServer());  // nothing marked, no session
}

class Recorder : public IMEventListener {
 public:
  explicit Recorder(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
  void OnIMEvent(unsigned long event, unsigned int, long, const ProtoValue&) override {
    m_log.push_back(m_name + std::to_string(event));
    if (onEvent) onEvent();
  }
  std::function<void()> onEvent;

 private:
  std::vector<std::string>& m_log;
  std::string m_name;
};

TEST(MessraRecords, EventsKeepTheirOrderAndListenersComeAndGoSafely) {
  initializeMainThread();
  MessraSession session;
  std::vector<std::string> log;
  Recorder a(log, "a"), b(log, "b");
  IMMain& main = session.Main();
  main.AddListener(&a);
  main.AddListener(&a);  // idempotent
  main.AddListener(&b);
  // a removes b while the first event is being dispatched: b hears nothing of it.
  a.onEvent = [&] {
    main.RemoveListener(&b);
    a.onEvent = nullptr;
  };
  main.IMEventProcess(101, 0, 0, ProtoValue::null);
  main.IMEventProcess(102, 0, 0, ProtoValue::null);
  EXPECT_TRUE(log.empty());  // queued, not raised inside the call
  ASSERT_TRUE(WaitUntil([&] { return log.size() >= 2; }, 5000));
  EXPECT_EQ(log, (std::vector<std::string>{"a101", "a102"}));
}

}  // namespace
}  // namespace messratest
