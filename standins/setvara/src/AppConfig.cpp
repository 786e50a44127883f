/*
 * Reads an INI file into a map of sections, keys and texts, then copies the known keys into typed
 * members. The constructor runs that copy once with an empty map, so the members are set before a
 * file is read. Load replaces the object with a fresh one, reads the file and copies again.
 * Section and key names are lower-cased both when stored and when looked up, so their case does
 * not matter.
 */
#include "setvara/AppConfig.h"

#include <vector>

#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "runtime/CommonUtils.h"
#include "runtime/FileLogger.h"

template class CSingleton<CAppConfig>;

namespace {

constexpr DWORD kListSize = 65536;

// Zero-separated list of the profile API into its pieces.
std::vector<std::u16string> SplitList(const std::vector<char16_t>& buffer, DWORD length) {
  // Empty pieces are skipped, and a last piece without a closing zero is still taken: "App", zero,
  // "Server", zero gives two names with length 11 and the same two with length 10.
  std::vector<std::u16string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (buffer[i] == 0) {
      if (i > start) out.emplace_back(buffer.data() + start, i - start);
      start = i + 1;
    }
  }
  if (length > start) out.emplace_back(buffer.data() + start, length - start);
  return out;
}

// Base 0 lets the text choose its base: "0x10" gives 16, "010" gives 8 and "10" gives 10. Text
// that starts with no number, or a number too large for int, throws and yields def; characters
// after the number are ignored.
int ToInt(const std::u16string& text, int def) {
  if (text.empty()) return def;
  try {
    return std::stoi(platform::WideToUtf8(text), nullptr, 0);
  } catch (...) {
    return def;
  }
}

}  // namespace

CAppConfig::CAppConfig() { ApplyValues(); }

bool CAppConfig::Load() { return Load(CommonUtils::GetAppPath() + u"/config/appconfig.ini"); }

bool CAppConfig::Load(const std::u16string& file) {
  // A second load starts again from the defaults.
  *this = CAppConfig();
  if (!PathFileExistsW(file.c_str())) {
    FileLogger::Instance().Log(BaseLogger::kError, u"setvara: no application settings at %s", file.c_str());
    return false;
  }
  std::vector<char16_t> names(kListSize);
  const DWORD n = GetPrivateProfileSectionNamesW(names.data(), kListSize, file.c_str());
  for (const std::u16string& section : SplitList(names, n)) {
    std::vector<char16_t> keys(kListSize);
    // A null key makes the profile API list the section's key names instead of one value.
    const DWORD k = GetPrivateProfileStringW(section.c_str(), nullptr, u"", keys.data(), kListSize, file.c_str());
    // Creates the entry even for a section without keys, so such a file does not count as damaged
    // below.
    auto& values = m_sections[platform::ToLowerWide(section)];
    for (const std::u16string& key : SplitList(keys, k)) {
      std::vector<char16_t> value(kListSize);
      const DWORD v =
          GetPrivateProfileStringW(section.c_str(), key.c_str(), u"", value.data(), kListSize, file.c_str());
      values[platform::ToLowerWide(key)] = std::u16string(value.data(), v);
    }
  }
  if (m_sections.empty()) {
    // An existing file without one section is damaged (or not readable): the
    // defaults serve until the next install writes it again.
    FileLogger::Instance().Log(BaseLogger::kError, u"setvara: damaged application settings %s, defaults used",
                               file.c_str());
    m_damagedFile = file;
    return true;
  }
  ApplyValues();
  return true;
}

std::u16string CAppConfig::GetValue(const std::u16string& section, const std::u16string& key,
                                    const std::u16string& def) const {
  auto s = m_sections.find(platform::ToLowerWide(section));
  if (s == m_sections.end()) return def;
  auto k = s->second.find(platform::ToLowerWide(key));
  return k == s->second.end() ? def : k->second;
}

bool CAppConfig::GuiFaction() const { return static_cast<int>(m_values[u"guiFaction"]) != 0; }

unsigned int CAppConfig::MailMode() const { return static_cast<unsigned int>(m_values[u"ui32MailMode"]); }

void CAppConfig::ApplyValues() {
  // Only a missing key keeps the default; a key written with no value makes the member empty.
  auto text = [this](const char16_t* key, std::u16string* member) { *member = GetValue(u"App", key, *member); };
  // Here text that is empty or not a number leaves the member as it was.
  auto number = [this](const char16_t* key, int* member) { *member = ToInt(GetValue(u"App", key), *member); };
  text(u"SkinFolder", &m_strSkinFolder);
  text(u"SkinPageUrl", &m_strSkinPageUrl);
  text(u"Circle", &m_strCircle);
  // The flags go through int copies because number writes through an int pointer.
  int consoleLog = m_bConsoleLog, fileLog = m_bFileLog;
  number(u"ConsoleLog", &consoleLog);
  number(u"FileLog", &fileLog);
  m_bConsoleLog = consoleLog != 0;
  m_bFileLog = fileLog != 0;
  text(u"NetLogUrl", &m_strNetLogUrl);
  number(u"UpdatePeriodMin", &m_nUpdatePeriodMin);
  number(u"UpdatePeriodMax", &m_nUpdatePeriodMax);
  // The update period needs at least one tick between checks.
  if (m_nUpdatePeriodMin < 1) m_nUpdatePeriodMin = 1;
  // A minimum of 10 with a maximum of 5 becomes 10 and 10. The minimum has to be settled first,
  // since the maximum is raised to it.
  if (m_nUpdatePeriodMax < m_nUpdatePeriodMin) m_nUpdatePeriodMax = m_nUpdatePeriodMin;
  number(u"PeerTimeout", &m_nPeerTimeout);
  text(u"WebCommunityUrl", &m_strWebCommunityUrl);
  text(u"LiveUrl", &m_strLiveUrl);
  text(u"LiveRoomUrl", &m_strLiveRoomUrl);
  text(u"RegisterUrl", &m_strRegisterUrl);
  text(u"FindPswUrl", &m_strFindPswUrl);
  text(u"ChangePswUrl", &m_strChangePswUrl);
  text(u"TvAccount", &m_strTvAccount);
  number(u"ExternalBrowser", &m_nExternalBrowser);
  text(u"TestDomainKey", &m_strTestDomainKey);
  text(u"TestAccountSuffix", &m_strTestAccountSuffix);
  text(u"ResourceUrl", &m_strResourceUrl);
  m_strLSServer = GetValue(u"Server", u"LSServer", m_strLSServer);
  m_strLSServerTest = GetValue(u"Server", u"LSServerTest", m_strLSServerTest);
  m_strLSServerCaFile = GetValue(u"Server", u"CaFile", m_strLSServerCaFile);
  // A relative CA file lies in the settings' folder.
  if (!m_strLSServerCaFile.empty() && m_strLSServerCaFile[0] != u'/' && m_strLSServerCaFile[0] != u'\\' &&
      !(m_strLSServerCaFile.size() > 1 && m_strLSServerCaFile[1] == u':')) {
    m_strLSServerCaFile = CommonUtils::GetAppPath() + u"/config/" + m_strLSServerCaFile;
  }
  m_strAudioApiKey = GetValue(u"AudioToText", u"ApiKey", m_strAudioApiKey);
  m_strAudioSecretKey = GetValue(u"AudioToText", u"SecretKey", m_strAudioSecretKey);

  m_values = ProtoValue(ProtoValue::ObjectType);
  m_values[u"guiFaction"] = ToInt(GetValue(u"App", u"guiFaction"), 1);
  m_values[u"ui32MailMode"] = static_cast<unsigned int>(ToInt(GetValue(u"App", u"ui32MailMode"), 0));
  ProtoValue mail(ProtoValue::ObjectType);
  // Searched directly in the map, so the name must be in lower case, as Load stored it; the keys
  // copied into mail are lower case too. Without the section, objMailLogin is an empty object.
  auto s = m_sections.find(u"maillogin");
  if (s != m_sections.end()) {
    for (const auto& [key, value] : s->second) mail[key] = value;
  }
  m_values[u"objMailLogin"] = mail;
}
