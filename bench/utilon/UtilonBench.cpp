// Sorting names in pinyin order against ICU's Chinese collator, and the word
// filter against a plain search for every word, in one run; prints the ratios.

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/Text.h"
#include "utilon/PinyinMap.h"
#include "utilon/WordFilter.h"

namespace {

// Best of a few runs, in milliseconds.
double Time(const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

std::vector<std::u16string> Names(std::mt19937& random, std::size_t count) {
  const std::u16string han = u"张王李赵刘陈杨黄周吴徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘蔡蒋余于杜叶程"
                             u"明华伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛超平刚桂兰霞玉萍红文辉建国志鹏飞龙凤";
  const std::vector<std::u16string> latin = {u"alex", u"Bob", u"chris", u"Dana", u"eve", u"Frank", u"gina", u"Hugo"};
  std::vector<std::u16string> names;
  for (std::size_t i = 0; i < count; ++i) {
    std::u16string name;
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
  const double ours = Time([&] {
    std::vector<std::u16string> copy = names;
    std::sort(copy.begin(), copy.end(), [&](const auto& a, const auto& b) { return map.compare(a, b) < 0; });
  });
  const double icu = Time([&] {
    std::vector<std::u16string> copy = names;
    std::sort(copy.begin(), copy.end(), [&](const auto& a, const auto& b) {
      UErrorCode s = U_ZERO_ERROR;
      return collator->compare(icu::UnicodeString(false, a.data(), static_cast<int32_t>(a.size())),
                               icu::UnicodeString(false, b.data(), static_cast<int32_t>(b.size())), s) < 0;
    });
  });
  std::printf("sort 10000 names: CPinyinMap::compare %.1f ms, ICU collator %.1f ms, ratio %.2f\n", ours, icu,
              ours / icu);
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
    words.push_back(piece(6 + random() % 3) + u"禁");  // never in the text below
    list += platform::WideToUtf8(words.back()) + "\n";
  }
  const std::string path = "/tmp/utilon-bench-words-" + std::to_string(::getpid());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(list.data(), 1, list.size(), file);
  std::fclose(file);
  CWordFilter& filter = CWordFilter::Instance();
  filter.LoadU8(platform::Utf8ToWide(path));
  std::remove(path.c_str());

  const std::u16string text = piece(512 * 1024);  // 1 MB of UTF-16
  bool found = false;
  const double ours = Time([&] { found = filter.FilterWords(text) || found; });
  const double plain = Time([&] {
    for (const std::u16string& word : words) found = text.find(word) != std::u16string::npos || found;
  });
  std::printf("filter 1 MB with 5000 words: FilterWords %.1f ms, find loop %.1f ms, ratio %.3f%s\n", ours, plain,
              ours / plain, found ? " (unexpected match)" : "");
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
