// Stands in for a game program: runs until the file named by its first
// argument exists (or 30 s have passed), then exits with code 0.
#include <chrono>
#include <filesystem>
#include <thread>

int main(int argc, char** argv) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (argc > 1 && std::filesystem::exists(argv[1])) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}
