// Starts a message processor (as the runtime's workers run) and the voice
// engine, opens a call's channels (a capture channel and a play channel) and
// closes them again, then does nothing until stdin closes or a line comes:
// the engine with no call open, after one was. idle_cost.sh measures it.

#include <iostream>
#include <string>

#include "runtime/MsgProcessor.h"
#include "voice/Audio.h"

namespace {

class Worker : public CMsgProcessor {
 public:
  ~Worker() override { StopThread(INFINITE, true); }
  unsigned int Process(int, unsigned int, long, const CRefPtr<ProtoValueCount>&) override { return 0; }
};

// One call's channels, opened and closed: their threads and timers must end with them.
bool OpenAndCloseACall() {
  AUDIO_Engine& engine = AUDIO_GetEngine();
  AUDIO_CapChan* cap = nullptr;
  AUDIO_PlayChan* play = nullptr;
  AUDIO_CodecInst codec{};
  if (engine.CreateCapChan(&cap) != 0 || engine.CreatePlayChan(&play) != 0 || !cap || !play) return false;
  const bool opened = AUDIO_GetCodecByID(35, &codec) == 0 && cap->Open(&codec) == 0 && play->Open(nullptr, nullptr) == 0;
  cap->Close();
  play->Close();
  delete cap;
  delete play;
  return opened;
}

}  // namespace

int main() {
  Worker worker;
  AUDIO_Init(-1);  // the mixer library; without it the controls stay closed
  if (!worker.StartThread() || AUDIO_Init(0) != 0 || !OpenAndCloseACall()) {
    std::cerr << "idle_probe: cannot start its threads or open a call\n";
    return 1;
  }
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  AUDIO_Terminate();
  AUDIO_UnInit(0);
  worker.StopThread(INFINITE, false);
  return 0;
}
