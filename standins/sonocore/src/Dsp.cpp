#include "Dsp.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cstdlib>

namespace sonocore {

EchoCanceller::EchoCanceller(int frameSamples, int rate, int tailMs)
    : m_frame(frameSamples),
      m_tailMs(tailMs),
      m_tailFrames(std::max(1, tailMs * rate / 1000 / frameSamples)),
      m_quietFrames(m_tailFrames),
      m_out(static_cast<size_t>(frameSamples)) {
  m_state = speex_echo_state_init(frameSamples, tailMs * rate / 1000);
  if (m_state) speex_echo_ctl(m_state, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
}

EchoCanceller::~EchoCanceller() {
  if (m_state) speex_echo_state_destroy(m_state);
}

void EchoCanceller::Process(std::vector<short>& mic, const std::vector<short>& played) {
  if (!m_state || static_cast<int>(mic.size()) != m_frame || static_cast<int>(played.size()) != m_frame) return;
  const bool sounding = std::any_of(played.begin(), played.end(), [](short s) { return s != 0; });
  m_quietFrames = sounding ? 0 : std::min(m_quietFrames + 1, m_tailFrames);
  // The canceller also filters the signal a little; leave it untouched while there is nothing to cancel.
  if (m_quietFrames >= m_tailFrames) return;
  speex_echo_cancellation(m_state, mic.data(), played.data(), m_out.data());
  mic.swap(m_out);
}

NoiseSuppressor::NoiseSuppressor(int frameSamples, int rate) : m_frame(frameSamples) {
  m_state = speex_preprocess_state_init(frameSamples, rate);
  if (!m_state) return;
  int on = 1;
  speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DENOISE, &on);
}

NoiseSuppressor::~NoiseSuppressor() {
  if (m_state) speex_preprocess_state_destroy(m_state);
}

void NoiseSuppressor::Process(std::vector<short>& frame) {
  if (m_state && static_cast<int>(frame.size()) == m_frame) speex_preprocess_run(m_state, frame.data());
}

}  // namespace sonocore
