#include "../src/HttpLog.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
  const char16_t* url;
  const char16_t* logged;
};

TEST(LoggableUrlTest, HidesCredentialsAndQueryValues) {
  const UrlCase cases[] = {
      {u"http://example.test/list.txt", u"http://example.test/list.txt"},
      {u"http://example.test/a?token=abc123&id=7", u"http://example.test/a?token=***&id=***"},
      {u"https://user:secret@example.test/p?k", u"https://***@example.test/p?***"},
      {u"http://example.test/p?key=v#frag", u"http://example.test/p?key=***"},
      {u"http://example.test/mail@box?x=", u"http://example.test/mail@box?x=***"},
      {u"http://example.test/p?a=1&&b=2", u"http://example.test/p?a=***&&b=***"},
  };
  for (const UrlCase& c : cases) EXPECT_EQ(http_detail::LoggableUrl(c.url), c.logged);
}

}  // namespace
