/*
 * Checks how CAppConfig loads its ini file: a missing file, a damaged one, a full one, and the one
 * shipped with the programs. The tests share the single config object, so the fixture resets it
 * after each test, and they write their input into a temporary home.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TempHome.h"
#include "runtime/CommonUtils.h"
#include "setvara/AppConfig.h"

namespace {

class SetvaraAppConfig : public ::testing::Test {
 protected:
  // Loading a missing file fails but puts the defaults back, as the first test shows, so no values
  // leak into the next test.
  ~SetvaraAppConfig() override { CAppConfig::Instance().Load(u"/nonexistent/appconfig.ini"); }
  std::u16string Write(const std::string& text) {
    // The name is fixed, so a second Write in one test replaces the first file's text.
    const auto file = m_home.Root() / "appconfig.ini";
    std::ofstream(file) << text;
    return TempHome::Wide(file);
  }
  TempHome m_home;
};

TEST_F(SetvaraAppConfig, MissingFileFailsAndKeepsDefaults) {
  CAppConfig& config = CAppConfig::Instance();
  // Starts from values that differ from the defaults, or the reset after the failed load could not
  // be seen.
  ASSERT_TRUE(config.Load(Write("[App]\nCircle=on\nSkinFolder=other\\\n")));
  EXPECT_EQ(config.m_strCircle, u"on");
  EXPECT_EQ(config.DamagedFile(), u"");

  EXPECT_FALSE(config.Load(TempHome::Wide(m_home.Root() / "missing.ini")));
  EXPECT_EQ(config.m_strCircle, u"") << "a failed load must not keep an older file's values";
  EXPECT_EQ(config.m_strSkinFolder, u"skin\\im\\");
  EXPECT_EQ(config.GetLSServerUrl(), u"xmpp://127.0.0.1:5222/messra.test");
  EXPECT_EQ(config.GetValue(u"Debug", u"MultiIM"), u"");
  EXPECT_EQ(config.DamagedFile(), u"") << "a missing file is not a damaged one";
}

// A damaged file must not stop the program: the defaults serve, and the file is named.
TEST_F(SetvaraAppConfig, DamagedFileLoadsTheDefaultsAndIsNamed) {
  const struct {
    const char* name;
    // A std::string with a given length, because the garbled case holds zero bytes that would cut
    // a plain literal short.
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no sections", "no sections here\n"},
      {"garbled", std::string("\x89\x00\xff\xfe\x01garbage\x00\x7f\r\n\xc3(", 18)},
  };
  CAppConfig& config = CAppConfig::Instance();
  for (const auto& c : cases) {
    // A good file goes in before each damaged one, so the empty m_strCircle below proves that the
    // old value was dropped.
    ASSERT_TRUE(config.Load(Write("[App]\nCircle=on\n")));
    const std::u16string file = Write(c.bytes);
    EXPECT_TRUE(config.Load(file)) << c.name;
    EXPECT_EQ(config.DamagedFile(), file) << c.name;
    EXPECT_EQ(config.m_strCircle, u"") << c.name;
    EXPECT_EQ(config.m_strSkinFolder, u"skin\\im\\") << c.name;
    EXPECT_TRUE(config.m_bFileLog) << c.name;
  }
}

TEST_F(SetvaraAppConfig, MembersAndSectionsComeFromTheFile) {
  CAppConfig& config = CAppConfig::Instance();
  ASSERT_TRUE(
      config.Load(Write("[App]\n"
                        "SkinPageUrl=http://127.0.0.1:8080/skin.html\n"
                        "UpdatePeriodMin=0\nUpdatePeriodMax=-5\nPeerTimeout=45000\n"
                        "guiFaction=0\nui32MailMode=2\nConsoleLog=1\n"
                        "[Server]\nLSServer=xmpp://im.example:5223/example\nCaFile=ca.pem\n"
                        "[MailLogin]\nstrUrl=http://mail.example/login\n"
                        "[debug]\nmultiim=1\nDevMode= 1 \n")));
  EXPECT_EQ(config.m_strSkinPageUrl, u"http://127.0.0.1:8080/skin.html");
  // Both 0 and -5 from the file are raised to 1.
  EXPECT_EQ(config.m_nUpdatePeriodMin, 1) << "the period keeps at least one tick";
  EXPECT_EQ(config.m_nUpdatePeriodMax, 1);
  EXPECT_EQ(config.m_nPeerTimeout, 45000);
  EXPECT_TRUE(config.m_bConsoleLog);
  EXPECT_FALSE(config.GuiFaction());
  EXPECT_EQ(config.MailMode(), 2u);
  // The [MailLogin] section is filed under "objMailLogin", with its key in lower case.
  EXPECT_EQ(config.m_values[u"objMailLogin"][u"strurl"].string(), u"http://mail.example/login");
  EXPECT_EQ(config.GetLSServerUrl(), u"xmpp://im.example:5223/example");
  // The file sets no test server, so the default stays.
  EXPECT_EQ(config.GetLsServerUrlTest(), u"xmpp://127.0.0.1:5222/messra.test");
  // A bare certificate name is taken from the config folder of the program.
  EXPECT_EQ(config.GetLSServerCaFile(), CommonUtils::GetAppPath() + u"/config/ca.pem");
  EXPECT_EQ(config.GetValue(u"Debug", u"MultiIM"), u"1") << "names compare without case";
  // The spaces around the 1 in the file are trimmed.
  EXPECT_EQ(config.GetValue(u"Debug", u"DevMode"), u"1");
  EXPECT_EQ(config.GetValue(u"Debug", u"NoUpdate", u"d"), u"d");
  EXPECT_TRUE(config.m_strAudioApiKey.empty()) << "no key pair is built in";
}

TEST_F(SetvaraAppConfig, ShippedFileLoadsBesideThePrograms) {
  // Without a path Load looks for the shipped file, so that file must be in place when the test
  // runs.
  ASSERT_TRUE(CAppConfig::Instance().Load());
  EXPECT_EQ(CAppConfig::Instance().GetValue(u"Debug", u"MultiIM"), u"0");
}

}  // namespace
