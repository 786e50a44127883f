/*
 * Gives the tests their surroundings: private folders on disk, a replacement for the path
 * services, readable forms of content and JSON, small encoded pictures and a message loop with a
 * time limit. A FakePaths object is in force for the whole process while it lives and then puts
 * back its predecessor, so nested ones must end in reverse order.
 */
#include "TestSupport.h"

#include <poll.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <atomic>
#include <chrono>
#include <fstream>
#include <json/writer.h>

#include "platform/Message.h"
#include "runtime/CodeConversion.h"

namespace retest {

TempDir::TempDir() {
  static std::atomic<int> serial{0};
  m_path = std::filesystem::temp_directory_path() /
           ("richedit_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
  // The process id and the counter keep running tests apart, but an id can be reused, so a folder
  // left by an earlier run is removed first.
  std::filesystem::remove_all(m_path);
  std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
  std::error_code error;
  // The overload with an error code does not throw on a file system error; an exception leaving a
  // destructor would end the program.
  std::filesystem::remove_all(m_path, error);
}

std::filesystem::path TempDir::Write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path file = m_path / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

FakePaths::FakePaths(std::vector<std::u16string> emojis, std::u16string emotionFolder)
    : m_emotionFolder(std::move(emotionFolder)), m_before(quillon::SetPathServicesForTesting(this)) {
  for (const auto& emoji : emojis) m_tree.Add(emoji);
}

FakePaths::~FakePaths() { quillon::SetPathServicesForTesting(m_before); }

void FakePaths::SplitEmoji(const std::u16string& text, std::vector<std::u16string>* pieces,
                           std::vector<std::u16string>* emojis) {
  m_tree.FindString(text, *pieces, *emojis);
}

std::u16string FakePaths::SysEmotionFile(int emotionId) {
  return m_emotionFolder + u"/" + CodeConversion::i2t(emotionId) + u".gif";
}

std::vector<std::string> Describe(ContentList& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(std::to_string(item->m_type) + ":" + Utf8(item->GetText()));
  return out;
}

std::u16string U16(const char* utf8) { return CodeConversion::utf82w(utf8); }
std::string Utf8(const std::u16string& text) { return CodeConversion::w2utf8(text); }

std::string JsonText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

std::string PictureBytes(const char* format, unsigned rgb) {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(rgb));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Messages are handled before done() is asked, and done() before the clock, so a result
    // arriving in the last round still counts. The wait below ends after 20 ms at the latest, so a
    // condition met without a message is noticed too.
    platform::DispatchPendingMessages();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{platform::MessageWakeFd(), POLLIN, 0};
    ::poll(&p, 1, 20);
  }
}

}  // namespace retest
