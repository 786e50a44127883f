// Start-up reads and decodes nine skin archives (a 1280x716 JPEG and a dozen
// PNGs each) before the game list shows. Our reader (extraction into memory
// and the kit's decoder, drained on the calling thread as the main window
// does) against "7z x -so" of every entry plus QImage decoding, in one run,
// and against the decoding alone. Prints the times and the ratios (goal: at
// most 1.2 against the tool).

#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "ReadProcessor.h"
#include "platform/Message.h"
#include "runtime/MainThread.h"

namespace fs = std::filesystem;

namespace {

constexpr int kArchives = 9;
constexpr int kPngs = 12;

fs::path Root() {
  static const fs::path root = fs::temp_directory_path() / ("gamecentre-bench-" + std::to_string(getuid()));
  return root;
}

QImage Picture(int w, int h, int seed) {
  QImage image(w, h, QImage::Format_ARGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 200, 200));
  g.setColorAt(1, QColor::fromHsv(seed * 53 % 360, 150, 90));
  p.fillRect(image.rect(), g);
  for (int i = 0; i < 40; ++i) {
    p.setPen(QColor::fromHsv((seed + i) * 29 % 360, 180, 220));
    p.drawEllipse(QPoint((i * 97 + seed * 13) % w, (i * 61 + seed * 7) % h), 5 + i % 30, 3 + i % 20);
  }
  return image;
}

std::vector<fs::path> Archives(std::vector<std::string>* names) {
  std::vector<fs::path> zips;
  names->clear();
  names->push_back("bg.jpg");
  for (int i = 0; i < kPngs; ++i) names->push_back("p" + std::to_string(i) + ".png");
  for (int a = 0; a < kArchives; ++a) {
    const fs::path zip = Root() / ("gameskin" + std::to_string(a) + ".zip");
    zips.push_back(zip);
    if (fs::exists(zip)) continue;
    const fs::path work = Root() / ("work" + std::to_string(a));
    fs::create_directories(work);
    Picture(1280, 716, a).save(QString::fromStdString((work / "bg.jpg").string()), "JPG", 85);
    for (int i = 0; i < kPngs; ++i)
      Picture(i % 3 == 0 ? 212 : 96, i % 3 == 0 ? 56 : 96, a * 100 + i)
          .save(QString::fromStdString((work / ("p" + std::to_string(i) + ".png")).string()));
    const std::string command = "cd '" + work.string() + "' && 7z a -tzip '" + zip.string() + "' . >/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "7z a failed\n");
  }
  return zips;
}

class Collector : public ludorix::IReadNotify {
 public:
  void OnReadResult(const CRefPtr<ProtoValueCount>& result) override {
    ludorix::CReadProcessor::FreeResult(result->value);
    ++count;
  }
  int count = 0;
};

void BM_SkinsOurs(benchmark::State& state) {
  std::vector<std::string> names;
  const std::vector<fs::path> zips = Archives(&names);
  initializeMainThread();
  ludorix::CReadProcessor reader;
  for (auto _ : state) {
    Collector collector;
    reader.StartThread();
    for (const fs::path& zip : zips) ludorix::ReadSkinArchive(reader, &collector, zip.u16string());
    reader.StopAndDrain();
    while (collector.count < kArchives) {
      platform::DispatchPendingMessages();
      pollfd p{platform::MessageWakeFd(), POLLIN, 0};
      ::poll(&p, 1, 5);
    }
  }
}

void BM_SkinsTool(benchmark::State& state) {
  std::vector<std::string> names;
  const std::vector<fs::path> zips = Archives(&names);
  for (auto _ : state) {
    int decoded = 0;
    for (const fs::path& zip : zips)
      for (const std::string& name : names) {
        const std::string command = "7z x -so '" + zip.string() + "' '" + name + "' 2>/dev/null";
        std::string bytes;
        if (FILE* pipe = popen(command.c_str(), "r")) {
          char buffer[65536];
          size_t n;
          while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.append(buffer, n);
          pclose(pipe);
        }
        QImage image;
        if (image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())))
          ++decoded;
      }
    benchmark::DoNotOptimize(decoded);
  }
}

// The decoding alone, from bytes already in memory: the floor for both.
void BM_DecodeOnly(benchmark::State& state) {
  std::vector<std::string> names;
  Archives(&names);
  std::vector<QByteArray> files;
  for (int a = 0; a < kArchives; ++a)
    for (const std::string& name : names) {
      QFile file(QString::fromStdString((Root() / ("work" + std::to_string(a)) / name).string()));
      if (file.open(QIODevice::ReadOnly)) files.push_back(file.readAll());
    }
  for (auto _ : state) {
    int decoded = 0;
    for (const QByteArray& bytes : files) {
      QImage image;
      if (image.loadFromData(bytes)) ++decoded;
    }
    benchmark::DoNotOptimize(decoded);
  }
}

BENCHMARK(BM_SkinsOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SkinsTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.times["BM_SkinsOurs/iterations:5/real_time"];
  const double tool = reporter.times["BM_SkinsTool/iterations:5/real_time"];
  const double decode = reporter.times["BM_DecodeOnly/iterations:5/real_time"];
  if (ours > 0 && decode > 0)
    std::printf("nine skin archives: ours %.1f ms, QImage decoding alone %.1f ms, ratio %.2f\n", ours, decode,
                ours / decode);
  if (ours > 0 && tool > 0)
    std::printf("nine skin archives: ours %.1f ms, 7z x -so + QImage %.1f ms, ratio %.2f (goal <= 1.2)\n", ours, tool,
                ours / tool);
  benchmark::Shutdown();
  return 0;
}
