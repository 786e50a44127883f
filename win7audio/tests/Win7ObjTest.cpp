#include "CorvadHost.h"

using namespace coreaudio;

using Win7ObjTest = CorvadHost;

TEST_F(Win7ObjTest, EveryCallReturnsTheSameTool) {
  auto get = reinterpret_cast<GetWin7ToolFunc>(dlsym(m_library, "GetWin7Tool"));
  EXPECT_EQ(get(), m_tool);
  EXPECT_NE(get(), nullptr);
}
