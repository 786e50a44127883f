#pragma once
// Statistician: gathers which games the user launched, installed and
// previewed and posts them, with the screen resolution, as a JSON report to
// the statistics server. One per process; the facade's timer calls Statistic
// every 5 s, which posts what has gathered since the last post. User-interface
// thread only.

#include <json/value.h>

#include <map>
#include <string>

#include "runtime/Singleton.h"

class CHttpCommand;

class Statistician : public CSingleton<Statistician> {
 public:
  // The delivered pass value; "statistician.ini" beside the program can name
  // another under [Statistician] Pass.
  static constexpr const char16_t* kDefaultPass = u"D5E8F2A6-9C47-4B1D-A83E-6F0B2C7D9E14";

  ~Statistician();

  bool doInit(const std::u16string& addressBase);
  bool doUnInit();
  bool AddGame(int gameId, const std::u16string& name);
  bool GameLaunched(int gameId);
  bool GameInstalled(int gameId);
  bool GamePreviewed(int gameId);
  bool Statistic();
  void OnStaticticDone(int errorType, int errorCode);

  // Settings read by doInit; tests and the game centre may set them first.
  void SetPassValue(const std::u16string& pass) { m_pass = pass; }
  void SetScreenSize(int width, int height);
  const std::u16string& ReportAddress() const { return m_address; }
  const Json::Value& PendingReport() const { return m_report; }
  bool IsPostRunning() const { return m_posting; }

 private:
  friend class CSingleton<Statistician>;
  Statistician();

  static void OnPostDone(void* user, const std::string& body, int errorType, int code);
  bool AddToMember(const char* member, int gameId);

  std::u16string m_mac;
  Json::Value m_report;
  CHttpCommand* m_command = nullptr;  // owned; null after doUnInit
  std::u16string m_address;
  std::map<int, std::u16string> m_games;
  bool m_posting = false;
  std::u16string m_pass;  // empty: from the settings file or the delivered value
  int m_width = -1;       // -1: not set, read from the display
  int m_height = -1;
};

extern template class CSingleton<Statistician>;
