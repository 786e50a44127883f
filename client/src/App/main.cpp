// Parlix.exe, the IM client.

#include <QApplication>
#include <string>
#include <vector>

#include "App/Startup.h"
#include "runtime/CodeConversion.h"

int main(int argc, char** argv) {
  // The window kit draws with Qt; the application must exist before any window.
  QApplication qtApp(argc, argv);
  std::vector<std::u16string> args;
  for (int i = 0; i < argc; ++i) args.push_back(CodeConversion::utf82w(argv[i]));
  return parlix::RunParlix(args);
}
