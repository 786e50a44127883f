// demo-account: prepares an install's IM client to sign in by itself, the way
// the client keeps it after a login with "automatic login" ticked: the account
// at the end of the saved account list, its password digest, automatic login
// on, all in the global settings store; and the server address and CA file in
// the program folder's application settings.
//   demo-account --settings <bin/config/appconfig.ini> --server <xmpp://...>
//                --ca-file <file> --account <name> --password <password>
// The store is found as the client finds it (the user's data folder), so run
// it with the same environment as the suite.
#include <cstdio>
#include <string>

#include "platform/Profile.h"
#include "runtime/CodeConversion.h"
#include "setvara/ConfigDB.h"
#include "setvara/TVPathMgr.h"
#include "Xml.h"

int main(int argc, char** argv) {
  std::string settings, server, caFile, account, password;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--settings") settings = value;
    else if (key == "--server") server = value;
    else if (key == "--ca-file") caFile = value;
    else if (key == "--account") account = value;
    else if (key == "--password") password = value;
  }
  if (settings.empty() || server.empty() || account.empty() || password.empty()) {
    std::fprintf(stderr,
                 "usage: %s --settings FILE --server URL --ca-file FILE --account NAME --password PASSWORD\n",
                 argv[0]);
    return 2;
  }
  const std::u16string file = CodeConversion::utf82w(settings);
  for (const char16_t* key : {u"LSServer", u"LSServerTest"}) {
    if (!WritePrivateProfileStringW(u"Server", key, CodeConversion::utf82w(server).c_str(), file.c_str())) {
      std::fprintf(stderr, "demo-account: cannot write %s\n", settings.c_str());
      return 1;
    }
  }
  WritePrivateProfileStringW(u"Server", u"CaFile", CodeConversion::utf82w(caFile).c_str(), file.c_str());

  const std::u16string store = CTVPathMgr::Instance().GetGlobalConfigDBPath();
  ConfigDB db;
  if (!db.Load(store)) {
    std::fprintf(stderr, "demo-account: cannot open the settings store %s\n", CodeConversion::w2utf8(store).c_str());
    return 1;
  }
  const std::u16string name = CodeConversion::utf82w(account);
  std::vector<std::u16string> accounts = db.GetMultiValue(u"Login", u"AccountList", u";");
  std::erase(accounts, name);
  accounts.push_back(name);
  const bool ok = db.SetMultiValue(u"Login", u"AccountList", accounts, u";") &&
                  db.SetValue(u"AccountPsw", name, CodeConversion::utf82w(messra_xmpp::Md5Hex(password))) &&
                  db.SetValue(u"Login", u"AutoLogin", true);
  if (!ok) {
    std::fprintf(stderr, "demo-account: cannot write the settings store\n");
    return 1;
  }
  std::printf("store=%s\n", CodeConversion::w2utf8(store).c_str());
  return 0;
}
