/*
 * Checks how the main window gets head pictures and takes in skin files, using a local HTTP
 * server, real files on disk and the image store. A head picture is fetched when its local copy is
 * missing or has the wrong size; the finished download is hashed, and OnHeadPictureHashed then
 * moves the file to its digest name, records it in the store under its address and raises a redraw
 * event. The fixture sets the own user id and loads the store before each test. Redraw events
 * arrive through the message queue, so the tests pump until they see them.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "KitTestSupport.h"
#include "ListTestEnv.h"
#include "TestHttpServer.h"
#include "UI/MainDlg.h"
#include "messra/IMDefine.h"
#include "messra/IMDataMgr.h"
#include "messra/IMMain.h"
#include "platform/Text.h"
#include "runtime/CodeConversion.h"
#include "runtime/CommonUtils.h"
#include "richedit/ReadFileMgr.h"
#include "setvara/ImageDB.h"
#include "setvara/TVPathMgr.h"
#include "uikit/RenderEngine.h"

namespace {

namespace fs = std::filesystem;

// The client's paths are UTF-16, while the standard file calls here are given narrow UTF-8
// strings.
std::string N(const std::u16string& path) { return platform::WideToUtf8(path); }

// Parent folders are made first because ofstream creates none and would quietly write nothing. A
// size of 0 leaves an empty file, and an existing file is replaced.
void WriteFile(const std::u16string& path, std::size_t size) {
  fs::create_directories(fs::path(N(path)).parent_path());
  std::ofstream(N(path), std::ios::binary) << std::string(size, 'h');
}

// Records events for exactly its own lifetime: the destructor takes it off the listener list, so a
// test can keep one as a local without later events reaching a destroyed object.
class Events : public IMEventListener {
 public:
  Events() { IMMain::Instance().AddListener(this); }
  ~Events() { IMMain::Instance().RemoveListener(this); }
  // The first parameter is dropped; the redraw events checked here carry the user's or group's id
  // in p2.
  void OnIMEvent(unsigned long event, unsigned int, long p2, const ProtoValue& data) override {
    got.push_back({event, p2, data});
  }
  struct Got {
    unsigned long event;
    long p2;
    ProtoValue data;
  };
  // Kept in order of arrival, so got[0] is the first event and got.back() the latest.
  std::vector<Got> got;
};

// The dialog is only constructed: these tests create no window for it and call its handlers
// directly.
class MainDlgHeadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clienttest::ResetData(10001);
    CTVPathMgr::Instance().SetSelfUid(10001);
    CommonUtils::CreateDir(CTVPathMgr::Instance().GetUserDataPath());
    ASSERT_TRUE(CImageDB::Instance().Load(CTVPathMgr::Instance().GetUserImageDBPath()));
  }
  void TearDown() override { CImageDB::Instance().Close(); }

  // Returns the library's own record, created if the uid is new. An empty address stands for a
  // user without a head picture.
  static user_info& User(std::uint32_t uid, const std::u16string& address) {
    user_info& u = CIMDataMgr::Instance().UpsertUser(uid);
    u.ui32Uid = uid;
    u.strIconFile = address;
    return u;
  }
  MainDlg m_dlg;
};

TEST_F(MainDlgHeadTest, FetchesOnlyWhenTheLocalCopyIsMissingOrWrong) {
  // Each answer is ten bytes long, the size the store records for the known addresses, so a file
  // of size 10 shows that the download has landed.
  TestHttpServer server([](const TestRequest&, TestConnection& c) { c.Respond(200, std::string(10, 'p')); });
  CTVPathMgr& paths = CTVPathMgr::Instance();
  // A known address is judged by the recorded size: 10 bytes match, 9 do not. An unknown one has
  // no size to compare with, so an empty file is fetched again while one of 4 bytes is kept.
  const struct {
    const char* name;
    bool known;        // the image store holds the address (as "rec.png", 10 bytes)
    int localSize;     // -1: no local file
    bool fetched;
  } cases[] = {
      {"known, right size", true, 10, false},
      {"known, one byte short", true, 9, true},
      {"known, missing", true, -1, true},
      {"unknown, empty file", false, 0, true},
      {"unknown, present", false, 4, false},
  };
  int requests = 0;
  std::uint32_t uid = 20000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new uid for each case keeps addresses and file names apart; the first case uses 20001 and
    // /heads/20001.png.
    ++uid;
    const std::u16string address = server.Url("/heads/" + std::to_string(uid) + ".png");
    User(uid, address);
    // A known address takes the file name from the store, here rec20001.png for the first case; an
    // unknown one takes the last part of the address.
    const std::u16string local =
        c.known ? paths.GetUserHeadPath(u"rec" + CodeConversion::i2t(uid) + u".png")
                : paths.GetUserHeadPath(CodeConversion::i2t(uid) + u".png");
    if (c.known) CImageDB::Instance().SetUrl(u"rec" + CodeConversion::i2t(uid) + u".png", address, 10, 0);
    if (c.localSize >= 0) WriteFile(local, static_cast<std::size_t>(c.localSize));

    m_dlg.FetchUserHead(uid);
    if (c.fetched) {
      ++requests;
      ASSERT_TRUE(server.WaitForRequests(requests));
      // The download lands on the local copy's path.
      EXPECT_TRUE(clienttest::Pump([&] { return CommonUtils::GetFileSize(local) == 10; }, 5000));
    }
    // The count runs over all cases. For a case without a fetch this is only an immediate look; a
    // late request is caught by the last check of the test.
    EXPECT_EQ(server.RequestCount(), requests);
  }
  // No record, or a record without an address: nothing.
  m_dlg.FetchUserHead(999);
  User(998, u"");
  m_dlg.FetchUserHead(998);
  m_dlg.FetchGroupHead(1);
  m_dlg.FetchFactionHead(1);
  // The condition never holds, so this waits the full 200 ms and gives an unwanted request time to
  // arrive.
  clienttest::Pump([] { return false; }, 200);
  EXPECT_EQ(server.RequestCount(), requests);
}

TEST_F(MainDlgHeadTest, AHashedDownloadTakesItsDigestNameAndIsRecorded) {
  Events events;
  const std::u16string folder = CTVPathMgr::Instance().GetUserHeadPath();
  const std::u16string download = folder + u"/a.PNG";
  WriteFile(download, 7);
  WriteFile(folder + u"/D+x_y-.png", 3);  // an older copy under the digest name gives way

  // The hash result brings back the download's own details under userdata. Calltype 2 means a
  // user's head, so the id is read from ui32Uid.
  ProtoValue result(ProtoValue::ObjectType);
  result[u"base64"] = u"D+x/y-";
  result[u"userdata"][u"calltype"] = 2u;
  result[u"userdata"][u"strUrl"] = u"http://heads/a.PNG";
  result[u"userdata"][u"ui32Uid"] = 10002u;
  OnHeadPictureHashed(1, download, result);  // a failed hash changes nothing
  EXPECT_TRUE(fs::exists(N(download)));
  EXPECT_FALSE(CImageDB::Instance().GetDataByUrl(u"http://heads/a.PNG"));

  OnHeadPictureHashed(0, download, result);
  // A digest may hold characters unfit for a file name: '+' becomes '-' and '/' becomes '_', so
  // D+x/y- gives D-x_y-. The extension is kept in lower case.
  const std::u16string renamed = folder + u"/D-x_y-.png";
  EXPECT_FALSE(fs::exists(N(download)));
  EXPECT_EQ(CommonUtils::GetFileSize(renamed), 7);
  const auto record = CImageDB::Instance().GetDataByUrl(u"http://heads/a.PNG");
  ASSERT_TRUE(record);
  // The store holds the bare file name without its folder, and the size that later decides whether
  // the local copy is right.
  EXPECT_EQ(record->name, u"D-x_y-.png");
  EXPECT_EQ(record->size, 7u);
  ASSERT_TRUE(clienttest::Pump([&] { return !events.got.empty(); }));
  EXPECT_EQ(events.got[0].event, static_cast<unsigned long>(IMEVT_USER_INFO_CHANGED));
  EXPECT_EQ(events.got[0].p2, 10002);
}

TEST_F(MainDlgHeadTest, RedrawEventFollowsTheKindAndAFailedMoveRecordsNothing) {
  Events events;
  const std::u16string folder = CTVPathMgr::Instance().GetGroupHeadPath();
  // Calltype 3 redraws a group and 4 a faction group, both with ui32GrpId in p2. An unknown kind
  // such as 9 is still filed and recorded.
  const struct {
    unsigned int calltype;
    unsigned long event;  // 0: none
  } kinds[] = {{3, IMEVT_GROUP_INFO_CHANGED}, {4, IMEVT_FACTION_GROUP_INFO_CHANGED}, {9, 0}};
  int n = 0;
  for (const auto& k : kinds) {
    const std::u16string download = folder + u"/g" + CodeConversion::i2t(++n) + u".jpg";
    WriteFile(download, 5);
    ProtoValue result(ProtoValue::ObjectType);
    result[u"base64"] = u"G" + CodeConversion::i2t(n);
    result[u"userdata"][u"calltype"] = k.calltype;
    result[u"userdata"][u"strUrl"] = u"http://g/" + CodeConversion::i2t(n);
    result[u"userdata"][u"ui32GrpId"] = 77u;
    // Counted before the call, so an event left by an earlier kind cannot end the wait.
    const std::size_t before = events.got.size();
    OnHeadPictureHashed(0, download, result);
    EXPECT_TRUE(CImageDB::Instance().GetDataByUrl(u"http://g/" + CodeConversion::i2t(n)));
    if (k.event) {
      ASSERT_TRUE(clienttest::Pump([&] { return events.got.size() > before; }));
      EXPECT_EQ(events.got.back().event, k.event);
      EXPECT_EQ(events.got.back().p2, 77);
    }
  }

  // The digest name is taken by a folder: the file cannot go there.
  const std::u16string download = folder + u"/stuck.png";
  WriteFile(download, 5);
  fs::create_directories(N(folder + u"/Busy.png"));
  ProtoValue result(ProtoValue::ObjectType);
  result[u"base64"] = u"Busy";
  result[u"userdata"][u"calltype"] = 3u;
  result[u"userdata"][u"strUrl"] = u"http://g/stuck";
  result[u"userdata"][u"ui32GrpId"] = 78u;
  const std::size_t before = events.got.size();
  OnHeadPictureHashed(0, download, result);
  // Recording the address without the file in place would make the store point at a picture that
  // does not exist.
  EXPECT_FALSE(CImageDB::Instance().GetDataByUrl(u"http://g/stuck"));
  clienttest::Pump([] { return false; }, 100);
  EXPECT_EQ(events.got.size(), before);
}

TEST_F(MainDlgHeadTest, ReadResultAddsImagesAndParsesDecimalEmotionPacks) {
  // One frame line with a duration of 100, which must come back as the pack's single duration.
  const std::string spr = "SPR1\nframe 1001/0.tga 100\n";
  // Buffers travel as addresses inside 64-bit numbers. They are handed over to OnReadFileResult,
  // so the test does not free them.
  auto bytes = [](const std::string& s) {
    auto* b = new unsigned char[s.size()];
    std::memcpy(b, s.data(), s.size());
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(b));
  };
  QImage pixel(1, 1, QImage::Format_ARGB32);
  pixel.fill(Qt::red);
  QTemporaryDir dir;
  ASSERT_TRUE(pixel.save(dir.filePath("p.png")));
  const std::u16string png = dir.filePath("p.png").toStdU16String();
  // Loads a new image on each call, so the two slots filled below never share one.
  auto image = [&] {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(DuiLib::CRenderEngine::LoadImage(png.c_str(), nullptr, 0)));
  };

  CRefPtr<ProtoValueCount> result(new ProtoValueCount);
  ProtoValue& v = result->value;
  v[u"file"] = u"/skin/system.zip";
  v[u"imageinfo"] = image();
  auto array = [](std::initializer_list<ProtoValue> items) {
    ProtoValue a(ProtoValue::ArrayType);
    for (const ProtoValue& item : items) a.append(item);
    return a;
  };
  const std::uint64_t none = 0;
  // The four arrays run in parallel: index i is one entry of the archive. The names a and abc
  // would pass as hexadecimal numbers but are not decimal ids.
  v[u"files"] = array({u"1001.spr", u"x.png", u"a.spr", u"abc.spr", u"notes.txt"});
  v[u"imageinfos"] = array({none, image(), none, none, none});
  v[u"buffers"] = array({bytes(spr), none, bytes("SPR1\n"), bytes("SPR1\n"), bytes("x")});
  v[u"sizes"] = array({std::uint64_t{spr.size()}, none, std::uint64_t{5}, std::uint64_t{5}, std::uint64_t{1}});

  m_dlg.OnReadFileResult(result);
  DuiLib::CPaintManagerUI& pm = m_dlg.GetPaintManager();
  EXPECT_NE(pm.GetImage(u"/skin/system.zip"), nullptr);
  // An entry's image is keyed by the archive's name followed directly by the entry's name, with no
  // separator.
  EXPECT_NE(pm.GetImage(u"/skin/system.zipx.png"), nullptr);
  const EmotionPath* pack = CTVPathMgr::Instance().GetEmotionPathById(1001);
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(pack->durations, std::vector<int>{100});
  // Everything handed over is zeroed: nothing is left for a second free.
  EXPECT_EQ(static_cast<std::uint64_t>(v[u"imageinfo"]), 0u);
  for (unsigned i = 0; i < 5; ++i) {
    EXPECT_EQ(static_cast<std::uint64_t>(v[u"buffers"][i]), 0u) << i;
    EXPECT_EQ(static_cast<std::uint64_t>(v[u"imageinfos"][i]), 0u) << i;
  }
}

// The library's download report: a finished head picture is hashed and filed
// under its digest, which redraws its user; a failed one is left alone.
TEST_F(MainDlgHeadTest, AFinishedHeadDownloadIsFiledAndAFailedOneLeftAlone) {
  Events events;
  const std::u16string folder = CTVPathMgr::Instance().GetUserHeadPath();
  // Unlike the hash result, a download report has the address and file path at the top level and
  // only the id under userdata.
  auto report = [&](const char16_t* name, std::uint32_t uid) {
    ProtoValue v(ProtoValue::ObjectType);
    v[u"calltype"] = 2u;
    v[u"strUrl"] = std::u16string(u"http://heads/") + name;
    v[u"strFilePath"] = folder + u"/" + name;
    v[u"userdata"][u"ui32Uid"] = uid;
    return v;
  };
  // Any result other than 0 is a failure. The failed row goes first, so waiting for the finished
  // one also gives a wrong event for 10007 time to show up.
  const struct {
    const char16_t* name;
    unsigned int result;
    std::uint32_t uid;
  } rows[] = {{u"failed.png", 28, 10007}, {u"done.png", 0, 10008}};
  for (const auto& r : rows) {
    WriteFile(folder + u"/" + r.name, 9);
    m_dlg.OnIMEvent(IMEVT_DOWNLOAD_COMPLETE, r.result, 0, report(r.name, r.uid));
  }
  // Hashing runs on its own; the redraw of the finished one comes last.
  ASSERT_TRUE(clienttest::Pump([&] {
    for (const Events::Got& g : events.got)
      if (g.event == IMEVT_USER_INFO_CHANGED && g.p2 == 10008) return true;
    return false;
  }));
  const auto filed = CImageDB::Instance().GetDataByUrl(u"http://heads/done.png");
  ASSERT_TRUE(filed);
  // The digest itself is not worked out here; a changed name with the same 9 bytes shows that the
  // file was moved.
  EXPECT_NE(filed->name, u"done.png");
  EXPECT_FALSE(fs::exists(N(folder + u"/done.png")));
  EXPECT_EQ(CommonUtils::GetFileSize(folder + u"/" + filed->name), 9);
  EXPECT_FALSE(CImageDB::Instance().GetDataByUrl(u"http://heads/failed.png"));
  EXPECT_TRUE(fs::exists(N(folder + u"/failed.png")));
  for (const Events::Got& g : events.got) EXPECT_NE(g.p2, 10007);
}

}  // namespace
