// The background reader: pictures, folder deletion and ZIP archives made by
// 7z at test time, unpacked into memory on the real worker thread and
// delivered on this (the main) thread.
#include "richedit/ReadFileMgr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "TestSupport.h"
#include "platform/Process.h"
#include "runtime/MainThread.h"
#include "uikit/RenderEngine.h"
#include "uikit/XImage.h"

using namespace DuiLib;

namespace {

// Notes the thread of each callback, so a test can prove where results are delivered, and keeps a
// reference to each result for reading after the callback.
class Receiver : public IReadNotify {
 public:
  void OnReadFileResult(const CRefPtr<ProtoValueCount>& result) override {
    threads.push_back(GetCurrentThreadId());
    results.push_back(result);
  }
  std::vector<CRefPtr<ProtoValueCount>> results;
  std::vector<DWORD> threads;
};

// Turns an integer from a result back into a pointer; 0 becomes null. Nothing checks the type, so
// T must be the type the reader stored under that key.
template <class T>
T* At(const ProtoValue& value) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(static_cast<std::uint64_t>(value)));
}

// A 2x2 uncompressed true-colour TGA.
std::string TgaBytes() {
  // The header takes 18 bytes and the four pixels 3 bytes each, 30 in all. Width and height are
  // two-byte fields with the low byte first, so setting one byte of each is enough for 2.
  std::string tga(18, '\0');
  tga[2] = 2;
  tga[12] = 2;
  tga[14] = 2;
  tga[16] = 24;
  tga[17] = 0x20;
  for (int i = 0; i < 4; ++i) tga += std::string("\x10\x20\x30", 3);
  return tga;
}

// What one unpack result says about each entry, by name.
struct Entry {
  // The size is reported even when no buffer is handed over: with option 32 the entry c.txt has
  // size 4 and a null buffer.
  std::uint64_t size = 0;
  bool buffer = false, info = false;
  std::string bytes;
};

// Index i links the parallel arrays of a result. The function copies the bytes and then frees the
// buffers and pictures, so it may run only once per result; a second run would read freed memory.
// Without a picture option there is no imageinfos member, and its lookup has to come out as null.
std::map<std::string, Entry> Entries(const ProtoValue& value) {
  std::map<std::string, Entry> out;
  const ProtoValue& files = value[u"files"];
  EXPECT_EQ(value[u"sizes"].size(), files.size());
  EXPECT_EQ(value[u"buffers"].size(), files.size());
  for (unsigned i = 0; i < files.size(); ++i) {
    Entry& e = out[retest::Utf8(static_cast<const char16_t*>(files[i]))];
    e.size = value[u"sizes"][i];
    auto* bytes = At<unsigned char>(value[u"buffers"][i]);
    e.buffer = bytes != nullptr;
    if (bytes) e.bytes.assign(reinterpret_cast<const char*>(bytes), e.size);
    delete[] bytes;
    auto* info = At<TImageInfo>(value[u"imageinfos"][i]);
    e.info = info != nullptr;
    if (info) {
      // The one picture these tests pack is the 2x2 TGA, so any decoded entry must be 2 wide.
      EXPECT_EQ(info->nX, 2);
    }
    CRenderEngine::FreeImage(info);
  }
  return out;
}

class ReadFileMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initializeMainThread();
    ASSERT_TRUE(reader().Start());
  }
  // TearDown runs before the fixture's members are destroyed, so the worker is closed while the
  // receiver still exists.
  void TearDown() override { EXPECT_TRUE(reader().Close()); }
  CReadFileMgr& reader() { return CReadFileMgr::Instance(); }

  // Makes dir/name.zip from the given entries (relative names, in this order).
  std::u16string Zip(const std::string& name, const std::vector<std::string>& entries, const char* extra = "") {
    // 7z runs inside the directory so that the archive stores relative names. The extra options
    // stand unquoted, so that the shell can split them or leave them out when empty.
    std::string command = "cd '" + dir.path().string() + "' && 7z a -tzip " + extra + " '" + name + "'";
    for (const auto& e : entries) command += " '" + e + "'";
    command += " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return (dir.path() / name).u16string();
  }

  // Waits for one result more than before and returns null if none comes in time, so callers check
  // it first. It suits only archives that open; the others deliver nothing and the wait would run
  // out.
  CRefPtr<ProtoValueCount> Unzip(const std::u16string& zip, int options) {
    const size_t before = receiver.results.size();
    EXPECT_TRUE(reader().UnZipFile(&receiver, zip, options, u""));
    EXPECT_TRUE(retest::PumpUntil([&] { return receiver.results.size() > before; }));
    return receiver.results.size() > before ? receiver.results.back() : nullptr;
  }

  retest::TempDir dir;
  Receiver receiver;
};

TEST_F(ReadFileMgrTest, RequestsNeedARunningWorker) {
  EXPECT_TRUE(reader().Start());  // already running
  EXPECT_TRUE(reader().Close());
  // Closing twice succeeds just as starting twice does. Requests made in between are refused at
  // once and never reach the receiver.
  EXPECT_TRUE(reader().Close());
  EXPECT_FALSE(reader().ReadFile(&receiver, u"/x.png", 4, u""));
  EXPECT_FALSE(reader().UnZipFile(&receiver, u"/x.zip", 4, u""));
  ASSERT_TRUE(reader().Start());
}

TEST_F(ReadFileMgrTest, ReadsPicturesOnTheWorkerAndDeliversHere) {
  const auto png = dir.Write("p.png", retest::PictureBytes("png"));
  ASSERT_TRUE(reader().ReadFile(&receiver, png.u16string(), 6, u""));
  ASSERT_TRUE(reader().ReadFile(&receiver, (dir.path() / "missing.png").u16string(), 6, u""));
  ASSERT_TRUE(retest::PumpUntil([&] { return receiver.results.size() == 2; }));
  EXPECT_EQ(receiver.threads, (std::vector<DWORD>{GetCurrentThreadId(), GetCurrentThreadId()}));

  // Results come in the order of the requests. The missing file is answered too, with both
  // pointers 0, so a receiver must check them before use.
  const ProtoValue& good = receiver.results[0]->value;
  EXPECT_EQ(static_cast<int>(good[u"code"]), 0);
  EXPECT_EQ(static_cast<int>(good[u"type"]), 1);
  // The CxImage is an ordinary object that unique_ptr can delete, while the TImageInfo has to go
  // back through FreeImage.
  std::unique_ptr<CxImage> image(At<CxImage>(good[u"ximg"]));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetWidth(), 3u);
  TImageInfo* info = At<TImageInfo>(good[u"imageinfo"]);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->nX, 3);
  CRenderEngine::FreeImage(info);

  const ProtoValue& bad = receiver.results[1]->value;
  EXPECT_EQ(static_cast<std::uint64_t>(bad[u"ximg"]), 0u);
  EXPECT_EQ(static_cast<std::uint64_t>(bad[u"imageinfo"]), 0u);
}

TEST_F(ReadFileMgrTest, DeletesAFolderAndCallsNobody) {
  dir.Write("old/sub/a.gif", "x");
  dir.Write("old/b.txt", "y");
  ASSERT_TRUE(reader().ReadFile(nullptr, (dir.path() / "old").u16string(), 16, u""));
  // Requests run in order: once the next one is back, the folder is gone.
  ASSERT_TRUE(reader().ReadFile(&receiver, (dir.path() / "none").u16string(), 0, u""));
  ASSERT_TRUE(retest::PumpUntil([&] { return !receiver.results.empty(); }));
  // The deletion was asked for with a null receiver, so the one result belongs to the second
  // request.
  EXPECT_EQ(receiver.results.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "old"));
}

TEST_F(ReadFileMgrTest, UnpacksPicturesAndDescriptionsByOption) {
  std::filesystem::create_directories(dir.path() / "folder");
  dir.Write("a.tga", TgaBytes());
  dir.Write("b.spr", "180|2");
  dir.Write("c.txt", "text");
  const std::u16string zip = Zip("e.zip", {"folder", "a.tga", "b.spr", "c.txt"});
  // Each pair says whether a decoded picture and whether a buffer is expected. Option 4 gives the
  // TGA as a picture only; option 32 gives both, but withholds the buffer of c.txt. The folder is
  // in the archive but not in the results, hence three entries.
  struct Row {
    int options;
    std::map<std::string, std::pair<bool, bool>> infoAndBuffer;
  } rows[] = {
      {4, {{"a.tga", {true, false}}, {"b.spr", {false, true}}, {"c.txt", {false, true}}}},
      {32, {{"a.tga", {true, true}}, {"b.spr", {false, true}}, {"c.txt", {false, false}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.options);
    CRefPtr<ProtoValueCount> result = Unzip(zip, row.options);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value[u"imageinfos"].size(), 3u);
    auto entries = Entries(result->value);
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& [name, expected] : row.infoAndBuffer) {
      SCOPED_TRACE(name);
      EXPECT_EQ(entries[name].info, expected.first);
      EXPECT_EQ(entries[name].buffer, expected.second);
    }
    EXPECT_EQ(entries["b.spr"].bytes, "180|2");
    EXPECT_EQ(entries["c.txt"].size, 4u);
  }
  // Without a picture option every buffer is handed over and nothing decoded.
  CRefPtr<ProtoValueCount> plain = Unzip(zip, 0);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->value.has_member(u"imageinfos"));
  auto entries = Entries(plain->value);
  EXPECT_EQ(entries["a.tga"].bytes, TgaBytes());
  EXPECT_EQ(entries["c.txt"].bytes, "text");
}

TEST_F(ReadFileMgrTest, EmptyAndDamagedEntriesAreLeftOutAndTheRestKept) {
  dir.Write("e0.txt", "");
  dir.Write("e1.txt", "after the empty one");
  dir.Write("d1.txt", std::string(64, 'Q'));
  dir.Write("d2.txt", "fine");
  // With -mx0 the entries are stored uncompressed, so the 64 letters can be found in the archive
  // as they are.
  const std::u16string zip = Zip("m.zip", {"e0.txt", "e1.txt", "d1.txt", "d2.txt"}, "-mx0");
  // Damage the stored bytes of d1.txt: its check sum no longer matches.
  std::string bytes;
  {
    std::ifstream in(std::filesystem::path(zip), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = bytes.find(std::string(64, 'Q'));
  ASSERT_NE(at, std::string::npos);
  // One byte changes and the length stays, so the archive still opens and only d1.txt fails. With
  // the empty e0.txt also left out, two of the four entries remain.
  bytes[at + 10] = 'R';
  // The stream is a temporary and closes at the end of the statement, so the whole archive is on
  // disk before it is unpacked.
  std::ofstream(std::filesystem::path(zip), std::ios::binary | std::ios::trunc) << bytes;

  CRefPtr<ProtoValueCount> result = Unzip(zip, 0);
  ASSERT_TRUE(result);
  auto entries = Entries(result->value);
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries["e1.txt"].bytes, "after the empty one");
  EXPECT_EQ(entries["d2.txt"].bytes, "fine");
}

TEST_F(ReadFileMgrTest, ArchivesThatCannotBeOpenedDeliverNothing) {
  const auto notZip = dir.Write("not.zip", "plain text, not an archive");
  ASSERT_TRUE(reader().UnZipFile(&receiver, notZip.u16string(), 4, u""));
  ASSERT_TRUE(reader().UnZipFile(&receiver, (dir.path() / "missing.zip").u16string(), 4, u""));
  ASSERT_TRUE(reader().ReadFile(&receiver, u"", 0, u""));
  // Both bad archives are accepted as requests but deliver nothing. Requests run in order, so the
  // result of the plain read queued behind them shows that they are done; its type 1 matches the
  // other file read.
  ASSERT_TRUE(retest::PumpUntil([&] { return !receiver.results.empty(); }));
  ASSERT_EQ(receiver.results.size(), 1u);
  EXPECT_EQ(static_cast<int>(receiver.results[0]->value[u"type"]), 1);
}

TEST(ReadFileMgrProbe, AMissingLibraryLogsOneErrorAndCallsNobody) {
  retest::TempDir dir;
  const auto log = dir.path() / "reader.log";
  const auto png = dir.Write("p.png", retest::PictureBytes("png"));
  // The probe is a program of its own that gets the log, the archive and the picture as arguments.
  // The archive is never created; the picture is real and must still be read, which gives reads=1
  // beside unzips=0.
  const std::string command = std::string("'") + RICHEDIT_PROBE + "' '" + log.string() + "' '" +
                              (dir.path() / "any.zip").string() + "' '" + png.string() + "' > '" +
                              (dir.path() / "out.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream out(dir.path() / "out.txt");
  std::string line;
  std::getline(out, line);
  EXPECT_EQ(line, "reads=1 unzips=0");

  std::ifstream in(log, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), {});
  // The log is read as 16-bit text behind two leading bytes. With fewer than two bytes, raw.size()
  // - 2 would wrap around to a huge length.
  ASSERT_GE(raw.size(), 2u);
  const std::string text =
      retest::Utf8(std::u16string(reinterpret_cast<const char16_t*>(raw.data() + 2), (raw.size() - 2) / 2));
  size_t errors = 0;
  // The search goes on one character behind each hit, so every mark is counted once.
  for (size_t at = text.find("[ERRO]"); at != std::string::npos; at = text.find("[ERRO]", at + 1)) ++errors;
  EXPECT_EQ(errors, 1u) << text;
  EXPECT_NE(text.find("加载失败 ……"), std::string::npos) << text;
  EXPECT_NE(text.find("/7z.so"), std::string::npos) << text;
  EXPECT_NE(text.find("ReadFile " + png.string()), std::string::npos) << text;
}

}  // namespace
