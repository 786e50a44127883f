// Stands in for a game program: writes its arguments, one a line, to
// "argv.txt" beside itself, then runs until "stop" appears there, its folder
// goes (the test that made it has ended), or 30 s have passed. A copy left
// running would hold the test's output open, and the run would wait for it.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
  {
    std::ofstream out(folder / "argv.txt.tmp", std::ios::binary | std::ios::trunc);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  // Renamed into place so that a reader never sees half a file.
  fs::rename(folder / "argv.txt.tmp", folder / "argv.txt");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::error_code error;
  while (std::chrono::steady_clock::now() < deadline && !fs::exists(folder / "stop", error) &&
         fs::exists(folder, error))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;
}
