/*
 * Exercises the shared listener agent with three listeners that append their name and the event
 * code to one log. The log's text therefore shows who was called and in which order, while the
 * return value of Send shows whether one of them handled the event. Only b handles events.
 */
#include "fundra/LibShareAgent.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class Listener : public ILibShareListener {
 public:
  Listener(std::string name, std::string& log, bool handles) : m_name(std::move(name)), m_log(log), m_handles(handles) {}
  bool OnLibShareEvent(int code, const ProtoValue& request, ProtoValue& reply) override {
    m_log += m_name + std::to_string(code);
    reply[u"from"] = static_cast<unsigned int>(request[u"ui32Uid"]);
    if (onEvent) onEvent();
    return m_handles;
  }
  std::function<void()> onEvent;

 private:
  std::string m_name;
  std::string& m_log;
  bool m_handles;
};

class FundraLibShareAgentTest : public ::testing::Test {
 protected:
  // The listeners are members of the fixture while the agent is shared, so one left registered
  // would be a dangling pointer in the next test. Removing a listener that is not registered
  // changes nothing.
  void TearDown() override {
    for (Listener* l : {&a, &b, &c}) CLibShareAgent::Instance().RemoveListener(l);
  }
  bool Send(int code) {
    ProtoValue request;
    request[u"ui32Uid"] = 7u;
    ProtoValue reply;
    return CLibShareAgent::Instance().DoEvent(code, request, reply);
  }

  // Declared before the listeners because they keep a reference to it.
  std::string log;
  Listener a{"a", log, false};
  Listener b{"b", log, true};
  Listener c{"c", log, false};
};

TEST_F(FundraLibShareAgentTest, RegistrationOrderUntilOneHandles) {
  EXPECT_FALSE(Send(0)) << "nobody listens";
  CLibShareAgent& bus = CLibShareAgent::Instance();
  bus.AddListener(&a);
  bus.AddListener(&b);
  bus.AddListener(&c);
  bus.AddListener(&a);  // once each
  EXPECT_TRUE(Send(1));
  // The missing "c1" shows that the event stopped at b.
  EXPECT_EQ(log, "a1b1");
  bus.RemoveListener(&b);
  log.clear();
  EXPECT_FALSE(Send(2));
  EXPECT_EQ(log, "a2c2");
}

TEST_F(FundraLibShareAgentTest, ListenerRemovedDuringAnEventIsNotCalledAfterIt) {
  CLibShareAgent& bus = CLibShareAgent::Instance();
  bus.AddListener(&a);
  bus.AddListener(&c);
  // Runs inside a's callback, after a has logged; it would deadlock if DoEvent still held its
  // lock.
  a.onEvent = [&] {
    bus.RemoveListener(&c);
    bus.RemoveListener(&a);
    bus.AddListener(&b);
  };
  EXPECT_FALSE(Send(3));
  EXPECT_EQ(log, "a3") << "c went during the call; b came too late for it";
  log.clear();
  EXPECT_TRUE(Send(4));
  EXPECT_EQ(log, "b4");
}

}  // namespace
