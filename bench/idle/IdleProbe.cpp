// Starts a message processor (as the runtime's workers run) and the voice
// engine's jitter-buffer manager with no call open, then does nothing until
// stdin closes or a line comes. idle_cost.sh measures it.

#include <iostream>
#include <string>

#include "JitterBuffer.h"
#include "runtime/MsgProcessor.h"

namespace {

class Worker : public CMsgProcessor {
 public:
  ~Worker() override { StopThread(INFINITE, true); }
  unsigned int Process(int, unsigned int, long, const CRefPtr<ProtoValueCount>&) override { return 0; }
};

}  // namespace

int main() {
  Worker worker;
  AudioJitterBufferMgr jitter;
  if (!worker.StartThread() || jitter.Start() != 0) {
    std::cerr << "idle_probe: cannot start its threads\n";
    return 1;
  }
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  jitter.Stop();
  worker.StopThread(INFINITE, false);
  return 0;
}
