#pragma once
// Message texts for benchmarks of chat displays: every message its own text
// and length, as in a real conversation (a few texts repeated would let
// every cache of text shaping and measuring answer from the second message
// on).

#include <cstdint>
#include <string>

namespace benchtexts {

// "第i条消息：" and 3 to 25 words, from a few characters to a wrapped line or two.
inline std::u16string MessageText(int i) {
  static const char16_t* const kWords[] = {u"今天", u"的比赛", u"打得不错", u"晚上", u"继续", u"gg", u"see", u"you",
                                           u"at", u"nine", u"我们", u"明天", u"再来", u"一局", u"好吗", u"team",
                                           u"fight", u"推塔", u"快点", u"回城", u"补刀", u"well", u"played", u"哈哈"};
  const std::string number = std::to_string(i);
  std::u16string text = u"第" + std::u16string(number.begin(), number.end()) + u"条消息：";
  // A small linear congruential walk over the words.
  std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 12345u;
  const int words = 3 + static_cast<int>(x % 23);
  for (int w = 0; w < words; ++w) {
    x = x * 1103515245u + 12345u;
    text += kWords[(x >> 16) % (sizeof kWords / sizeof kWords[0])];
    if ((x >> 8) % 3 == 0) text += u' ';
  }
  return text;
}

}  // namespace benchtexts
