/*
 * Checks the private-profile (INI) calls against real files on disk. The tests put raw bytes into
 * a scratch folder with WriteBytes, call the API with the path from IniPath, then compare the
 * returned text and counts or, through ReadBytes, the exact bytes left behind. SetUp makes the
 * folder and TearDown removes it, so a.ini is there only once the test itself or a write call has
 * made it. The snapshot test holds the parse-once reader to the same answers as the separate
 * calls.
 */
#include "platform/Profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps test processes that run side by side in separate folders.
    m_dir = fs::temp_directory_path() / ("profile_test_" + std::to_string(getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The file name as the suite writes it: Windows separators.
  std::u16string IniPath(const char* name = "a.ini") {
    std::string p = (m_dir / name).string();
    for (auto& c : p)
      if (c == '/') c = '\\';
    // Each byte becomes one UTF-16 unit, which is right only for an ASCII path.
    return std::u16string(p.begin(), p.end());
  }
  void WriteBytes(const std::string& bytes, const char* name = "a.ini") {
    // Binary mode keeps \r\n and lone \n as given. The temporary stream closes at the end of the
    // statement, so the bytes are on disk before the next call reads them.
    std::ofstream(m_dir / name, std::ios::binary) << bytes;
  }
  // A missing file also reads as an empty string, so tests that care about the difference ask
  // fs::exists.
  std::string ReadBytes(const char* name = "a.ini") {
    std::ifstream in(m_dir / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::u16string Get(const char16_t* sec, const char16_t* key, const char16_t* def = u"", DWORD size = 256) {
    // One unit more than the call is told about, filled with '#': buf[n] stays in range even for n
    // == size, and a zero found there was written by the call.
    std::vector<WCHAR> buf(size + 1, u'#');
    DWORD n = GetPrivateProfileStringW(sec, key, def, buf.data(), size, IniPath().c_str());
    EXPECT_EQ(buf[n], 0);
    return std::u16string(buf.data(), n);
  }

  fs::path m_dir;
};

TEST_F(ProfileTest, LookupFollowsWindowsMatching) {
  // Covers blanks around keys and values, a commented-out key, a repeated key (the first wins) and
  // quotes: a matching pair is removed with the blanks inside kept, while a lone quote stays part
  // of the value.
  WriteBytes(
      "; leading comment\r\n"
      "[Setting]\r\n"
      "  Version = 1.0.0.5  \r\n"
      ";Version=commented\r\n"
      "Quoted=\"  spaced  \"\r\n"
      "Single='x'\r\n"
      "Half=\"open\r\n"
      "Empty=\r\n"
      "Version=second wins nothing\r\n"
      "[ setting ]\r\n"
      "Other=from duplicate section\r\n"
      "[Ludorix]\r\n"
      "Path=bin\\Ludorix.exe\r\n");
  struct Case {
    const char16_t* section;
    const char16_t* key;
    std::u16string expected;
  } cases[] = {
      {u"Setting", u"Version", u"1.0.0.5"},
      {u"SETTING", u"version", u"1.0.0.5"},
      {u"Setting", u"Quoted", u"  spaced  "},
      {u"Setting", u"Single", u"x"},
      {u"Setting", u"Half", u"\"open"},
      {u"Setting", u"Empty", u""},
      {u"Setting", u"Other", u"dflt"},  // only the first section of a name counts
      {u"Ludorix", u"Path", u"bin\\Ludorix.exe"},
      {u"Missing", u"Path", u"dflt"},
  };
  // "Empty=" is a key that exists, so it gives an empty string and not the default.
  for (const auto& c : cases) EXPECT_EQ(Get(c.section, c.key, u"dflt"), c.expected);
}

// A reader of many keys parses once and must read exactly what the calls read.
TEST_F(ProfileTest, SnapshotReadsWhatTheCallsRead) {
  WriteBytes(
      "[Setting]\r\n  Version = 1.0.0.5  \r\n;Version=commented\r\nQuoted=\"  spaced  \"\r\nN=0x1F\r\n"
      "Neg=-3\r\nVersion=second\r\n[ setting ]\r\nOther=dup\r\n[Two]\r\nN=12ab\r\n");
  const platform::ProfileSnapshot snapshot(IniPath().c_str());
  ASSERT_TRUE(snapshot.IsLoaded());
  const char16_t* sections[] = {u"Setting", u"SETTING", u"setting", u"Two", u"Missing"};
  const char16_t* keys[] = {u"Version", u"version", u"Quoted", u"N", u"Neg", u"Other", u"Absent"};
  for (const char16_t* section : sections) {
    for (const char16_t* key : keys) {
      WCHAR buf[8];
      const DWORD n = snapshot.GetString(section, key, u"dflt  ", buf, 8);
      EXPECT_EQ(std::u16string(buf, n), Get(section, key, u"dflt  ", 8));
      EXPECT_EQ(snapshot.GetInt(section, key, 99), GetPrivateProfileIntW(section, key, 99, IniPath().c_str()));
    }
  }
  WCHAR mine[12], theirs[12];
  // Even Setting and Two alone need 7+1+3+1+1 = 13 units, so 12 force a cut list. A cut list
  // returns size - 2 = 10, and comparing n + 2 units takes in both closing zeros.
  const DWORD n = snapshot.GetSectionNames(mine, 12);
  ASSERT_EQ(n, GetPrivateProfileSectionNamesW(theirs, 12, IniPath().c_str()));
  EXPECT_EQ(std::u16string(mine, n + 2), std::u16string(theirs, n + 2));

  WriteBytes("[Setting]\r\nVersion=changed\r\n");  // later changes are not seen
  WCHAR buf[16];
  EXPECT_EQ(std::u16string(buf, snapshot.GetString(u"Setting", u"Version", u"", buf, 16)), u"1.0.0.5");
  EXPECT_FALSE(platform::ProfileSnapshot(IniPath("none.ini").c_str()).IsLoaded());
}

TEST_F(ProfileTest, DefaultsLoseTrailingBlanksAndMissingFileGivesDefault) {
  EXPECT_EQ(Get(u"S", u"K", u"value  "), u"value");
  // A null default counts as an empty one.
  EXPECT_EQ(Get(u"S", u"K", nullptr), u"");
  // Reading must not create the file.
  EXPECT_FALSE(fs::exists(m_dir / "a.ini"));
}

TEST_F(ProfileTest, LongValuesAreCutToTheBuffer) {
  WriteBytes("[S]\nK=abcdefgh\n");
  // Five units leave room for four characters and the zero; the returned count, 4, leaves the zero
  // out.
  EXPECT_EQ(Get(u"S", u"K", u"", 5), u"abcd");
  // With room for one unit only the zero fits; the '#' shows that the call really stored it.
  WCHAR one[1] = {u'#'};
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", u"", one, 1, IniPath().c_str()), 0u);
  EXPECT_EQ(one[0], 0);
}

TEST_F(ProfileTest, NullNamesListSectionsAndKeys) {
  // A null name turns a lookup into a listing: each name ends in a zero and one more zero ends the
  // list. The section without keys is listed, the commented-out key is not.
  WriteBytes("[One]\na=1\n;c=3\nb=2\n[Two]\n[Three]\nx=\n");
  WCHAR buf[64];
  DWORD n = GetPrivateProfileSectionNamesW(buf, 64, IniPath().c_str());
  // The count leaves out the final zero: 4 + 4 + 6 = 14, so n + 1 = 15 includes it. The literal
  // needs its length spelled out, or it would end at the first zero.
  EXPECT_EQ(std::u16string(buf, n + 1), std::u16string(u"One\0Two\0Three\0\0", 15));
  n = GetPrivateProfileStringW(u"one", nullptr, u"", buf, 64, IniPath().c_str());
  EXPECT_EQ(std::u16string(buf, n + 1), std::u16string(u"a\0b\0\0", 5));
  // Cut inside a name: size - 2 characters and two zeros.
  n = GetPrivateProfileStringW(nullptr, nullptr, u"", buf, 7, IniPath().c_str());
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::u16string(buf, 7), std::u16string(u"One\0T\0\0", 7));
}

TEST_F(ProfileTest, IntReadsDecimalHexAndStopsAtGarbage) {
  // E is present but has no digits, so it gives 0; G is absent, so only it gives the default 99. D
  // stops at the 'a' and keeps 12, and -3 comes back wrapped to 4294967293.
  WriteBytes("[S]\nA=42\nB=0x1F\nC=-3\nD=12ab\nE=abc\nF= 7 \n");
  struct Case {
    const char16_t* key;
    UINT expected;
  } cases[] = {{u"A", 42}, {u"B", 31}, {u"C", static_cast<UINT>(-3)}, {u"D", 12}, {u"E", 0}, {u"F", 7}, {u"G", 99}};
  for (const auto& c : cases) EXPECT_EQ(GetPrivateProfileIntW(u"S", c.key, 99, IniPath().c_str()), c.expected);
}

TEST_F(ProfileTest, WriteCreatesReplacesAndDeletes) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"Ludorix", u"Path", u"bin\\Ludorix.exe", IniPath().c_str()));
  EXPECT_EQ(ReadBytes(), "[Ludorix]\r\nPath=bin\\Ludorix.exe\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"ludorix", u"PATH", u"x", IniPath().c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Ludorix", u"More", u"y", IniPath().c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Other", u"K", u"v", IniPath().c_str()));
  // Names match without case: the replaced line takes the caller's spelling, PATH, while the
  // section header keeps its own. A new key goes to the end of its section and a new section to
  // the end of the file.
  EXPECT_EQ(ReadBytes(), "[Ludorix]\r\nPATH=x\r\nMore=y\r\n[Other]\r\nK=v\r\n");
  // A null value deletes the key; a null key, as in the next call, deletes the section with its
  // header.
  ASSERT_TRUE(WritePrivateProfileStringW(u"Ludorix", u"Path", nullptr, IniPath().c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Other", nullptr, nullptr, IniPath().c_str()));
  EXPECT_EQ(ReadBytes(), "[Ludorix]\r\nMore=y\r\n");
  // Deleting from a file that is not there creates nothing.
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", nullptr, nullptr, IniPath("none.ini").c_str()));
  EXPECT_FALSE(fs::exists(m_dir / "none.ini"));
}

// Settings are saved whole: a value written again as it stands leaves the
// file itself in place, and a changed one still replaces it.
TEST_F(ProfileTest, WriteOfTheSameValueLeavesTheFileAlone) {
  WriteBytes("[S]\r\na=1\r\nB = 2\r\n");
  struct stat before {};
  ASSERT_EQ(stat((m_dir / "a.ini").c_str(), &before), 0);
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"a", u"1", IniPath().c_str()));
  struct stat after {};
  ASSERT_EQ(stat((m_dir / "a.ini").c_str(), &after), 0);
  // The inode tells whether the name still leads to the same file; saving to a new file and
  // renaming it into place would change it.
  EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten";
  // Spelled otherwise on disk: written in the caller's form.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"B", u"2", IniPath().c_str()));
  EXPECT_EQ(ReadBytes(), "[S]\r\na=1\r\nB=2\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"a", u"5", IniPath().c_str()));
  EXPECT_EQ(ReadBytes(), "[S]\r\na=5\r\nB=2\r\n");
}

TEST_F(ProfileTest, WriteKeepsCommentsAndInsertsAfterTheLastKey) {
  WriteBytes("; top\n[S]\na=1\n\n[T]\nb=2\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"c", u"3", IniPath().c_str()));
  // The new line goes before the blank line that parts the sections, and it ends in \n like the
  // rest of this file, not in the \r\n a new file gets.
  EXPECT_EQ(ReadBytes(), "; top\n[S]\na=1\nc=3\n\n[T]\nb=2\n");
}

// Each encoding is read, and a write keeps it.
TEST_F(ProfileTest, EncodingsRoundTrip) {
  // Byte-order mark, then each unit low byte first: U+6E38 becomes 38 6E.
  auto utf16 = [](const std::u16string& s) {
    std::string out("\xFF\xFE");
    for (char16_t c : s) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return out;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string prefix;  // what the rewritten file must start with
  } cases[] = {
      {"utf16", utf16(u"[游戏]\r\n名=中文\r\n"), "\xFF\xFE"},
      {"utf8bom", "\xEF\xBB\xBF[游戏]\r\n名=中文\r\n", "\xEF\xBB\xBF["},
      {"utf8", "[游戏]\r\n名=中文\r\n", "[\xE6\xB8\xB8"},
      {"gbk", "[\xD3\xCE\xCF\xB7]\r\n\xC3\xFB=\xD6\xD0\xCE\xC4\r\n", "[\xD3\xCE\xCF\xB7]"},
  };
  for (const auto& c : cases) {
    WriteBytes(c.bytes);
    EXPECT_EQ(Get(u"游戏", u"名"), u"中文") << c.name;
    // The new key joins the old one in the same section, so the reads below show that both the
    // added text and the text already there survive the save.
    ASSERT_TRUE(WritePrivateProfileStringW(u"游戏", u"新", u"值", IniPath().c_str()));
    EXPECT_EQ(Get(u"游戏", u"新"), u"值") << c.name;
    EXPECT_EQ(Get(u"游戏", u"名"), u"中文") << c.name;
    // Two cases have no byte-order mark, so their prefix reaches into the section name, where
    // UTF-8 and GBK bytes differ. The GBK bytes are not valid UTF-8: 0xCE cannot follow 0xD3
    // there.
    EXPECT_EQ(ReadBytes().substr(0, c.prefix.size()), c.prefix) << c.name;
  }
}

// Damaged files read like Windows reads them: what still parses is found,
// the rest gives the default, and a write makes the key readable again.
TEST_F(ProfileTest, DamagedFilesGiveWhatStillParsesOrTheDefault) {
  struct Case {
    const char* name;
    // Bytes with zeros inside need an explicit length: the UTF-16 case is 2 for the mark, 8 units
    // of 2 bytes and 1 stray byte, 19 in all.
    std::string bytes;
    std::u16string value;     // of [S] K, default "dflt"
    std::u16string sections;  // the section-name list up to its final zero
  } cases[] = {
      {"utf16 with a stray last byte", std::string("\xFF\xFE[\0S\0]\0\n\0K\0=\0v\0\n\0!", 19), u"v",
       std::u16string(u"S\0", 2)},
      // Read in the ANSI code page: the broken byte is one character, the rest stays.
      {"neither utf8 nor gbk", "[S]\nK=a\xC3(b\n", u"a\uFFFD(b", std::u16string(u"S\0", 2)},
      {"key before any section", "K=v\n[S]\n", u"dflt", std::u16string(u"S\0", 2)},
      {"only zero bytes", std::string(1000, '\0'), u"dflt", u""},
      {"empty", "", u"dflt", u""},
  };
  for (const auto& c : cases) {
    WriteBytes(c.bytes);
    // The reads come first because the write below changes the damaged file.
    EXPECT_EQ(Get(u"S", u"K", u"dflt"), c.value) << c.name;
    WCHAR buf[32];
    DWORD n = GetPrivateProfileSectionNamesW(buf, 32, IniPath().c_str());
    EXPECT_EQ(std::u16string(buf, n), c.sections) << c.name;
    // No case has a key N, so the default must come back whatever the damage.
    EXPECT_EQ(GetPrivateProfileIntW(u"S", u"N", 7, IniPath().c_str()), 7u) << c.name;
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"w", IniPath().c_str())) << c.name;
    EXPECT_EQ(Get(u"S", u"K", u"dflt"), u"w") << c.name;
  }
}

// A folder where the file should be cannot be read: every call answers as for
// a file it cannot open, and nothing is written over it.
TEST_F(ProfileTest, FolderInPlaceOfTheFileGivesDefaultsAndRefusesWrites) {
  fs::create_directories(m_dir / "a.ini");
  std::vector<WCHAR> buf(16, u'#');
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", u"dflt", buf.data(), 16, IniPath().c_str()), 4u);
  EXPECT_EQ(std::u16string(buf.data()), u"dflt");
  EXPECT_EQ(GetPrivateProfileSectionNamesW(buf.data(), 16, IniPath().c_str()), 0u);
  // The buffer still held "dflt" from the call above, so a zero here shows that an empty list is
  // written out too.
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(GetPrivateProfileIntW(u"S", u"K", 7, IniPath().c_str()), 7u);
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"v", IniPath().c_str()));
  EXPECT_TRUE(fs::is_directory(m_dir / "a.ini"));
}

}  // namespace
