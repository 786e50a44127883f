// Download throughput of our downloader (the http_get tool, through
// CHttpDownloadFile) against the curl program, both started as processes and
// fetching one file from a loopback nginx, alternating which goes first, for
// several rounds after one warm-up pair. Prints the median of the per-round ratios of our throughput
// to curl's (goal: at least 1.0) and both sides' CPU time.
// HTTP_BENCH_MIB sets the file size in MiB (default 1024), HTTP_BENCH_ROUNDS
// the number of rounds (default 5).

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProcessRounds.h"

namespace {

namespace fs = std::filesystem;

struct Nginx {
  fs::path root;
  int port = 0;
  volatile pid_t pid = -1;
  std::uint64_t size = 0;
  std::string url;
};

Nginx g_nginx;

// Safe from a signal handler: the server goes on every way out.
void KillNginx() {
  const pid_t pid = g_nginx.pid;
  if (pid > 0) {
    g_nginx.pid = -1;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
}

void StopNginx() {
  KillNginx();
  std::error_code ec;
  if (!g_nginx.root.empty()) fs::remove_all(g_nginx.root, ec);
}

void OnSignal(int sig) {
  KillNginx();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool PortAnswers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

bool StartNginx(std::uint64_t mib) {
  g_nginx.root = fs::temp_directory_path() / ("http_bench_" + std::to_string(::getpid()));
  fs::create_directories(g_nginx.root / "www");
  g_nginx.size = mib << 20;
  // Sparse: the disk is not filled, the server still sends every byte.
  { std::ofstream(g_nginx.root / "www" / "big.bin", std::ios::binary); }
  fs::resize_file(g_nginx.root / "www" / "big.bin", g_nginx.size);
  g_nginx.port = FreePort();
  g_nginx.url = "http://127.0.0.1:" + std::to_string(g_nginx.port) + "/big.bin";
  const std::string r = g_nginx.root.string();
  std::ofstream conf(g_nginx.root / "nginx.conf");
  conf << "daemon off; master_process off; worker_processes 1; pid " << r << "/nginx.pid;\n"
       << "error_log " << r << "/error.log;\n"
       << "events { worker_connections 64; }\n"
       << "http { access_log off; sendfile on; tcp_nopush on;\n"
       << "  client_body_temp_path " << r << "/body; proxy_temp_path " << r << "/proxy;\n"
       << "  fastcgi_temp_path " << r << "/fcgi; uwsgi_temp_path " << r << "/uwsgi; scgi_temp_path " << r
       << "/scgi;\n"
       << "  server { listen 127.0.0.1:" << g_nginx.port << "; root " << r << "/www; } }\n";
  conf.close();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // even a killed benchmark leaves no server behind
    ::execl("/usr/sbin/nginx", "nginx", "-p", r.c_str(), "-c", (r + "/nginx.conf").c_str(), nullptr);
    ::_exit(127);
  }
  g_nginx.pid = pid;
  for (int i = 0; i < 500; ++i) {
    if (PortAnswers(g_nginx.port)) return true;
    ::usleep(10000);
  }
  return false;
}

int Bench(int rounds) {
  const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
  const fs::path ours = g_nginx.root / "ours.bin";
  const fs::path theirs = g_nginx.root / "curl.bin";
  const std::vector<std::string> ourArgs{(self / "http_get").string(), g_nginx.url, ours.string()};
  const std::vector<std::string> curlArgs{"curl", "-s", "-o", theirs.string(), g_nginx.url};
  auto clear = [&] {
    std::error_code ec;
    fs::remove(ours, ec);
    fs::remove(theirs, ec);
  };
  auto whole = [&](bool isOurs) {
    std::error_code ec;
    return fs::file_size(isOurs ? ours : theirs, ec) == g_nginx.size;
  };
  const PairedRounds r = RunPairedRounds(rounds, ourArgs, curlArgs, clear, whole);
  clear();
  if (!r.ok) {
    std::fprintf(stderr, "http_bench: a download failed or came out short\n");
    return 1;
  }
  const double mib = static_cast<double>(g_nginx.size) / (1 << 20);
  for (std::size_t i = 0; i < r.ratios.size(); ++i) {
    std::printf("round %zu: ours %.0f MiB/s (cpu %.2fs), curl %.0f MiB/s (cpu %.2fs), ratio %.3f\n", i,
                mib / r.ourSeconds[i], r.ourCpu[i], mib / r.referenceSeconds[i], r.referenceCpu[i], r.ratios[i]);
  }
  std::printf("throughput ratio http_get (CHttpDownloadFile) / curl -o, median of %d paired rounds: %.3f (goal >= 1.0)\n",
              rounds, Median(r.ratios));
  std::printf("cpu seconds per download, median: ours %.2f, curl %.2f\n", Median(r.ourCpu), Median(r.referenceCpu));
  return 0;
}

}  // namespace

int main() {
  const char* mibText = std::getenv("HTTP_BENCH_MIB");
  const char* roundsText = std::getenv("HTTP_BENCH_ROUNDS");
  const std::uint64_t mib = mibText ? std::strtoull(mibText, nullptr, 10) : 1024;
  const int rounds = std::max(1, roundsText ? std::atoi(roundsText) : 5);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, OnSignal);
  std::set_terminate([] {
    KillNginx();
    std::abort();
  });
  if (!StartNginx(mib)) {
    std::fprintf(stderr, "http_bench: nginx did not start (install nginx-light)\n");
    StopNginx();
    return 1;
  }
  int rc = 1;
  try {
    rc = Bench(rounds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "http_bench: %s\n", e.what());
  }
  StopNginx();
  return rc;
}
