#pragma once
// Opens the IM library's contact database in a scratch folder for a test and
// reads back what it holds, waiting on the library's answers.

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "MessraTestEnv.h"
#include "messra/MessageDB.h"

namespace clienttest {

class ContactDbProbe : public IIMDBListener {
 public:
  ContactDbProbe() {
    EXPECT_TRUE(m_dir.isValid());
    EXPECT_TRUE(CContactDB::Instance().Load((m_dir.path() + "/contact.db").toStdU16String(), this));
  }
  ~ContactDbProbe() override { CContactDB::Instance().Close(); }

  void OnDBResult(int, const ProtoValue& result) override {
    m_rows = result[u"sqlResult"];
    m_done = true;
  }
  // Saved recent contacts as "type:id", or "type:id:pinned" for pinned ones, in the store's order.
  std::vector<std::string> Recent() {
    Query([] { CContactDB::Instance().QueryAllRecentContact(); });
    std::vector<std::string> out;
    for (unsigned i = 0; i < m_rows.size(); ++i) {
      const ProtoValue& r = m_rows[i];
      std::string s = std::to_string(static_cast<unsigned>(r[u"ui8Type"])) + ":" +
                      std::to_string(static_cast<unsigned>(r[u"ui32Id"]));
      if (static_cast<unsigned>(r[u"ui32PinTime"])) s += ":pinned";
      out.push_back(s);
    }
    return out;
  }
  // Uids of the saved recommendations.
  std::vector<unsigned> Recommends() {
    Query([] { CContactDB::Instance().QueryAllGameFrinedRecommend(); });
    std::vector<unsigned> out;
    for (unsigned i = 0; i < m_rows.size(); ++i) out.push_back(static_cast<unsigned>(m_rows[i][u"ui32Uid"]));
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  template <typename F>
  void Query(F ask) {
    m_done = false;
    ask();
    EXPECT_TRUE(messratest::WaitUntil([&] { return m_done; }, messratest::kServerWaitMs));
  }

  QTemporaryDir m_dir;
  ProtoValue m_rows;
  bool m_done = false;
};

}  // namespace clienttest
