/*
 * Checks the general helpers: path cutting, random numbers, request contexts, process lookup,
 * shortcuts and file deletion. Path cases are tables of input and expected pieces. The process and
 * shortcut tests use the real system, with this test program as the process to find and a
 * temporary folder for the files.
 */
#include "utilon/CommonUtilsEx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/Text.h"
#include "utilon/FileBase.h"

namespace {

TEST(CommonUtilsExTest, PathPieces) {
  struct Case {
    const char16_t* path;
    const char16_t* dir;
    const char16_t* name;
    const char16_t* stem;
  };
  // Both kinds of slash cut a path. A closing slash is dropped first, so "/opt/game/" has the name
  // "game" in "/opt", while a file directly under the root keeps "/" as its folder.
  for (const Case& c : {Case{u"C:\\Games\\X\\Game.exe", u"C:\\Games\\X", u"Game.exe", u"Game"},
                        Case{u"/opt/game/run", u"/opt/game", u"run", u"run"},
                        Case{u"/opt/game/", u"/opt", u"game", u"game"}, Case{u"/file", u"/", u"file", u"file"},
                        Case{u"bare.txt", u"", u"bare.txt", u"bare"}}) {
    EXPECT_EQ(CommonUtils::GetDirPath(c.path), c.dir) << platform::WideToUtf8(c.path);
    EXPECT_EQ(CommonUtils::GetFileName(c.path, true), c.name);
    EXPECT_EQ(CommonUtils::GetFileName(c.path, false), c.stem);
  }
  // The result ends in exactly one separator, of the kind the path already uses.
  EXPECT_EQ(CommonUtils::FormatDirPath(u"C:\\a"), u"C:\\a\\");
  EXPECT_EQ(CommonUtils::FormatDirPath(u"/a//"), u"/a/");
}

TEST(CommonUtilsExTest, PathExtension) {
  struct Case {
    const char16_t* path;
    const char16_t* ext;
  };
  // Only a dot in the last piece counts, so "/x.d/noext" has no extension. Of several dots the
  // last one decides, and the letter case is kept.
  for (const Case& c : {Case{u"C:\\pics\\a.PNG", u".PNG"}, Case{u"/x/archive.tar.gz", u".gz"},
                        Case{u"/x.d/noext", u""}, Case{u"x.d\\noext", u""}, Case{u"/x/.hidden", u".hidden"},
                        Case{u"", u""}}) {
    EXPECT_EQ(CommonUtils::GetPathExt(c.path, u"."), c.ext) << platform::WideToUtf8(c.path);
  }
}

TEST(CommonUtilsExTest, RandomPeriodStaysInsideAndReachesBothBounds) {
  std::set<int> seen;
  for (int i = 0; i < 5000; ++i) {
    const int r = CommonUtils::get_random_period(0, 6);
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 6);
    seen.insert(r);
  }
  // Seven values in 5000 draws: the chance that one never comes is practically nil, so a missing
  // value means a bound is left out.
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_EQ(CommonUtils::get_random_period(5, 5), 5);
  // Bounds in the wrong order are swapped, not refused.
  const int swapped = CommonUtils::get_random_period(9, 3);
  EXPECT_TRUE(swapped >= 3 && swapped <= 9);
}

TEST(CommonUtilsExTest, RequestContextsComeBackOnceAndStayBounded) {
  const unsigned int seq = CommonUtils::GenClientId();
  EXPECT_NE(seq, 0u);
  EXPECT_GT(CommonUtils::GenClientId(), seq);

  ProtoValue request;
  request[u"ui32Seq"] = seq;
  request[u"ui8Type"] = 2;
  CommonUtils::PushProtoValue(seq, request);
  ProtoValue back = CommonUtils::PopProtoValue(seq);
  EXPECT_EQ(static_cast<int>(back[u"ui8Type"]), 2);
  // The request never set this member; PushProtoValue added it to its own copy.
  EXPECT_EQ(static_cast<unsigned int>(back[u"ui32ClientId"]), seq);
  EXPECT_EQ(CommonUtils::PopProtoValue(seq).type(), ProtoValue::NullType) << "taken once";

  // Answers that never come: the oldest contexts give way.
  const unsigned int first = CommonUtils::GenClientId();
  CommonUtils::PushProtoValue(first, request);
  // Far more than the 256 contexts kept; the first is already gone after 256 further pushes.
  for (int i = 0; i < 10000; ++i) CommonUtils::PushProtoValue(CommonUtils::GenClientId(), request);
  EXPECT_EQ(CommonUtils::PopProtoValue(first).type(), ProtoValue::NullType);
  const unsigned int last = CommonUtils::GenClientId();
  // A text cannot take the client id member, so it has to come back just as it was.
  CommonUtils::PushProtoValue(last, ProtoValue(u"text"));
  EXPECT_EQ(CommonUtils::PopProtoValue(last).string(), u"text");
}

TEST(CommonUtilsExTest, CountsRunningCopiesOfThisProgram) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // readlink writes no closing zero, hence the byte left free in the call above.
  self[n] = '\0';
  const std::u16string name = platform::Utf8ToWide(std::filesystem::path(self).filename().string());
  // At least one, since other copies of this test program may run at the same time.
  EXPECT_GE(CommonUtils::GameRunningCount(name), 1);
  // An added ".exe" is ignored in either letter case, so Windows names find Linux programs.
  EXPECT_GE(CommonUtils::GameRunningCount(name + u".EXE"), 1);
  EXPECT_EQ(CommonUtils::GetProcessId(name + u".exe") != 0, true);
  EXPECT_EQ(CommonUtils::GameRunningCount(u"no-such-program-here"), 0);
  EXPECT_EQ(CommonUtils::GameRunningCount(u""), 0);
}

TEST(CommonUtilsExTest, ShortcutRoundTripAndFileDelete) {
  // The process id keeps test programs running side by side out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("utilon_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::u16string link = platform::Utf8ToWide((dir / "Game.lnk").string());
  ASSERT_TRUE(CommonUtils::CreateShortCut(u"/opt/games/x/Game.exe", link, u"-a", u"", u"game"));
  EXPECT_EQ(CommonUtils::GetShortCutTarget(link), u"/opt/games/x/Game.exe");
  const std::u16string file = platform::Utf8ToWide((dir / "f.dat").string());
  { std::ofstream(platform::WideToUtf8(file)) << "x"; }
  EXPECT_TRUE(CFileBase::DeleteLocalFile(file));
  EXPECT_FALSE(CFileBase::FileExists(file));
  // Deleting a file that is already gone counts as success.
  EXPECT_TRUE(CFileBase::DeleteLocalFile(file));
  std::filesystem::remove_all(dir);
}

// The address differs from machine to machine, so only its presence can be checked.
TEST(CommonUtilsExTest, MachineAddressIsNotEmpty) { EXPECT_FALSE(CommonUtils::GetMacAddr().empty()); }

}  // namespace
