/*
 * Checks the message id: registering a name again yields the same id, from 0xC000 up.
 */
#include "dialogs/IMWindowMsg.h"

#include <gtest/gtest.h>

#include "platform/Message.h"

TEST(WindowMessages, TheWebPageMessageIsRegisteredWhenTheLibraryLoads) {
  EXPECT_GE(WebkitLoadUrlFinished, 0xC000u);
  EXPECT_EQ(WebkitLoadUrlFinished, RegisterWindowMessageW(u"WebkitLoadUrlFinished"));
}
