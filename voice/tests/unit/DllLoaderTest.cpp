/*
 * Tests loading, resolving and freeing the wave library, and the optional user player module.
 * Entry points stay null until they are resolved after a load, and freeing clears them again.
 */
#include "DllLoader.h"

#include <gtest/gtest.h>

#include "sonplay/Sonplay.h"

TEST(WaveLibrary, LoadsOnceResolvesAndForgetsEverythingWhenFreed) {
  // The counter is not reset between tests, so only the difference counts.
  const int before = WaveLibraryLoadCountForTesting();
  ASSERT_TRUE(LoadWaveLibrary());
  ASSERT_TRUE(LoadWaveLibrary());
  EXPECT_EQ(WaveLibraryLoadCountForTesting(), before + 1);
  ResolveDeviceEntryPoints();
  ResolveStreamEntryPoints();
  Winmm_UseModelForTesting();  // one wave-in device
  ASSERT_NE(Wave().waveInGetNumDevs, nullptr);
  ASSERT_NE(Wave().mixerGetControlDetailsA, nullptr);
  EXPECT_EQ(Wave().waveInGetNumDevs(), 1u);
  FreeWaveLibrary();
  EXPECT_FALSE(IsWaveLibraryLoaded());
  EXPECT_EQ(Wave().waveInGetNumDevs, nullptr);
  ResolveDeviceEntryPoints();  // nothing to resolve from
  EXPECT_EQ(Wave().waveOutGetNumDevs, nullptr);
}

TEST(UserPlayer, PassesValuesThroughAndIsAbsentWithoutItsModule) {
  // Drops calls logged by earlier tests, since the full log is compared at the end.
  Sonplay_TakeCallsForTesting();
  SetUserPlayerModuleForTesting("NoSuchPlayer.dll");
  UserPlayerInit();
  EXPECT_FALSE(IsUserPlayerPresent());
  // An absent module also gives 0, so this result alone does not prove that a player opened.
  EXPECT_EQ(UserPlayerOpen(1, 2, 3), 0);

  SetUserPlayerModuleForTesting(nullptr);
  UserPlayerInit();
  ASSERT_TRUE(IsUserPlayerPresent());
  EXPECT_EQ(UserPlayerOpen(16000, 1, 7), 0);
  EXPECT_EQ(UserPlayerInputData(7, 640, 0), 640);
  UserPlayerClose(7);
  UserPlayerTerminate();
  EXPECT_FALSE(IsUserPlayerPresent());
  const std::vector<std::string> expected = {"Init", "Open 16000 1 7", "InputData 7 640 0", "Close 7", "Terminate"};
  EXPECT_EQ(Sonplay_TakeCallsForTesting(), expected);
}
