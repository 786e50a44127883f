// skin_read ours ZIP...: reads skin archives as the game centre does at
// start-up (the background reader extracts each into memory and decodes its
// pictures with the kit's decoder; the results are taken on this thread).
// skin_read decode FOLDER: decodes every .png and .jpg under FOLDER with
// QImage, the second half of `7z x` plus decoding.
// Both exit 0 only when every picture decoded, so gamecentre_bench can time
// them as processes against each other.

#include <poll.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <cstdio>
#include <cstring>
#include <string>

#include "ReadProcessor.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "runtime/MainThread.h"

namespace {

bool IsPicture(const std::u16string& name) {
  auto endsWith = [&](std::u16string_view tail) {
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  return endsWith(u".png") || endsWith(u".jpg");
}

class Collector : public ludorix::IReadNotify {
 public:
  void OnReadResult(const CRefPtr<ProtoValueCount>& result) override {
    ProtoValue& value = result->value;
    const ProtoValue& files = value[u"files"];
    ProtoValue& infos = value[u"imageinfos"];
    for (unsigned i = 0; i < files.size(); ++i) {
      const bool decoded = i < infos.size() && infos[i].integer() != 0;
      if (!IsPicture(static_cast<const char16_t*>(files[i]))) continue;
      if (decoded)
        ++pictures;
      else
        ++failures;
    }
    if (files.size() == 0) ++failures;
    ludorix::CReadProcessor::FreeResult(value);
    ++count;
  }
  int count = 0;
  int pictures = 0;
  int failures = 0;
};

int ReadOurs(int archives, char** paths) {
  initializeMainThread();
  ludorix::CReadProcessor reader;
  Collector collector;
  reader.StartThread();
  for (int i = 0; i < archives; ++i) {
    if (!ludorix::ReadSkinArchive(reader, &collector, platform::Utf8ToWide(paths[i]))) {
      std::fprintf(stderr, "skin_read: %s not queued\n", paths[i]);
      return 1;
    }
  }
  reader.StopAndDrain();
  // Every result is queued by now; an archive that could not be opened has
  // none, so stop when the queue runs dry instead of waiting for it.
  while (collector.count < archives) {
    pollfd p{platform::MessageWakeFd(), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    platform::DispatchPendingMessages();
  }
  clearMainThreadFunctionQueue();
  if (collector.count < archives) {
    std::fprintf(stderr, "skin_read: %d of %d archives read\n", collector.count, archives);
    return 1;
  }
  if (collector.failures != 0 || collector.pictures == 0) {
    std::fprintf(stderr, "skin_read: %d pictures decoded, %d failed\n", collector.pictures, collector.failures);
    return 1;
  }
  return 0;
}

int DecodeFolder(const char* folder) {
  int pictures = 0, failures = 0;
  QDirIterator it(QString::fromUtf8(folder), {"*.png", "*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QImage image;
    if (image.loadFromData(bytes))
      ++pictures;
    else
      ++failures;
  }
  if (failures != 0 || pictures == 0) {
    std::fprintf(stderr, "skin_read: %d pictures decoded, %d failed\n", pictures, failures);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Both modes start the same way; the decoders are Qt's plugins either way.
  QCoreApplication app(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "ours") == 0) return ReadOurs(argc - 2, argv + 2);
  if (argc == 3 && std::strcmp(argv[1], "decode") == 0) return DecodeFolder(argv[2]);
  std::fprintf(stderr, "usage: skin_read ours ZIP... | skin_read decode FOLDER\n");
  return 2;
}
