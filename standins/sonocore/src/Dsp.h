#pragma once
// Speech clean-up on the captured signal, at the device rate in 10 ms frames: echo cancellation of what
// the play device played, and noise suppression (libspeexdsp).

#include <vector>

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace sonocore {

class EchoCanceller {
 public:
  EchoCanceller(int frameSamples, int rate, int tailMs);
  ~EchoCanceller();
  EchoCanceller(const EchoCanceller&) = delete;
  EchoCanceller& operator=(const EchoCanceller&) = delete;

  // Removes from `mic` the echo of what was played before it (`played`, one frame, the step before).
  // While nothing has been played for a whole tail there is no echo to remove and `mic` stays as it is.
  void Process(std::vector<short>& mic, const std::vector<short>& played);
  int TailMs() const { return m_tailMs; }

 private:
  SpeexEchoState_* m_state = nullptr;
  int m_frame;
  int m_tailMs;
  int m_tailFrames;
  int m_quietFrames;  // frames since something was last played
  std::vector<short> m_out;
};

class NoiseSuppressor {
 public:
  NoiseSuppressor(int frameSamples, int rate);
  ~NoiseSuppressor();
  NoiseSuppressor(const NoiseSuppressor&) = delete;
  NoiseSuppressor& operator=(const NoiseSuppressor&) = delete;

  void Process(std::vector<short>& frame);

 private:
  SpeexPreprocessState_* m_state = nullptr;
  int m_frame;
};

}  // namespace sonocore
