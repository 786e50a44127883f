// Qt's own dialogs and menus read in Chinese like the rest of the suite.

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QString>
#include <gtest/gtest.h>

namespace {

TEST(QtTranslationTest, QtsOwnTextsAreTranslated) {
  struct Case {
    const char* context;
    const char* english;
  };
  const Case cases[] = {
      {"QFileDialog", "Look in:"},       {"QFileDialog", "File &name:"},  {"QFileSystemModel", "Date Modified"},
      {"QPlatformTheme", "Cancel"},      {"QPlatformTheme", "Open"},      {"QWidgetTextControl", "&Copy"},
      {"QWidgetTextControl", "&Paste"},  {"QLineEdit", "Select All"},
  };
  for (const Case& c : cases) {
    const QString shown = QCoreApplication::translate(c.context, c.english);
    EXPECT_NE(shown, QString::fromLatin1(c.english)) << c.context << " " << c.english;
    EXPECT_FALSE(shown.isEmpty()) << c.context << " " << c.english;
  }
  // The file dialog's type column.
  EXPECT_NE(QMimeDatabase().mimeTypeForName(QStringLiteral("image/png")).comment(), QStringLiteral("PNG image"));
}

}  // namespace
