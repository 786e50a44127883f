#pragma once
// The suite's update list as the updater reads it: the records newer than the
// installed version that name the list ("main"), with the keys force, reboot,
// size, sha1, url, fsize, fsha1 and furl, the latest listed version and the
// force mark. Entry members: "version" (three-part text), "url", "sha1",
// "furl", "fsha1" (text), "size", "fsize" (32-bit integers), "force",
// "reboot" (1). One thread at a time.

#include <string>

#include "games/ParserBase.h"
#include "games/UpdateVersion.h"

class CUpdateInfo : public CParserBase {
 public:
  CUpdateInfo() = default;
  ~CUpdateInfo() override;

  // Entries emptied, latest version zeroed, force mark cleared.
  void Clear() override;
  // False when the text is malformed or a key was rejected; the entries
  // appended before the fault stay (the owner clears them).
  bool Parse(const char* text) override;
  bool SetOption(const char* key, int keyLength, const char* value, int valueLength, ProtoValue& entry) override;
  // An entry needs a non-empty "url" and "version".
  bool AcceptEntry(const ProtoValue& entry) override;

  // Set before Parse.
  void SetCurrentVersion(const UpdateVersion& version) { m_current = version; }
  void SetListName(const std::string& utf8Name) { m_listName = utf8Name; }

  const UpdateVersion& LatestVersion() const { return m_latest; }
  bool ForceMark() const { return m_force; }

 private:
  // Reads the options after a record head or a name; apply=false only checks
  // their syntax.
  bool ReadOptions(const char*& p, ProtoValue& entry, bool apply);
  // Reads past the names (and their options) up to the next record.
  bool SkipNames(const char*& p);

  UpdateVersion m_current;
  std::string m_listName;  // UTF-8
  UpdateVersion m_latest;
  bool m_force = false;
};
