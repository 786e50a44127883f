#pragma once
// Sonplay, the optional user player that the voice engine loads by name. Five C entry points; Open takes
// the stream's (rate, channels, id), InputData (id, byte count, data address) and Close the id.

#include <string>
#include <vector>

extern "C" {
int AUDIO_UserPlayerInit();
int AUDIO_UserPlayerTerminate();
int AUDIO_UserPlayerOpen(int a, int b, int c);
int AUDIO_UserPlayerInputData(int a, int b, int c);
int AUDIO_UserPlayerClose(int a);
}

// The calls made so far, oldest first, as text ("Open 1 2 3"); the list is emptied.
std::vector<std::string> Sonplay_TakeCallsForTesting();
