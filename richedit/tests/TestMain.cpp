// One offscreen application for the whole run: the clipboard's hidden window
// and the kit's desktop clipboard need it.
#include <QApplication>
#include <gtest/gtest.h>

namespace {
class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "richedit_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
};
const auto* const g_app = ::testing::AddGlobalTestEnvironment(new AppEnvironment);
}  // namespace
