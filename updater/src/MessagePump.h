#pragma once
// Serves the user-interface thread's platform message queue (posted
// messages, timers, the helper and main-thread windows) from Qt's event loop,
// so both run in one loop. Leaves the loop with the exit code of WM_QUIT.

class MessagePump {
 public:
  MessagePump();
  ~MessagePump();
  MessagePump(const MessagePump&) = delete;
  MessagePump& operator=(const MessagePump&) = delete;

 private:
  struct Impl;
  Impl* m_impl;
};
