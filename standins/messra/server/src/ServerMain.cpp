// messra-server: a private XMPP server for the demo. Prints the address, the port and the CA file,
// then runs until SIGTERM or SIGINT. With --port 5222 and the default domain its address is the one the
// application settings name by default.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "messra_server/MessraServer.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
// Wakes pause() when the server exits by itself.
void OnChild(int) {}
}  // namespace

int main(int argc, char** argv) {
  messra_server::ServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dir" && i + 1 < argc) {
      options.dir = argv[++i];
    } else if (arg == "--domain" && i + 1 < argc) {
      options.domain = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      options.port = std::atoi(argv[++i]);
      if (options.port <= 0 || options.port > 65535) {
        std::fprintf(stderr, "messra-server: bad port %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--debug") {
      options.debugLog = true;
    } else {
      std::fprintf(stderr, "usage: %s [--dir FOLDER] [--domain NAME] [--port N] [--debug]\n", argv[0]);
      return 2;
    }
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = OnChild;
  sigaction(SIGCHLD, &sa, nullptr);
  messra_server::MessraServer server(options);
  if (!server.Start()) {
    std::fprintf(stderr, "messra-server: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("url=%s\nport=%d\nhttp_port=%d\nca_file=%s\ndomain=%s\n", server.url().c_str(), server.port(),
              server.httpPort(), server.caFile().c_str(), server.domain().c_str());
  std::fflush(stdout);
  while (!g_stop && server.IsRunning()) ::pause();
  const bool crashed = !server.IsRunning();
  server.Stop();
  return crashed && !g_stop ? 1 : 0;
}
