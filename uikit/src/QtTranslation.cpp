// Qt's own windows (the open and save dialogs, the edit boxes' copy and paste
// menus) speak the suite's language, not English.

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

void LoadQtTranslation() {
  // Type names in the file lists and Qt's own number formats follow it too.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  QCoreApplication* app = QCoreApplication::instance();
  auto* translator = new QTranslator(app);
  // Without the translations installed Qt keeps its English texts.
  if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

}  // namespace

// Runs as each program's application object is made (at once when the kit is
// loaded after it), before any window exists.
Q_COREAPP_STARTUP_FUNCTION(LoadQtTranslation)
