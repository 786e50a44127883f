/*
 * Checks packing and unpacking of 16-bit halves and of window handles as 32-bit values.
 */
#include "platform/WinTypes.h"

#include <gtest/gtest.h>

TEST(WinTypes, WordMacrosSplitAndJoin) {
  const LPARAM lp = MAKELPARAM(-5, 300);
  // -5 is stored as 0xFFFB, so reading it must extend the sign.
  EXPECT_EQ(GET_X_LPARAM(lp), -5);
  EXPECT_EQ(GET_Y_LPARAM(lp), 300);
  EXPECT_EQ(LOWORD(0x12345678u), 0x5678);
  EXPECT_EQ(HIWORD(0x12345678u), 0x1234);
  EXPECT_EQ(MAKEWORD(0x34, 0x12), 0x1234);
}

TEST(WinTypes, WindowHandlesRoundTripThrough32Bits) {
  HWND h = UlongToHwnd(0xFFFFFFF0u);
  EXPECT_EQ(HandleToUlong(h), 0xFFFFFFF0u);
}
