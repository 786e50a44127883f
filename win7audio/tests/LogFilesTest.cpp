/*
 * Checks where the library's log records go, how their files are named and which levels write
 * them. Each test provokes an error by faulting the in-memory speakers, then looks at the disk
 * itself, where a folder that does not exist proves that no record was written. The folder, and
 * the level where one is set, come before the failure they should catch.
 */
#include <ctime>
#include <regex>

#include "CorvadHost.h"

using namespace coreaudio;

namespace {

// Month and day carry no leading zero: 7 March 2024 gives "err(2024-3-7).log" for the tag "err".
std::string TodayName(const std::string& tag) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return tag + "(" + std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
         std::to_string(local.tm_mday) + ").log";
}

std::filesystem::path HostFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

}  // namespace

class LogFilesTest : public CorvadHost {
 protected:
  // One failed volume read: one "err" record at level 10.
  void FailAVolumeRead() {
    // The fault is not cleared here, so later reads in the same test fail too.
    m_speakers->SetFault("IAudioEndpointVolume::GetMasterVolumeLevelScalar", E_FAIL);
    Released<IVolCtrl> speakers(m_tool->GetVolCtrl(1));
    ASSERT_TRUE(speakers);
    EXPECT_EQ(speakers->GetVolume(), 0.0f);
  }
};

TEST_F(LogFilesTest, NothingIsWrittenAtTheInitialLevel) {
  m_tool->SetLogDir(m_logDir.c_str());
  FailAVolumeRead();
  EXPECT_EQ(m_tool->GetVolCtrl(9), nullptr);
  EXPECT_FALSE(std::filesystem::exists(m_logDir));
}

TEST_F(LogFilesTest, LevelTenWritesDatedRecordsAndElevenWritesNone) {
  m_tool->SetLogDir(m_logDir.c_str());
  m_tool->SetLogLevel(11);
  FailAVolumeRead();
  EXPECT_FALSE(std::filesystem::exists(m_logDir));

  m_tool->SetLogLevel(10);
  FailAVolumeRead();
  FailAVolumeRead();
  auto file = m_logDir / TodayName("err");
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  std::string text = LogText("err");
  // regex_match must cover the whole text, so {2} means exactly two records and nothing between or
  // after them.
  std::string both = "(" + std::string("\\d{4}-\\d{1,2}-\\d{1,2} \\d{1,2}:\\d{1,2}:\\d{1,2}\\.\\d{1,3}: \r\n"
                                       "\\(FAILED\\(hr\\)\\) is true\r\nVolCtrl\\.cpp , \\d+\r\n\r\n") +
                     "){2}";
  EXPECT_TRUE(std::regex_match(text, std::regex(both))) << "two records appended to one file:\n" << text;
}

TEST_F(LogFilesTest, RelativeFoldersLieBesideTheHostExecutable) {
  const std::string name = "corvad-rel-" + std::to_string(getpid());
  const std::filesystem::path expected = HostFolder() / name;
  for (const std::string& folder : {name, ".\\" + name, "\\" + name, "./" + name}) {
    // Emptied on each pass, or the file left by the previous spelling would satisfy the check.
    std::filesystem::remove_all(expected);
    m_tool->SetLogDir(folder.c_str());
    m_tool->SetLogLevel(10);
    FailAVolumeRead();
    EXPECT_TRUE(std::filesystem::exists(expected / TodayName("err"))) << folder;
  }
  std::filesystem::remove_all(expected);
}

TEST_F(LogFilesTest, FolderWithADriveIsUsedAsItStands) {
  // "/tmp/x" becomes "C:\tmp\x", yet the record is expected under "/tmp/x".
  std::string windowsForm = "C:" + m_logDir.string();
  for (char& c : windowsForm)
    if (c == '/') c = '\\';
  m_tool->SetLogDir(windowsForm.c_str());
  m_tool->SetLogLevel(10);
  FailAVolumeRead();
  EXPECT_TRUE(std::filesystem::exists(m_logDir / TodayName("err")));
}

TEST_F(LogFilesTest, FolderThatCannotBeMadeDropsTheRecords) {
  std::filesystem::create_directories(m_logDir);
  // A regular file in the middle of the path makes creating "logs" below it fail, whatever rights
  // the user has.
  std::ofstream(m_logDir / "occupied") << "a file where a folder should be";
  m_tool->SetLogDir((m_logDir / "occupied" / "logs").c_str());
  m_tool->SetLogLevel(10);
  FailAVolumeRead();  // returns: the failure to make the folder does not feed on itself
  EXPECT_FALSE(std::filesystem::is_directory(m_logDir / "occupied"));
}
