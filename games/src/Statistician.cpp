/*
 * Collects usage events in a JSON report and posts it over HTTP. doInit builds the address and the
 * fixed members, AddGame registers names by id, and the three Game functions list those names
 * under their own member. Statistic sends the report and starts a new one. One post runs at a
 * time: m_posting is set when a post is accepted and cleared by the completion callback.
 */
#include "games/Statistician.h"

#include <json/writer.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "GameLog.h"
#include "platform/Profile.h"
#include "runtime/CodeConversion.h"
#include "runtime/http/HttpCommand.h"
#include "utilon/CommonUtilsEx.h"
#include "GamePath.h"

template class CSingleton<Statistician>;

namespace {

// First mode of a connected display, as the kernel lists it ("1920x1080").
bool DisplaySize(int* width, int* height) {
  for (int card = 0; card < 4; ++card) {
    for (const char* output : {"eDP-1", "HDMI-A-1", "DP-1", "VGA-1", "Virtual-1", "LVDS-1"}) {
      std::ifstream in("/sys/class/drm/card" + std::to_string(card) + "-" + output + "/modes");
      std::string mode;
      // A connector without a display has an empty list, so the read fails and the next one is
      // tried.
      if (in >> mode && std::sscanf(mode.c_str(), "%dx%d", width, height) == 2) return true;
    }
  }
  return false;
}

std::string Styled(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "   ";
  // Names are in the ANSI code page and go out as they are, as the server expects.
  builder["emitUTF8"] = true;
  std::ostringstream out;
  // newStreamWriter hands over ownership; the temporary unique_ptr frees the writer after the
  // write.
  std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter())->write(value, &out);
  out << "\n";
  return out.str();
}

}  // namespace

Statistician::Statistician() : m_report(Json::objectValue), m_command(new CHttpCommand) {}

Statistician::~Statistician() { delete m_command; }

void Statistician::SetScreenSize(int width, int height) {
  m_width = width;
  m_height = height;
}

bool Statistician::doInit(const std::u16string& addressBase) {
  m_mac = CommonUtils::GetMacAddr();
  // A pass set beforehand wins over the ini file, and kDefaultPass applies when the file has none.
  // The buffer limits a pass from the file to 63 characters.
  std::u16string pass = m_pass;
  if (pass.empty()) {
    char16_t value[64] = {};
    const std::u16string ini = gamepath::Join(CommonUtils::GetAppPath(), u"statistician.ini");
    GetPrivateProfileStringW(u"Statistician", u"Pass", kDefaultPass, value, 64, ini.c_str());
    pass = value;
  }
  m_pass = pass;
  // Without an address from the settings there is nowhere to post to.
  m_address.clear();
  // The parameters are appended directly, so addressBase must already end where a query parameter
  // can start.
  if (!addressBase.empty())
    m_address = addressBase + u"pass=" + pass + u"&" + u"act=submitdata&" + u"equipment=" + m_mac;
  int width = m_width, height = m_height;
  // A negative width means that no size was set. DisplaySize may have stored a width before
  // failing, so both values are zeroed, giving "0*0".
  if (width < 0 && !DisplaySize(&width, &height)) width = height = 0;
  char resolution[32];
  std::snprintf(resolution, sizeof resolution, "%d*%d", width, height);
  m_report["resolution"] = resolution;
  m_report["install"] = "install";
  m_report["start"] = "start";
  return true;
}

bool Statistician::doUnInit() {
  // With the command gone, Statistic returns false from then on; the null pointer also keeps the
  // destructor from deleting it twice.
  delete m_command;
  m_command = nullptr;
  return true;
}

bool Statistician::AddGame(int gameId, const std::u16string& name) {
  m_games[gameId] = name;
  return true;
}

// The id must have been registered with AddGame. Entries are compared by converted name, so two
// ids sharing a name are listed once.
bool Statistician::AddToMember(const char* member, int gameId) {
  auto it = m_games.find(gameId);
  if (it == m_games.end()) {
    GAMES_LOG(0, u"未找到对应的游戏，忽略不予统计 %d", gameId);
    return false;
  }
  const std::string name = CodeConversion::t2s(it->second);
  if (m_report.isMember(member)) {
    for (const Json::Value& listed : m_report[member]) {
      if (listed.isString() && listed.asString() == name) {
        GAMES_LOG(0, u"游戏安装已经在统计列表中，忽略之 %d %s", gameId, it->second.c_str());
        return true;
      }
    }
  }
  // A missing member reads as null, so the first name creates the array.
  if (!m_report[member].isArray()) m_report[member] = Json::Value(Json::arrayValue);
  m_report[member].append(name);
  return true;
}

bool Statistician::GameLaunched(int gameId) { return AddToMember("startgames", gameId); }
bool Statistician::GameInstalled(int gameId) { return AddToMember("installgames", gameId); }
bool Statistician::GamePreviewed(int gameId) { return AddToMember("previewgames", gameId); }

bool Statistician::Statistic() {
  if (m_posting || !m_command || m_address.empty()) return false;
  if (m_report.isNull() || m_report.empty()) return false;
  const std::string text = Styled(m_report);
  if (!text.empty()) {
    const bool accepted = m_command->HttpPost(m_address, &Statistician::OnPostDone, text, this);
    std::u16string shown = m_address;
    // The address contains the pass; only the logged copy is masked.
    if (!m_pass.empty()) shown = CodeConversion::Replace(shown, m_pass, u"********");
    CSingleton<TraceLogger>::Instance().Log(0, u"开始统计 url:%s data:%s", shown.c_str(),
                                            CodeConversion::s2t(text).c_str());
    if (accepted) m_posting = true;
  }
  // Later events gather in a fresh report. It has no resolution, install or start member unless
  // doInit runs again.
  m_report.clear();
  m_report = Json::Value(Json::objectValue);
  return true;
}

// The user pointer is the object that Statistic passed to HttpPost.
void Statistician::OnPostDone(void* user, const std::string& body, int errorType, int code) {
  CSingleton<TraceLogger>::Instance().Log(0, u"统计结果 %d:%d %s", errorType, code,
                                          CodeConversion::utf82w(body).c_str());
  static_cast<Statistician*>(user)->OnStaticticDone(errorType, code);
}

// The outcome does not matter here: a failed post also lets the next one start.
void Statistician::OnStaticticDone(int, int) { m_posting = false; }
