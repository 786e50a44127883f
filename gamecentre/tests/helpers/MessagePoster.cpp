// Another program of the user in the game centre's tests: posts one message
// to a window, then a marker to a second window, and exits (0 when both
// posts were taken). Both windows belong to the test's thread, so the marker
// arrives after the message.
//   ludorix_message_poster WINDOW MESSAGE WPARAM MARKER_WINDOW MARKER_MESSAGE [LPARAM]
#include <cstdlib>

#include "platform/Message.h"
#include "platform/Window.h"

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) return 2;
  auto number = [](const char* text) { return std::strtoull(text, nullptr, 0); };
  const auto window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(number(argv[1])));
  const auto marker = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(number(argv[4])));
  const BOOL posted = PostMessageW(window, static_cast<UINT>(number(argv[2])), static_cast<WPARAM>(number(argv[3])),
                                    argc == 7 ? static_cast<LPARAM>(number(argv[6])) : 0);
  const BOOL marked = PostMessageW(marker, static_cast<UINT>(number(argv[5])), 0, 0);
  return posted && marked ? 0 : 1;
}
