// The background reader on real zip archives and files, and the skin
// downloads against a loopback server: what reaches the receiver, in which
// order, and which files a download may touch.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <string>
#include <vector>

#include "IMTransfer.h"
#include "ReadProcessor.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "platform/Message.h"
#include "runtime/CodeConversion.h"
#include "runtime/MainThread.h"
#include "runtime/http/HttpCommand.h"
#include "runtime/http/HttpDownloadFile.h"
#include "uikit/RenderEngine.h"

namespace {

using namespace ldxtest;

// Keeps a counted reference to each request handed back, in arrival order, so tests can check
// order by index. The picture and buffer pointers inside a result are not freed here; the
// fixture's TearDown passes each result to FreeResult for that.
class Receiver : public ludorix::IReadNotify {
 public:
  void OnReadResult(const CRefPtr<ProtoValueCount>& request) override { results.push_back(request); }
  std::vector<CRefPtr<ProtoValueCount>> results;
};

// Runs the command through the shell and returns what it printed. Output is gathered in pieces of
// up to 255 characters, so long lines are joined again. If popen fails the result is empty, and
// the command's exit status is not looked at.
std::string Sh(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

// The folder's files as a zip archive.
bool ZipFolder(const fs::path& work, const fs::path& zip) {
  // Changing into the folder first makes the entry names relative, so the archive lists "a.png"
  // and not a full path. The result is true only when the shell reports exit status 0.
  return std::system(("cd '" + work.string() + "' && 7z a -tzip -bd -y '" + zip.string() + "' . > /dev/null").c_str()) ==
         0;
}

// Owns one reader and one receiver per test. The worker is not started here, because some tests
// need requests to wait in the queue first.
class ReadProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    initializeMainThread();
  }
  void TearDown() override {
    // The thread has to end before the results are freed, and before the members go: the receiver
    // is declared after the reader and is therefore destroyed first.
    reader.StopThread(INFINITE, true);
    for (auto& result : receiver.results) ludorix::CReadProcessor::FreeResult(result->value);
  }
  bool WaitResults(size_t n) {
    // WaitFor pumps messages on this thread while it waits, which is how results get delivered. It
    // returns as soon as n have arrived, so a test that must rule out extra ones compares the size
    // as well.
    return WaitFor([&] { return receiver.results.size() >= n; });
  }
  TestRoot root;
  ludorix::CReadProcessor reader;
  Receiver receiver;
};

TEST_F(ReadProcessorTest, ArchiveEntriesAreDecodedInOrderAndBuffersReleased) {
  const fs::path work = root.Root() / "skin";
  fs::create_directories(work);
  QImage image(8, 6, QImage::Format_ARGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString((work / "a.png").string())));
  ASSERT_TRUE(image.save(QString::fromStdString((work / "b.jpg").string())));
  WriteFile(work / "c.txt", "text");
  const fs::path zip = root.Root() / "skin.zip";
  // The entries are named one by one, unlike in ZipFolder, because the checks below expect a.png
  // at index 0 and c.txt at index 2.
  ASSERT_EQ(std::system(("cd '" + work.string() + "' && 7z a -tzip -bd -y '" + zip.string() +
                         "' a.png b.jpg c.txt > /dev/null")
                            .c_str()),
            0);
  ASSERT_TRUE(reader.StartThread());
  ASSERT_TRUE(ludorix::ReadSkinArchive(reader, &receiver, zip.u16string()));
  ASSERT_TRUE(WaitResults(1));
  ProtoValue& v = receiver.results[0]->value;
  ASSERT_EQ(v[u"files"].size(), 3u);
  EXPECT_EQ(v[u"files"][0].string(), u"a.png");
  EXPECT_EQ(v[u"files"][2].string(), u"c.txt");
  ASSERT_EQ(v[u"imageinfos"].size(), 3u);
  // A picture travels as an integer inside the ProtoValue and has to be cast back to its pointer.
  // "files", "imageinfos" and "buffers" run in parallel, so one index means the same entry in all
  // three.
  auto* png = reinterpret_cast<DuiLib::TImageInfo*>(static_cast<std::uintptr_t>(v[u"imageinfos"][0].integer()));
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->nX, 8);
  EXPECT_NE(v[u"imageinfos"][1].integer(), 0u);
  // The text entry keeps its place in the list with a zero picture, so the indexes still match.
  EXPECT_EQ(v[u"imageinfos"][2].integer(), 0u);
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(v[u"buffers"][i].integer(), 0u) << "buffer " << i << " released";
}

TEST_F(ReadProcessorTest, DigestMatchesMd5sumAndAMissingFileHasNone) {
  const fs::path file = root.Root() / "data.bin";
  // 100,003 bytes whose tail differs from the rest: a digest that stopped early or lost the last
  // bytes would not agree with md5sum.
  WriteFile(file, std::string(100000, 'q') + "end");
  ASSERT_TRUE(reader.StartThread());
  // The 9 comes back as "tocopy" 1, so it is reduced to a flag, while the 5 comes back unchanged
  // as "gameid".
  ludorix::CheckSkinFile(reader, &receiver, file.u16string(), 9, 5);
  ludorix::CheckSkinFile(reader, &receiver, (root.Root() / "missing").u16string(), 0, 6);
  ASSERT_TRUE(WaitResults(2));
  ProtoValue& found = receiver.results[0]->value;
  // md5sum prints 32 hex digits before the file name; only those are compared.
  EXPECT_EQ(found[u"md5"].string(), CodeConversion::s2t(Sh("md5sum '" + file.string() + "'").substr(0, 32)));
  EXPECT_EQ(found[u"tocopy"].integer(), 1u);
  EXPECT_EQ(found[u"gameid"].integer(), 5u);
  ProtoValue& missing = receiver.results[1]->value;
  // A file that cannot be read still produces a result, so the receiver is not left waiting.
  // Neither "md5" nor "tocopy" is set in it, so their type has to be checked before they are used.
  EXPECT_EQ(missing[u"type"].integer(), 3u);
  EXPECT_FALSE(missing[u"md5"].isString());
  EXPECT_FALSE(missing[u"tocopy"].isInt());
}

TEST_F(ReadProcessorTest, StopAndDrainRunsWhatIsQueuedAndDeliversInOrder) {
  // The worker is not running: requests wait in the queue.
  for (int id : {1, 2, 3}) {
    CRefPtr<ProtoValueCount> request(new ProtoValueCount);
    // The receiver's address is stored as a plain integer, which does not keep the receiver alive.
    request->value[u"notify"] = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&receiver));
    request->value[u"file"] = (root.Root() / "none").u16string();
    request->value[u"gameid"] = id;
    reader.PostMsg(ludorix::CReadProcessor::kDigest, 0, 0, request);
  }
  reader.StopAndDrain();  // not running: nothing happens
  ASSERT_TRUE(reader.StartThread());
  // With the worker running, this call works through the three waiting requests. Their ids 1, 2, 3
  // must then come back at indexes 0, 1, 2.
  reader.StopAndDrain();
  ASSERT_TRUE(WaitResults(3));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(receiver.results[i]->value[u"gameid"].integer(), static_cast<unsigned>(i + 1));
  // Nothing may be left in the queue after the drain.
  EXPECT_EQ(reader.GetMsg(), nullptr);
}

// A window may end while its reads are queued or under way: what it asked
// for is freed, never handed to it, nor to a later receiver at its address.
TEST_F(ReadProcessorTest, ResultsOfAnEndedReceiverAreDroppedEvenAtAReusedAddress) {
  const fs::path work = root.Root() / "skin";
  fs::create_directories(work);
  QImage image(8, 6, QImage::Format_ARGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString((work / "a.png").string())));
  const fs::path zip = root.Root() / "skin.zip";
  ASSERT_TRUE(ZipFolder(work, zip));
  // Made in place, so that the second receiver has the first one's address.
  alignas(Receiver) unsigned char place[sizeof(Receiver)];
  auto* gone = new (place) Receiver;
  // An archive request is queued and reported as accepted even though the worker has not been
  // started, unlike the digest request on the next line.
  ASSERT_TRUE(ludorix::ReadSkinArchive(reader, gone, zip.u16string()));
  ludorix::CheckSkinFile(reader, gone, zip.u16string(), 0, 1);  // not running: not posted
  // The receiver ends while its request is still queued. Placement new means the destructor has to
  // be called by hand, here and at the end of the test.
  gone->~Receiver();
  // The new receiver has the address stored in the old request, so comparing addresses alone would
  // hand it a result it never asked for.
  auto* later = new (place) Receiver;
  // This request serves as a marker: once its result is in, the earlier one has already been dealt
  // with, and no timed wait is needed to show that nothing came.
  ASSERT_TRUE(ludorix::ReadSkinArchive(reader, &receiver, zip.u16string()));
  ASSERT_TRUE(reader.StartThread());
  ASSERT_TRUE(WaitResults(1));
  // Served in order: the first request's delivery came before.
  EXPECT_TRUE(later->results.empty());
  EXPECT_EQ(receiver.results.size(), 1u);
  later->~Receiver();
}

// Start-up drains several skin archives at once: each result still comes in
// the order asked, with every picture of its own archive decoded, and an
// archive that cannot be opened gets none without holding up the others.
TEST_F(ReadProcessorTest, DrainedArchivesComeBackInOrderWithEveryPictureDecoded) {
  // Archive 3 is not a zip, so seven requests give six results.
  constexpr int kArchives = 7;
  std::vector<fs::path> zips;
  for (int a = 0; a < kArchives; ++a) {
    const fs::path zip = root.Root() / ("skin" + std::to_string(a) + ".zip");
    zips.push_back(zip);
    if (a == 3) {
      WriteFile(zip, "not a zip archive");
      continue;
    }
    const fs::path work = root.Root() / ("work" + std::to_string(a));
    fs::create_directories(work);
    // A background large enough for the decoder's own memory, and small
    // pictures whose width tells the archive apart.
    QImage background(1280, 716, QImage::Format_RGB32);
    // Red rises by 30 from one archive to the next, from 0 up to 180. The check allows a
    // difference of 3 for JPEG loss, far too little to take one archive's background for
    // another's.
    background.fill(QColor(a * 30, 90, 200));
    ASSERT_TRUE(background.save(QString::fromStdString((work / "bg.jpg").string())));
    for (int i = 0; i < 3; ++i) {
      QImage icon(10 + a, 5 + i, QImage::Format_ARGB32);
      icon.fill(Qt::green);
      ASSERT_TRUE(icon.save(QString::fromStdString((work / ("p" + std::to_string(i) + ".png")).string())));
    }
    ASSERT_TRUE(ZipFolder(work, zip));
  }
  ASSERT_TRUE(reader.StartThread());
  for (const fs::path& zip : zips) ASSERT_TRUE(ludorix::ReadSkinArchive(reader, &receiver, zip.u16string()));
  reader.StopAndDrain();
  ASSERT_TRUE(WaitResults(kArchives - 1));
  // The wait only proves that at least six results came; this also rules out a seventh for the
  // broken archive.
  ASSERT_EQ(receiver.results.size(), static_cast<size_t>(kArchives - 1));
  // Advances only for readable archives, so after the gap result 3 is compared with archive 4.
  size_t next = 0;
  for (int a = 0; a < kArchives; ++a) {
    if (a == 3) continue;
    SCOPED_TRACE(a);
    ProtoValue& v = receiver.results[next++]->value;
    EXPECT_EQ(v[u"file"].string(), zips[a].u16string());
    ASSERT_EQ(v[u"files"].size(), 4u);
    ASSERT_EQ(v[u"imageinfos"].size(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
      // Pictures are recognised by entry name, so the test does not depend on the order in which
      // 7z stored them.
      const std::u16string name = v[u"files"][i].string();
      auto* info = reinterpret_cast<DuiLib::TImageInfo*>(static_cast<std::uintptr_t>(v[u"imageinfos"][i].integer()));
      ASSERT_NE(info, nullptr) << "picture " << i;
      if (name == u"bg.jpg") {
        EXPECT_EQ(info->nX, 1280);
        // The middle of the 1280 by 716 background, where a partly decoded picture is likely to
        // show.
        const DWORD pixel = DuiLib::CRenderEngine::GetBitmapPixel(info->hBitmap, 640, 358);
        EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), a * 30, 3);
      } else {
        EXPECT_EQ(info->nX, 10 + a) << "a picture of this archive";
      }
    }
  }
}

// The window reads its start-up archives while it builds the list: nothing
// reaches the receiver until the reads are finished (or dropped unfinished),
// then every readable archive comes back in the order asked, undecoded, on
// the finishing thread.
TEST_F(ReadProcessorTest, BackgroundArchiveReadsAreHandedOverInOrderOnlyWhenFinished) {
  constexpr int kArchives = 5;
  std::vector<fs::path> zips;
  for (int a = 0; a < kArchives; ++a) {
    const fs::path zip = root.Root() / ("skin" + std::to_string(a) + ".zip");
    zips.push_back(zip);
    if (a == 2) continue;  // missing
    const fs::path work = root.Root() / ("work" + std::to_string(a));
    fs::create_directories(work);
    // The length tells the archives apart: 100 bytes in archive 0, 104 in archive 4.
    WriteFile(work / "a.png", std::string(100 + a, 'a'));
    WriteFile(work / "b.txt", "b");
    ASSERT_TRUE(ZipFolder(work, zip));
  }
  // Each round needs its own list, since the request object is also what carries the result back.
  auto requests = [&] {
    std::vector<CRefPtr<ProtoValueCount>> list;
    for (const fs::path& zip : zips) list.push_back(ludorix::SkinArchiveRequest(&receiver, zip.u16string(), 0));
    return list;
  };
  // Run after every step, so a repeated delivery shows up as a wrong count. An ASSERT in here
  // leaves only the lambda, not the test.
  auto check = [&] {
    ASSERT_EQ(receiver.results.size(), static_cast<size_t>(kArchives - 1));
    size_t next = 0;
    for (int a = 0; a < kArchives; ++a) {
      if (a == 2) continue;
      SCOPED_TRACE(a);
      ProtoValue& v = receiver.results[next++]->value;
      EXPECT_EQ(v[u"file"].string(), zips[a].u16string());
      EXPECT_EQ(v[u"imageinfos"].size(), 0u) << "left undecoded";
      ASSERT_EQ(v[u"files"].size(), 2u);
      for (unsigned i = 0; i < 2; ++i)
        if (v[u"files"][i].string() == u"a.png") {
          EXPECT_EQ(v[u"sizes"][i].integer(), static_cast<unsigned>(100 + a));
          // The buffer is still held by the result, as nothing has been decoded, and has to go
          // through FreeResult.
          EXPECT_NE(v[u"buffers"][i].integer(), 0u);
        }
    }
  };
  {
    ludorix::CReadProcessor::ArchiveReads reads(requests());
    // Results go nowhere through the queue, so pumping it brings none early.
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_TRUE(receiver.results.empty());
    reads.Finish();
    check();
    reads.Finish();  // once only
    check();
  }
  // The destructor has run by now; after a Finish it must not deliver a second time.
  check();
  // The first round is freed here because TearDown only sees what is still in the list.
  for (auto& result : receiver.results) ludorix::CReadProcessor::FreeResult(result->value);
  receiver.results.clear();
  {
    // Finish is not called, so the same four results must come from the destructor alone.
    ludorix::CReadProcessor::ArchiveReads dropped(requests());
  }
  check();
}

// Sets up the global HTTP parts around each test and records each finished transfer. The server is
// declared last, so it is destroyed before the list and the folder.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    initializeMainThread();
    CHttpCommand::InitGlobalCommand();
    CHttpDownloadFile::InitGlobalDownload();
    IMTransfer::Instance().SetDoneHandler([this](const ProtoValue& record, int type, int code) {
      // The path is copied into a string of its own, since the record is only lent to the handler
      // for the call.
      done.push_back({static_cast<const char16_t*>(record[u"strFilePath"]), type, code});
    });
  }
  void TearDown() override {
    // Transfers are cleared and the handler removed before the HTTP parts shut down, because the
    // handler captures this fixture. Functions still queued for the main thread are discarded
    // last.
    IMTransfer::Instance().Clear();
    IMTransfer::Instance().SetDoneHandler(nullptr);
    CHttpCommand::UnInitGlobalCommand();
    CHttpDownloadFile::UnInitGlobalDownload();
    clearMainThreadFunctionQueue();
  }
  struct Done {
    std::u16string target;
    int type;
    int code;
  };
  ProtoValue Caller() {
    ProtoValue caller;
    caller[u"gameid"] = 3;
    return caller;
  }
  TestRoot root;
  std::vector<Done> done;
  TestHttpServer server{[](const TestRequest& r, TestConnection& c) {
    if (r.target == "/skin.zip")
      c.Respond(200, "NEWSKIN");
    else
      c.Respond(404, "no");
  }};
};

TEST_F(TransferTest, SuccessReplacesTheTargetAndAStaleTmpIsDropped) {
  const fs::path target = root.Root() / "gameskin" / "gameskin003.zip";
  fs::create_directories(target.parent_path());
  WriteFile(target, "OLD");
  // If the download continued from these bytes or appended to them, the final content would not be
  // exactly "NEWSKIN".
  WriteFile(target.string() + ".tmp", "STALE-LEFTOVER-BYTES");
  ASSERT_TRUE(IMTransfer::Instance().DownloadFile(Caller(), server.Url("/skin.zip"), target.u16string()));
  // The same target while the first runs is refused.
  EXPECT_FALSE(IMTransfer::Instance().DownloadFile(Caller(), server.Url("/skin.zip"), target.u16string()));
  ASSERT_TRUE(WaitFor([&] { return !done.empty(); }));
  EXPECT_EQ(done[0].type, 0);
  EXPECT_EQ(ReadFile(target), "NEWSKIN");
  EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
  // The finished transfer has left the list, so it no longer blocks its target.
  EXPECT_EQ(IMTransfer::Instance().CountForTesting(), 0u);
}

TEST_F(TransferTest, FailureTouchesOnlyTheTmpFile) {
  const fs::path target = root.Root() / "gameskin003.zip";
  WriteFile(target, "OLD");
  ASSERT_TRUE(IMTransfer::Instance().DownloadFile(Caller(), server.Url("/missing.zip"), target.u16string()));
  ASSERT_TRUE(WaitFor([&] { return !done.empty(); }));
  // The 404 must be reported as a failure; its body "no" must not end up in the target.
  EXPECT_NE(done[0].type, 0);
  EXPECT_EQ(ReadFile(target), "OLD");
}

TEST_F(TransferTest, UnreplaceableTargetIsReportedAndLocalAddressesRefused) {
  // A folder in the target's place cannot be deleted as a file.
  const fs::path target = root.Root() / "blocked.zip";
  // The subfolder keeps the target from being empty, so removing it as an empty folder fails too.
  fs::create_directories(target / "inside");
  ASSERT_TRUE(IMTransfer::Instance().DownloadFile(Caller(), server.Url("/skin.zip"), target.u16string()));
  ASSERT_TRUE(WaitFor([&] { return !done.empty(); }));
  // The server answers this request with 200, so the failure comes from putting the file in place.
  // It is reported as type 3 with code -1.
  EXPECT_EQ(done[0].type, 3);
  EXPECT_EQ(done[0].code, -1);
  // Refused at once by the return value, before a tmp file is created.
  EXPECT_FALSE(IMTransfer::Instance().DownloadFile(Caller(), u"file:///etc/passwd", (root.Root() / "x").u16string()));
  EXPECT_FALSE(fs::exists(root.Root() / "x.tmp"));
}

}  // namespace
