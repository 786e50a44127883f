/*
 * Gives the kit's tests the skin folder, short text and picture conversions, and one QApplication,
 * made by a GoogleTest environment before the first test runs.
 */
#include "TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <gtest/gtest.h>

namespace kittest {

std::u16string SkinFolder() { return DuiLib::CDuiString::FromUtf8(UIKIT_TEST_SKIN).Str() + u"/"; }

DuiLib::CDuiString W(const char* utf8) { return DuiLib::CDuiString::FromUtf8(utf8); }

QByteArray Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

namespace {
// One application for the whole test run; windows need it.
class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static because QApplication keeps references to argc and argv, which must stay valid as long
    // as it lives.
    static int argc = 1;
    static char name[] = "uikit_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) m_app = new QApplication(argc, argv);
  }
  void TearDown() override {}

 private:
  QApplication* m_app = nullptr;
};
// Registered during static initialisation; GoogleTest owns the environment from here on.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new AppEnvironment);
}  // namespace

}  // namespace kittest
