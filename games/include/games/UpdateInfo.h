#pragma once
// A game's update list: the records newer than the game's version that name
// the game's list ("main" or "mini"), split into the entries to apply in this
// run (up to and including the first that asks for a reboot) and the rest.
// Entry members: "version" (three-part text), and from the options "url",
// "sha1" (text), "size", "rsize1", "rsize2" (64-bit integers), "minver"
// (text), "reboot" (1). One thread at a time.

#include <string>

#include "games/ParserBase.h"
#include "games/UpdateVersion.h"

class CUpdateInfo : public CParserBase {
 public:
  CUpdateInfo() = default;
  ~CUpdateInfo() override;

  // Both lists emptied, latest version zeroed.
  void Clear() override;
  bool Parse(const char* text) override;
  bool SetOption(const char* key, int keyLength, const char* value, int valueLength, ProtoValue& entry) override;
  bool AcceptEntry(const ProtoValue& entry) override;

  // Set before Parse.
  void SetCurrentVersion(const UpdateVersion& version) { m_current = version; }
  void SetListName(const std::string& utf8Name) { m_listName = utf8Name; }
  const UpdateVersion& CurrentVersion() const { return m_current; }
  const std::string& ListName() const { return m_listName; }

  // Results of Parse.
  const ProtoValue& LaterEntries() const { return m_later; }
  const UpdateVersion& LatestVersion() const { return m_latest; }
  // The pipeline consumes the entries to apply from the front: false when
  // none is left.
  bool TakeFirstEntry(ProtoValue* entry);

 private:
  ProtoValue m_later;        // matched entries not applied in this run
  UpdateVersion m_current;   // the game's version
  std::string m_listName;    // UTF-8
  UpdateVersion m_latest;    // head of the last matched record, else m_current
};
