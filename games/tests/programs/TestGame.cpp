// Stands in for a game program: runs until the file named by its first
// argument exists, the folder it would be in goes (the test that made it has
// ended), or 30 s have passed, then exits with code 0. A copy left running
// would hold the test's output open, and the run would wait for it.
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::error_code error;
  const fs::path stop = argc > 1 ? fs::absolute(argv[1], error) : fs::path();
  while (std::chrono::steady_clock::now() < deadline) {
    if (!stop.empty() && (fs::exists(stop, error) || !fs::exists(stop.parent_path(), error))) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}
