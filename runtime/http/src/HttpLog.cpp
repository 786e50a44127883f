#include "HttpLog.h"

namespace http_detail {

std::u16string LoggableUrl(const std::u16string& url) {
  std::u16string text = url.substr(0, url.find(u'#'));
  const std::size_t query = text.find(u'?');
  std::u16string head = text.substr(0, query);

  // "scheme://user:password@host/..." -> "scheme://***@host/..."
  const std::size_t scheme = head.find(u"://");
  const std::size_t authorityStart = scheme == std::u16string::npos ? 0 : scheme + 3;
  const std::size_t authorityEnd = head.find(u'/', authorityStart);
  const std::size_t at = head.rfind(u'@', authorityEnd == std::u16string::npos ? head.size() : authorityEnd);
  if (at != std::u16string::npos && at >= authorityStart) head.replace(authorityStart, at - authorityStart, u"***");

  if (query == std::u16string::npos) return head;
  std::u16string out = head + u'?';
  const std::u16string params = text.substr(query + 1);
  std::size_t start = 0;
  while (start <= params.size()) {
    std::size_t end = params.find(u'&', start);
    if (end == std::u16string::npos) end = params.size();
    const std::u16string param = params.substr(start, end - start);
    const std::size_t eq = param.find(u'=');
    if (start) out += u'&';
    if (eq != std::u16string::npos) {
      out += param.substr(0, eq + 1) + u"***";
    } else if (!param.empty()) {
      out += u"***";  // a bare value may be a token too
    }
    start = end + 1;
  }
  return out;
}

}  // namespace http_detail
