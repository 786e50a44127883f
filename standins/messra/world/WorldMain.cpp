// messra-world: seeds a running private server with a JSON world.
//   messra-world --dir FOLDER --port N --world FILE [--domain NAME]
// The folder is the server's own (its CA file and admin secret are there).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "World.h"

int main(int argc, char** argv) {
  messra_server::ServerOptions options;
  std::string world;
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--dir") options.dir = argv[i + 1];
    else if (arg == "--port") port = std::atoi(argv[i + 1]);
    else if (arg == "--world") world = argv[i + 1];
    else if (arg == "--domain") options.domain = argv[i + 1];
  }
  if (options.dir.empty() || world.empty() || port <= 0) {
    std::fprintf(stderr, "usage: %s --dir FOLDER --port N --world FILE [--domain NAME]\n", argv[0]);
    return 2;
  }
  messra_server::MessraServer server(options);
  if (!server.Attach(port)) {
    std::fprintf(stderr, "messra-world: %s\n", server.error().c_str());
    return 1;
  }
  messra_server::World seeder(server);
  if (!seeder.SeedFile(world)) {
    std::fprintf(stderr, "messra-world: %s\n", seeder.error().c_str());
    return 1;
  }
  return 0;
}
