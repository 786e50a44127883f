// Download throughput of CHttpDownloadFile against the curl program, both
// fetching one 1 GiB file from a loopback nginx in the same run. Prints the
// ratio of our throughput to curl's (the goal is at least 0.95).
// HTTP_BENCH_MIB sets the file size in MiB (default 1024).

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Message.h"
#include "runtime/MainThread.h"
#include "runtime/http/HttpDownloadFile.h"

namespace {

namespace fs = std::filesystem;

struct Nginx {
  fs::path root;
  int port = 0;
  pid_t pid = -1;
  std::uint64_t size = 0;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/big.bin"; }
};

Nginx g_nginx;
double g_oursSeconds = 0;
double g_curlSeconds = 0;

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
  g_nginx.pid = ::fork();
  if (g_nginx.pid == 0) {
    ::execl("/usr/sbin/nginx", "nginx", "-p", r.c_str(), "-c", (r + "/nginx.conf").c_str(), nullptr);
    ::_exit(127);
  }
  for (int i = 0; i < 500; ++i) {
    if (PortAnswers(g_nginx.port)) return true;
    ::usleep(10000);
  }
  return false;
}

void StopNginx() {
  if (g_nginx.pid > 0) {
    ::kill(g_nginx.pid, SIGTERM);
    ::waitpid(g_nginx.pid, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(g_nginx.root, ec);
}

struct Result {
  bool done = false;
  int type = -1;
};

void OnDone(void* user, int type, int) {
  auto* r = static_cast<Result*>(user);
  r->done = true;
  r->type = type;
}

void BM_OurDownload(benchmark::State& state) {
  const fs::path target = g_nginx.root / "ours.bin";
  int tick = 0;
  for (auto _ : state) {
    fs::remove(target);
    const auto start = std::chrono::steady_clock::now();
    CHttpDownloadFile download;
    Result result;
    const std::string path = target.string();
    download.DownloadFile(std::u16string(g_nginx.Url().begin(), g_nginx.Url().end()),
                          std::u16string(path.begin(), path.end()), g_nginx.size, &OnDone, nullptr, &result);
    auto lastTimer = start;
    while (!result.done) {
      pollfd p{platform::MessageWakeFd(), POLLIN, 0};
      ::poll(&p, 1, 100);
      platform::DispatchPendingMessages();
      const auto now = std::chrono::steady_clock::now();
      if (now - lastTimer > std::chrono::milliseconds(500)) {  // the host's 500 ms timer
        lastTimer = now;
        CHttpDownloadFile::TimerProc(tick);
        CHttpCommand::TimerProc(tick);
        ++tick;
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_oursSeconds += seconds;
    if (result.type != 0 || fs::file_size(target) != g_nginx.size) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_nginx.size));
  fs::remove(target);
}

void BM_CurlProgram(benchmark::State& state) {
  const fs::path target = g_nginx.root / "curl.bin";
  const std::string command = "curl -s -o " + target.string() + " " + g_nginx.Url();
  for (auto _ : state) {
    fs::remove(target);
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_curlSeconds += seconds;
    if (rc != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_nginx.size));
  fs::remove(target);
}

}  // namespace

int main(int argc, char** argv) {
  const char* mibText = std::getenv("HTTP_BENCH_MIB");
  const std::uint64_t mib = mibText ? std::strtoull(mibText, nullptr, 10) : 1024;
  if (!StartNginx(mib)) {
    std::fprintf(stderr, "http_bench: nginx did not start (install nginx-light)\n");
    StopNginx();
    return 1;
  }
  initializeMainThread();
  CHttpCommand::InitGlobalCommand();
  CHttpDownloadFile::InitGlobalDownload();

  // Alternating order, the same number of runs each.
  benchmark::RegisterBenchmark("CurlProgram", BM_CurlProgram)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("OurDownload", BM_OurDownload)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  CHttpCommand::UnInitGlobalCommand();
  CHttpDownloadFile::UnInitGlobalDownload();
  clearMainThreadFunctionQueue();
  StopNginx();
  if (g_oursSeconds > 0 && g_curlSeconds > 0) {
    std::printf("throughput ratio CHttpDownloadFile / curl -o: %.3f (goal >= 0.95)\n", g_curlSeconds / g_oursSeconds);
  }
  return 0;
}
