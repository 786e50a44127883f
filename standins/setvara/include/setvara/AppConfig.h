#pragma once
// CAppConfig: the application settings of the IM client, read once at start
// from "config/appconfig.ini" in the program folder and then read as members.
// Values missing from the file keep the defaults below. GetValue serves any
// section, for the debug switches ("Debug": MultiIM, DevMode, NoUpdate,
// NoEncrypt, AudioSvr and the test-domain key).
//
// User-interface thread; Load runs before anything reads.

#include <map>
#include <string>

#include "runtime/ProtoValue.h"
#include "runtime/Singleton.h"

class CAppConfig : public CSingleton<CAppConfig> {
 public:
  // The program folder's "config/appconfig.ini". False when it is missing;
  // the members then keep their defaults. A file that exists but holds no
  // readable section (empty, garbled, unreadable) is damaged: the members keep
  // their defaults too, DamagedFile names it, and the load counts as done, so
  // the program still starts.
  bool Load();
  bool Load(const std::u16string& file);
  // The settings file the last load found damaged; empty when none.
  const std::u16string& DamagedFile() const { return m_damagedFile; }

  // The text of key in section (names compare without case), or def.
  std::u16string GetValue(const std::u16string& section, const std::u16string& key,
                          const std::u16string& def = std::u16string()) const;

  // The XMPP server of the IM library as "xmpp://host:port", and the one for
  // test accounts.
  std::u16string GetLSServerUrl() const { return m_strLSServer; }
  std::u16string GetLsServerUrlTest() const { return m_strLSServerTest; }
  // The CA file that signs the servers' certificates; empty: the system's.
  std::u16string GetLSServerCaFile() const { return m_strLSServerCaFile; }

  // Skin folder, relative to the program folder ("skin\im\").
  std::u16string m_strSkinFolder = u"skin\\im\\";
  // The skin and bubble page of the theme dialog.
  std::u16string m_strSkinPageUrl;
  // Non-empty turns the circle feature on.
  std::u16string m_strCircle;
  bool m_bConsoleLog = false;
  bool m_bFileLog = true;
  std::u16string m_strNetLogUrl;
  // Bounds of the period between update checks, in timer ticks (seconds).
  int m_nUpdatePeriodMin = 3600;
  int m_nUpdatePeriodMax = 7200;
  // Silence of the game centre before the watchdog acts, milliseconds.
  int m_nPeerTimeout = 30000;
  std::u16string m_strWebCommunityUrl;
  std::u16string m_strLiveUrl;
  std::u16string m_strLiveRoomUrl;
  std::u16string m_strRegisterUrl;
  std::u16string m_strFindPswUrl;
  std::u16string m_strChangePswUrl;
  // Game-centre account text, sent as "?tvaccount=%s" and with the login.
  std::u16string m_strTvAccount;
  // 1: the registration page opens in the desktop's browser.
  int m_nExternalBrowser = 0;
  // Key of section "Debug" that turns test-account routing off, and the
  // account suffix that marks test accounts.
  std::u16string m_strTestDomainKey = u"test.tarvello.com";
  std::u16string m_strTestAccountSuffix = u"@test.tarvello.com";
  // Base address of downloadable skins, bubbles and faces.
  std::u16string m_strResourceUrl;
  // Speech-to-text key pair: settings of the installation, none built in.
  std::u16string m_strAudioApiKey;
  std::u16string m_strAudioSecretKey;
  // Value tree: "guiFaction" (0/1), "ui32MailMode", and "objMailLogin", the
  // mail-login record (section "MailLogin" of the file, texts).
  ProtoValue m_values;

  bool GuiFaction() const;
  unsigned int MailMode() const;

 private:
  friend class CSingleton<CAppConfig>;
  CAppConfig();

  void ApplyValues();

  std::u16string m_strLSServer = u"xmpp://127.0.0.1:5222/messra.test";
  std::u16string m_strLSServerTest = u"xmpp://127.0.0.1:5222/messra.test";
  std::u16string m_strLSServerCaFile;
  std::u16string m_damagedFile;
  // Lower-cased section -> lower-cased key -> value.
  std::map<std::u16string, std::map<std::u16string, std::u16string>> m_sections;
};

extern template class CSingleton<CAppConfig>;
