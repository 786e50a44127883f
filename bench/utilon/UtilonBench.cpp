// Sorting names in pinyin order against ICU's Chinese collator, and the word
// filter against a plain search for every word, in one run, in rounds that
// alternate which side goes first; prints each order's median ratio. Neither
// ratio has a goal: they say how far the stand-ins are from a plain way.

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "ProcessRounds.h"
#include "platform/Text.h"
#include "utilon/PinyinMap.h"
#include "utilon/WordFilter.h"

namespace {

// An even count gives both sides the same number of turns at going first, three each.
constexpr int kRounds = 6;

// Ours against the reference, alternating; prints the rounds and both orders'
// medians as ours / reference (the way the old figures read).
void Compare(const char* what, const char* ourName, const char* referenceName, const std::function<void()>& ours,
             const std::function<void()>& reference) {
  const PairedRounds r = RunPaired(
      kRounds,
      [&](bool isOurs) {
        return TimeCall([&] {
          (isOurs ? ours : reference)();
          return true;
        });
      },
      [] {}, [](bool) { return true; });
  std::printf("%s:\n", what);
  PrintPairedRounds(r, ourName, referenceName);
  // Ratio() is turned upside down so that the figure reads ours / reference: below 1 means ours
  // took less time.
  std::printf("  %s %.1f ms, %s %.1f ms (medians); %s / %s %.3f\n", ourName, Median(r.ourSeconds) * 1000,
              referenceName, Median(r.referenceSeconds) * 1000, ourName, referenceName, 1 / r.Ratio());
}

// Draws from the caller's generator, so a fixed seed gives the same list at each run. Duplicates
// can occur and are kept.
std::vector<std::u16string> Names(std::mt19937& random, std::size_t count) {
  const std::u16string han = u"张王李赵刘陈杨黄周吴徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘蔡蒋余于杜叶程"
                             u"明华伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛超平刚桂兰霞玉萍红文辉建国志鹏飞龙凤";
  const std::vector<std::u16string> latin = {u"alex", u"Bob", u"chris", u"Dana", u"eve", u"Frank", u"gina", u"Hugo"};
  std::vector<std::u16string> names;
  for (std::size_t i = 0; i < count; ++i) {
    std::u16string name;
    // About one name in four gets a Latin start and a digit, such as "Bob7", ahead of its Chinese
    // characters, so the sort also has to order mixed scripts.
    if (random() % 4 == 0) {
      name = latin[random() % latin.size()] + std::u16string(1, static_cast<char16_t>(u'0' + random() % 10));
    }
    const std::size_t length = 2 + random() % 2;
    for (std::size_t k = 0; k < length; ++k) name.push_back(han[random() % han.size()]);
    names.push_back(name);
  }
  return names;
}

void SortNames() {
  std::mt19937 random(7);
  const std::vector<std::u16string> names = Names(random, 10000);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("zh"), status));
  const CPinyinMap& map = CPinyinMap::Instance();
  Compare(
      "sort 10000 names", "CPinyinMap::compare", "ICU collator",
      [&] {
        // std::sort works in place, so sorting names itself would hand later calls an already
        // ordered list. The copy is part of the time on both sides.
        std::vector<std::u16string> copy = names;
        // "Below zero" is the strict order std::sort needs; with <= 0 equal names would each come
        // before the other.
        std::sort(copy.begin(), copy.end(), [&](const auto& a, const auto& b) { return map.compare(a, b) < 0; });
      },
      [&] {
        std::vector<std::u16string> copy = names;
        std::sort(copy.begin(), copy.end(), [&](const auto& a, const auto& b) {
          // ICU calls do nothing once their status holds a failure, so each comparison starts with
          // a fresh one.
          UErrorCode s = U_ZERO_ERROR;
          // With false as first argument the UnicodeString is a read-only alias of the buffer,
          // with no terminator promised. Nothing is copied, so the figure is of the comparison
          // itself.
          return collator->compare(icu::UnicodeString(false, a.data(), static_cast<int32_t>(a.size())),
                                   icu::UnicodeString(false, b.data(), static_cast<int32_t>(b.size())), s) < 0;
        });
      });
}

void FilterText() {
  std::mt19937 random(11);
  const std::u16string letters = u"abcdefghijklmnopqrstuvwxyz天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏";
  auto piece = [&](std::size_t length) {
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(letters[random() % letters.size()]);
    return text;
  };
  std::vector<std::u16string> words;
  std::string list;
  for (int i = 0; i < 5000; ++i) {
    // The closing character is not among the letters, so no word can match, and find has to walk
    // the whole text for each one.
    words.push_back(piece(6 + random() % 3) + u"禁");  // never in the text below
    list += platform::WideToUtf8(words.back()) + "\n";
  }
  // The process id keeps two runs at the same time from writing the same file.
  const std::string path = "/tmp/utilon-bench-words-" + std::to_string(::getpid());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(list.data(), 1, list.size(), file);
  std::fclose(file);
  CWordFilter& filter = CWordFilter::Instance();
  filter.LoadU8(platform::Utf8ToWide(path));
  std::remove(path.c_str());

  const std::u16string text = piece(512 * 1024);  // 1 MB of UTF-16
  bool found = false;
  Compare(
      "filter 1 MB with 5000 words", "FilterWords", "find loop", [&] { found = filter.FilterWords(text) || found; },
      [&] {
        for (const std::u16string& word : words) found = text.find(word) != std::u16string::npos || found;
      });
  if (found) std::printf("  (unexpected match)\n");
}

}  // namespace

int main() {
  if (!CPinyinMap::Instance().LoadU8(platform::Utf8ToWide(UTILON_PINYIN_TABLE))) {
    std::fprintf(stderr, "no pinyin table at %s\n", UTILON_PINYIN_TABLE);
    return 1;
  }
  SortNames();
  FilterText();
  return 0;
}
