// The private server lives no longer than the process that started it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "messra_server/MessraServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The process whose command line names `config`; 0 when none.
pid_t ProcessWithArgument(const std::string& config) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline");
    const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find(config + '\0') != std::string::npos) return static_cast<pid_t>(std::stol(name));
  }
  return 0;
}

TEST(MessraServerLife, AKilledOwnerTakesItsServerWithIt) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char exe[] = MESSRA_SERVER_EXE;
  char* argv[] = {exe, nullptr};
  pid_t owner = 0;
  ASSERT_EQ(::posix_spawn(&owner, exe, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  // The owner prints its address once the server answers.
  std::string printed;
  FILE* lines = ::fdopen(out[0], "r");
  char line[4096];
  while (printed.empty() && std::fgets(line, sizeof line, lines))
    if (std::string(line).rfind("ca_file=", 0) == 0) printed = std::string(line + 8, std::strlen(line + 8) - 1);
  std::fclose(lines);
  ASSERT_FALSE(printed.empty()) << "the server program did not start its server";
  const fs::path dir = fs::path(printed).parent_path();
  const pid_t server = ProcessWithArgument((dir / "prosody.cfg.lua").string());
  ASSERT_NE(server, 0);
  const int serverFd = static_cast<int>(::syscall(SYS_pidfd_open, server, 0));
  ASSERT_GE(serverFd, 0);

  ::kill(owner, SIGKILL);
  ::waitpid(owner, nullptr, 0);
  pollfd gone{serverFd, POLLIN, 0};
  EXPECT_EQ(::poll(&gone, 1, 60000), 1) << "the server outlived its killed owner";
  if (gone.revents == 0) ::kill(server, SIGKILL);
  ::close(serverFd);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Another program's listener on our port must not pass for our server.
TEST(MessraServerLife, APortSomebodyElseHoldsIsRefusedNotAnsweredForUs) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 4), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  messra_server::ServerOptions options;
  options.port = ntohs(addr.sin_port);
  messra_server::MessraServer server(options);
  EXPECT_FALSE(server.Start());
  EXPECT_NE(server.error().find("could not open its ports"), std::string::npos) << server.error();
  ::close(holder);
}

}  // namespace
