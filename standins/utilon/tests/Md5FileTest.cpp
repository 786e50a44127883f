/*
 * Checks that CMd5File answers on the thread that pumps messages, whichever thread asked, and in
 * the order of asking. A second thread starts two hashes and is joined; the test's own thread then
 * dispatches messages until both answers are in. As the callback runs on the thread that waits,
 * the list of answers needs no lock.
 */
#include "utilon/Md5File.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Message.h"
#include "platform/Text.h"
#include "runtime/MainThread.h"

namespace {

// Holds what one callback received, plus the thread it ran on.
struct Answer {
  int status;
  std::u16string path;
  ProtoValue result;
  std::thread::id thread;
};

// Messages are dispatched before the check, so answers already queued count without a wait. Gives
// false after about ten seconds.
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    platform::DispatchPendingMessages();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The poll ends when a message arrives or after 20 ms, so done is asked again either way.
    pollfd p{platform::MessageWakeFd(), POLLIN, 0};
    ::poll(&p, 1, 20);
  }
}

TEST(UtilonMd5FileTest, CallsBackOnTheUserInterfaceThreadInOrder) {
  initializeMainThread();
  const auto dir = std::filesystem::temp_directory_path() / ("utilon-md5file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // MD5("abc") = 90 01 50 98 3c d2 4f b0 d6 96 3f 7d 28 e1 7f 72.
  std::ofstream(dir / "a.png", std::ios::binary) << "abc";
  const std::u16string good = platform::Utf8ToWide((dir / "a.png").string());
  const std::u16string missing = platform::Utf8ToWide((dir / "none.png").string());

  std::vector<Answer> answers;
  auto record = [&](int status, const std::u16string& path, const ProtoValue& result) {
    answers.push_back({status, path, result, std::this_thread::get_id()});
  };
  ProtoValue userdata;
  userdata[u"strUrl"] = u"http://example/head";
  // Started from another thread, answered on this one.
  std::thread([&] {
    EXPECT_TRUE(CMd5File::Instance().StartHash(good, record, userdata));
    EXPECT_TRUE(CMd5File::Instance().StartHash(missing, record, ProtoValue(7)));
  }).join();
  // An empty path or a null callback is refused at once by the return value.
  EXPECT_FALSE(CMd5File::Instance().StartHash(u"", record, userdata));
  EXPECT_FALSE(CMd5File::Instance().StartHash(good, nullptr, userdata));

  ASSERT_TRUE(PumpUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[0].thread, std::this_thread::get_id());
  EXPECT_EQ(answers[0].status, 0);
  EXPECT_EQ(answers[0].path, good);
  // This is the URL-safe base64 alphabet with padding: the bytes 28 e1 7f end in six set bits,
  // value 63, written "_" where the standard alphabet has "/".
  EXPECT_EQ(answers[0].result[u"base64"].string(), u"kAFQmDzST7DWlj99KOF_cg==");
  EXPECT_EQ(answers[0].result[u"userdata"][u"strUrl"].string(), u"http://example/head");
  EXPECT_EQ(answers[1].status, 1);
  EXPECT_EQ(answers[1].path, missing);
  // A file that cannot be read still gets its answer, with status 1, the userdata and no hash.
  EXPECT_FALSE(answers[1].result.has_member(u"base64"));
  EXPECT_EQ(static_cast<int>(answers[1].result[u"userdata"]), 7);
  std::filesystem::remove_all(dir);
}

}  // namespace
