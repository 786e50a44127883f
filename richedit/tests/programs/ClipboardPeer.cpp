// A second program on the same X display for the clipboard test: "copy"
// copies text, an emotion, a mention and a picture (argv[2]) from a chat
// control and keeps the clipboard until its input closes; "paste" pastes
// into a fresh control, pictures stored in argv[2], and prints what it got.
#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <unistd.h>

#include "EditWindow.h"
#include "TestSupport.h"
#include "fundra/CodeConversionEx.h"
#include "fundra/Md5.h"
#include "richedit/ContentList.h"
#include "runtime/MainThread.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QApplication app(argc, argv);
  initializeMainThread();
  retest::UseStagedResources();
  const std::string mode = argv[1];
  retest::EditWindow w;
  if (!w.input) return 3;
  if (mode == "copy" && argc == 3) {
    w.input->ActionReplaceText(u"hi ", true);
    w.input->ActionReplaceEmotion(12, true);
    w.input->ActionReplaceAt(42, u"Mira", 0xFF2184E8, u"", true);
    // Named by its digest, as every picture the control holds is.
    std::ifstream file(argv[2], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    w.input->ActionReplaceImage(retest::U16(argv[2]), CodeConversion::Base64EncodeEx(CMd5(bytes).raw_digest()), u".png",
                                true);
    w.input->SetSelAll();
    w.input->Copy();
    std::cout << "ready" << std::endl;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] { app.quit(); });
    app.exec();
    return 0;
  }
  if (mode == "paste" && argc == 3) {
    w.input->SetImageFolder(retest::U16(argv[2]));
    w.input->Paste();
    ContentList all;
    w.input->GetAllContent(all);
    std::string out = retest::Outline(w.input);
    for (const auto& item : all)
      if (item->m_type == ContentBase::kImage) out += "|" + retest::Utf8(static_cast<ContentImage*>(item.get())->m_localPath);
    std::cout << out << std::endl;
    return 0;
  }
  return 2;
}
