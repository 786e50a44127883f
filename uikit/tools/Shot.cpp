// Opens a layout in a window offscreen and saves it as a PNG:
//   uikit_shot <skin folder> <layout file> <out.png> [width height]
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "uikit/WindowImplBase.h"
#include "uikit/WindowShot.h"

namespace {

class ShotWindow : public DuiLib::WindowImplBase {
 public:
  ShotWindow(DuiLib::CDuiString folder, DuiLib::CDuiString file) : m_folder(std::move(folder)), m_file(std::move(file)) {}
  LPCTSTR GetWindowClassName() const override { return u"UIShot"; }
  DuiLib::CDuiString GetSkinFolder() override { return m_folder; }
  DuiLib::CDuiString GetSkinFile() override { return m_file; }

 private:
  DuiLib::CDuiString m_folder, m_file;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <skin folder> <layout> <out.png> [width height]\n", argv[0]);
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  auto* wnd = new ShotWindow(DuiLib::CDuiString::FromUtf8(QDir::current().absoluteFilePath(argv[1]).toStdString()),
                             DuiLib::CDuiString::FromUtf8(argv[2]));
  if (!wnd->Create(nullptr, u"shot", DuiLib::UI_WS_POPUP, 0)) return 1;
  if (argc >= 6) wnd->ResizeClient(std::atoi(argv[4]), std::atoi(argv[5]));
  wnd->ShowWindow(true, false);
  int rc = 1;
  // Animations and layout settle during the first turns of the loop.
  QTimer::singleShot(100, [&] {
    rc = DuiLib::SaveWindowToPng(wnd->GetHWND(), DuiLib::CDuiString::FromUtf8(argv[3])) ? 0 : 1;
    QCoreApplication::exit(rc);
  });
  app.exec();
  if (rc != 0) std::fprintf(stderr, "could not save %s\n", argv[3]);
  return rc;
}
