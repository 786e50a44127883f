// Download throughput of our downloader (the http_get tool, through
// CHttpDownloadFile) against the curl program, both started as processes and
// fetching one file from a loopback nginx, paired round by round (see
// ProcessRounds.h): a whole download against `curl -o`, then one that finds
// half the file present and continues it against `curl -C -`. Prints each
// ratio of our throughput to curl's (goal: at least 1.0) and both sides' CPU
// time. HTTP_BENCH_MIB sets the file size in MiB (default 1024),
// HTTP_BENCH_ROUNDS the number of rounds (default 6).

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

#include "GoalLine.h"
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

// Starts the half of the file a resumed download finds present.
constexpr char kKeptMark[] = "kept by the resume";

// `resume`: both sides find the first half of the file present (a hole of
// zeros, as the served file is, after a mark) and fetch the rest with a byte
// range.
bool Compare(int rounds, bool resume) {
  const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
  const fs::path ours = g_nginx.root / "ours.bin";
  const fs::path theirs = g_nginx.root / "curl.bin";
  std::vector<std::string> ourArgs{(self / "http_get").string(), g_nginx.url, ours.string()};
  std::vector<std::string> curlArgs{"curl", "-s", "-o", theirs.string(), g_nginx.url};
  if (resume) {
    ourArgs.push_back(std::to_string(g_nginx.size));
    curlArgs.insert(curlArgs.begin() + 2, {"-C", "-"});
  }
  auto clear = [&] {
    std::error_code ec;
    fs::remove(ours, ec);
    fs::remove(theirs, ec);
  };
  auto prepare = [&] {
    clear();
    if (!resume) return;
    for (const fs::path& file : {ours, theirs}) {
      std::ofstream(file, std::ios::binary) << kKeptMark;
      fs::resize_file(file, g_nginx.size / 2);
    }
  };
  // Whole, and for a resume the first half kept: fetching it all again would
  // give the right size too.
  auto whole = [&](bool isOurs) {
    const fs::path& file = isOurs ? ours : theirs;
    std::error_code ec;
    if (fs::file_size(file, ec) != g_nginx.size) return false;
    if (!resume) return true;
    std::string head(sizeof kKeptMark - 1, '\0');
    std::ifstream(file, std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
    return head == kKeptMark;
  };
  const PairedRounds r = RunPairedRounds(rounds, ourArgs, curlArgs, prepare, whole);
  clear();
  const std::string figure = PairedFigure("download of " + std::to_string(g_nginx.size >> 20) +
                                          " MiB from a loopback nginx" +
                                          (resume ? ", resumed from half, throughput http_get / curl -C -"
                                                  : ", throughput http_get / curl -o"));
  std::printf("\n%s of %llu MiB from a loopback nginx, %zu rounds after a warm-up pair:\n",
              resume ? "Resumed download (second half)" : "Download",
              static_cast<unsigned long long>(g_nginx.size >> 20), r.ratios.size());
  if (!r.ok) {
    std::fprintf(stderr, "http_bench: a download failed or came out short\n");
    PrintGoalNoResult(figure, "", ">=", 1.0);
    return false;
  }
  PrintPairedRounds(r, "http_get", "curl");
  const double mib = static_cast<double>(resume ? g_nginx.size - g_nginx.size / 2 : g_nginx.size) / (1 << 20);
  std::printf("  median throughput: http_get %.0f MiB/s, curl %.0f MiB/s; cpu seconds: http_get %.2f, curl %.2f\n",
              mib / Median(r.ourSeconds), mib / Median(r.referenceSeconds), Median(r.ourCpu),
              Median(r.referenceCpu));
  PrintGoal(figure, r.Ratio(), "", ">=", 1.0);
  return true;
}

int Bench(int rounds) {
  const bool whole = Compare(rounds, false);
  const bool resumed = Compare(rounds, true);
  return whole && resumed ? 0 : 1;
}

}  // namespace

int main() {
  const char* mibText = std::getenv("HTTP_BENCH_MIB");
  const char* roundsText = std::getenv("HTTP_BENCH_ROUNDS");
  const std::uint64_t mib = mibText ? std::strtoull(mibText, nullptr, 10) : 1024;
  const int rounds = EvenRounds(roundsText ? std::atoi(roundsText) : 6);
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
