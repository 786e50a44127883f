/*
 * Drives the Windows-style file dialog class through its public calls and checks what its OFN
 * block, path walk and name getters report. In most tests a scripted backend holds the reply
 * before DoModal runs and records each request, so no window opens. A chosen list is read back by
 * walking positions through the dialog's own buffer. The last test lets Qt's real dialogs open and
 * inspects them from a timer, since DoModal does not return until the dialog is closed.
 */
#include "dialogs/IMFileDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WindowTestHelpers.h"

using namespace DuiLib;

namespace {

using ScriptedDialogs = dialogstest::ScriptedFileDialogs;

// Display text and pattern pairs, each ended by a 0, one more 0 at the end.
const char16_t kPictureFilter[] = u"图片文件 (*.jpg;*.png)\0*.jpg;*.png\0BMP 图片\0*.bmp\0";

// Walks the result as a caller would: GetNextPathName returns one path and moves pos on, and a
// null pos ends the walk. The limit of 10 turns a walk that fails to end into a failed comparison
// instead of a hang.
std::vector<std::u16string> AllPaths(const CIMFileDlg& dlg) {
  std::vector<std::u16string> out;
  CIMFileDlg::POSITION pos = dlg.GetStartPosition();
  while (pos && out.size() < 10) out.push_back(dlg.GetNextPathName(pos));
  return out;
}

TEST(FileDlg, BlockIsSetUpFromTheArguments) {
  CIMFileDlg open(TRUE, u"png", u"头像.png", OFN_FILEMUSTEXIST, kPictureFilter);
  const OPENFILENAMEW& ofn = open.GetOFN();
  EXPECT_EQ(ofn.lStructSize, 88u);  // an NT 5 or later system
  // The caller passed one flag; the constructor adds the explorer style and the sizing flag.
  EXPECT_EQ(ofn.Flags, static_cast<DWORD>(OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING));
  EXPECT_EQ(ofn.nMaxFile, CIMFileDlg::kFileCapacity);
  EXPECT_EQ(ofn.nMaxFileTitle, CIMFileDlg::kFileTitleCapacity);
  EXPECT_EQ(std::u16string(ofn.lpstrFile), u"头像.png");
  // Both sides are pointers, so this compares addresses: the block refers to the caller's array,
  // which therefore has to live as long as the dialog.
  EXPECT_EQ(ofn.lpstrFilter, kPictureFilter);
  EXPECT_EQ(open.GetFilterText(), u"图片文件 (*.jpg;*.png)");

  // With a template flag the sizing flag is not added, and a structure size given as the last
  // argument replaces the default one. OFN_READONLY is what GetReadOnlyPref reports.
  CIMFileDlg templated(FALSE, nullptr, nullptr, OFN_ENABLETEMPLATE | OFN_READONLY, nullptr, nullptr, 76);
  EXPECT_EQ(templated.GetOFN().lStructSize, 76u);
  EXPECT_FALSE(templated.GetOFN().Flags & OFN_ENABLESIZING);
  EXPECT_EQ(templated.GetReadOnlyPref(), 1);

  // A name longer than the buffer is cut, not refused. One element stays for the terminating 0, so
  // the path is kFileCapacity - 1 long.
  const std::u16string tooLong(20000, u'x');
  CIMFileDlg cut(TRUE, nullptr, tooLong.c_str());
  EXPECT_EQ(cut.GetPathName().size(), CIMFileDlg::kFileCapacity - 1);
}

TEST(FileDlg, ChoicesInAMultipleSelectionComeOneByOneInOrder) {
  ScriptedDialogs dialogs;
  struct Row {
    const char* name;
    const char16_t* initialName;
    std::vector<std::u16string> chosen;
  };
  const Row rows[] = {
      {"one file", nullptr, {u"/home/u/图片/a.png"}},
      // The initial name is longer than the result: what it leaves behind
      // must not read as a second file.
      {"one file after a longer initial name", u"/home/u/一个很长很长的初始文件名称.png", {u"/home/u/b.png"}},
      {"three files", nullptr, {u"/home/u/图片/a.png", u"/home/u/图片/b 2.jpg", u"/home/u/图片/c.bmp"}},
  };
  // Each row gets a fresh dialog but shares the script, whose record of requests grows; back() is
  // therefore this row's request.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CIMFileDlg dlg(TRUE, nullptr, row.initialName, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, kPictureFilter);
    dialogs.Choose(row.chosen);
    ASSERT_NE(dlg.DoModal(), 0);
    EXPECT_TRUE(dialogs.asked.back().multiple);
    EXPECT_EQ(AllPaths(dlg), row.chosen);
  }
}

TEST(FileDlg, SingleChoiceWithoutMultipleSelection) {
  ScriptedDialogs dialogs;
  CIMFileDlg dlg(TRUE);
  dialogs.Choose({u"/data/报告.jpg"});
  ASSERT_NE(dlg.DoModal(), 0);
  // With no multiple-selection flag the walk still works and ends after the one path.
  EXPECT_EQ(AllPaths(dlg), std::vector<std::u16string>{u"/data/报告.jpg"});
  EXPECT_EQ(dlg.GetPathName(), u"/data/报告.jpg");
  EXPECT_EQ(dlg.GetFileName(), u"报告.jpg");
  EXPECT_EQ(dlg.GetFileExt(), u"jpg");
}

TEST(FileDlg, NamesTitlesAndExtensions) {
  ScriptedDialogs dialogs;
  struct Row {
    std::u16string name, title, ext;
  };
  // The split is at the last dot: "my.holiday.photo.jpg" gives the title "my.holiday.photo" and
  // the extension "jpg". Without a dot the whole name is the title and the extension is empty.
  const Row rows[] = {
      {u"photo.png", u"photo", u"png"},
      {u"my.holiday.photo.jpg", u"my.holiday.photo", u"jpg"},
      {u"README", u"README", u""},
      {u"截图 2026.bmp", u"截图 2026", u"bmp"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name.begin(), row.name.end()));
    CIMFileDlg dlg(FALSE);
    dialogs.Choose({u"/tmp/out/" + row.name});
    ASSERT_NE(dlg.DoModal(), 0);
    EXPECT_EQ(dlg.GetFileName(), row.name);
    EXPECT_EQ(dlg.GetFileTitleW(), row.title);
    EXPECT_EQ(dlg.GetFileExt(), row.ext);
  }
}

TEST(FileDlg, SaveReportsTheChosenFilter) {
  ScriptedDialogs dialogs;
  CIMFileDlg dlg(FALSE, u"jpg", u"截图.jpg", OFN_OVERWRITEPROMPT, kPictureFilter);
  // The backend counts filters from 0 and the dialog from 1, so the answer 1 is read back as
  // GetFilterIndex() 2. The default extension "jpg" does not alter a path that already ends in
  // ".bmp".
  dialogs.Choose({u"/home/u/截图.bmp"}, 1);
  ASSERT_NE(dlg.DoModal(), 0);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  const FileDialogRequest& asked = dialogs.asked[0];
  EXPECT_EQ(asked.kind, FileDialogRequest::Kind::kSave);
  // The 0-separated text holds two pairs, so two filters arrive; second is the pattern of a pair.
  ASSERT_EQ(asked.filters.size(), 2u);
  EXPECT_EQ(asked.filters[0].second, u"*.jpg;*.png");
  EXPECT_EQ(asked.initialName, u"截图.jpg");
  EXPECT_EQ(dlg.GetFilterIndex(), 2);
  EXPECT_EQ(dlg.GetPathName(), u"/home/u/截图.bmp");
}

TEST(FileDlg, CancelKeepsTheBuffers) {
  ScriptedDialogs dialogs;
  CIMFileDlg dlg(TRUE, nullptr, u"原来.png");
  // An empty reply counts as a cancel: DoModal returns 0 and the initial name is still in the
  // buffer.
  dialogs.reply = FileDialogReply{};
  EXPECT_EQ(dlg.DoModal(), 0);
  EXPECT_EQ(dlg.GetPathName(), u"原来.png");
}

TEST(FileDlg, ACopyHasItsOwnBuffersAndOutlivesTheOriginal) {
  ScriptedDialogs dialogs;
  // Held by pointer so that the original can be destroyed while its copies are still in use.
  auto original = std::make_unique<CIMFileDlg>(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT, kPictureFilter);
  dialogs.Choose({u"/p/a.png", u"/p/b.png"});
  ASSERT_NE(original->DoModal(), 0);

  CIMFileDlg copy(*original);
  CIMFileDlg assigned(FALSE);
  assigned = *original;
  // A copied block that kept the old lpstrFile would point into the original's buffer. Each copy
  // has to point at its own, which is where GetStartPosition begins; the filter pointer alone
  // stays shared, because it belongs to the caller.
  for (const CIMFileDlg* dlg : {&copy, &assigned}) {
    EXPECT_NE(dlg->GetOFN().lpstrFile, original->GetOFN().lpstrFile);
    EXPECT_EQ(dlg->GetOFN().lpstrFile, static_cast<const WCHAR*>(dlg->GetStartPosition()));
    EXPECT_NE(dlg->GetOFN().lpstrFileTitle, original->GetOFN().lpstrFileTitle);
    EXPECT_EQ(dlg->GetOFN().lpstrFilter, kPictureFilter);
  }
  original.reset();
  const std::vector<std::u16string> both{u"/p/a.png", u"/p/b.png"};
  EXPECT_EQ(AllPaths(copy), both);
  EXPECT_EQ(AllPaths(assigned), both);

  // The copy runs a dialog of its own.
  dialogs.Choose({u"/q/c.png"});
  ASSERT_NE(copy.DoModal(), 0);
  EXPECT_EQ(AllPaths(copy), std::vector<std::u16string>{u"/q/c.png"});
  // A new result in one copy leaves the other's buffer as it was.
  EXPECT_EQ(AllPaths(assigned), both);
}

TEST(FileDlg, APositionFromElsewhereIsNotFollowed) {
  CIMFileDlg dlg(TRUE);
  const WCHAR other[] = u"/x/y.png";
  CIMFileDlg::POSITION pos = other;
  // The position is outside this dialog's buffer, so the answer is an empty path and pos becomes
  // null, which also ends a loop like the one in AllPaths.
  EXPECT_EQ(dlg.GetNextPathName(pos), u"");
  EXPECT_EQ(pos, nullptr);
}

// Whether the detail list shows each listed file's size, type and date whole
// and leaves no blank band beside its columns.
std::string DetailListFault(QFileDialog& file, int rows) {
  auto* view = file.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view) return "no detail list";
  const QModelIndex root = view->rootIndex();
  // Qt's file model reads a folder in the background, so the rows turn up some time after the
  // dialog is visible.
  if (!dialogstest::WaitFor([&] { return view->model()->rowCount(root) == rows; })) return "the files were not listed";
  QHeaderView* header = view->header();
  const QAbstractItemView* items = view;  // the width a column's cells ask for is public here
  // Column 0, the name, is left out because it may be shortened. The other columns need at least
  // the width their cells ask for, and all sections together have to reach the viewport's right
  // edge.
  const auto fits = [&] {
    for (int c = 1; c < header->count(); ++c)
      if (header->sectionSize(c) < items->sizeHintForColumn(c)) return false;
    return header->length() >= view->viewport()->width();
  };
  // An empty string means no fault; otherwise the text lists each column's actual and wanted width
  // for the failure message.
  if (dialogstest::WaitFor(fits, 2000)) return {};
  std::string why;
  for (int c = 0; c < header->count(); ++c)
    why += " column " + std::to_string(c) + ": " + std::to_string(header->sectionSize(c)) + " of " +
           std::to_string(items->sizeHintForColumn(c));
  return why + "; list " + std::to_string(header->length()) + " of " + std::to_string(view->viewport()->width());
}

// Whether each listed (empty) file's size and date read in the suite's
// language ("0 字节", "2026/12/16 14:17"), not the process's ("0 bytes",
// "16 Dec 2026").
std::string DetailTextFault(QFileDialog& file, const QString& folder) {
  auto* view = file.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view) return "no detail list";
  const QAbstractItemModel* model = view->model();
  const QModelIndex root = view->rootIndex();
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  std::string fault;
  // Model columns 1 and 3 are size and date. The expected date is formatted from the file on disk,
  // so the check does not depend on when the test runs. With no rows the result is empty; counting
  // them is left to DetailListFault.
  for (int r = 0; r < model->rowCount(root); ++r) {
    const QString name = model->index(r, 0, root).data().toString();
    const QString size = model->index(r, 1, root).data().toString();
    const QString date = model->index(r, 3, root).data().toString();
    const QString dated = chinese.toString(QFileInfo(folder + "/" + name).lastModified(), QLocale::ShortFormat);
    if (size != QStringLiteral("0 字节") || date != dated)
      fault += (name + ": " + size + ", " + date + " (not " + dated + "); ").toStdString();
  }
  return fault;
}

// Qt's own open and save dialogs as the suite asks for them: each is looked
// at (and pictured) once it is up, then cancelled. The filter reads as the
// suite wrote it, a folder given as the name opens that folder, and the
// pictures listed show their type and date uncut.
TEST(FileDlg, TheOpenAndSaveDialogsShowTheFolderNameAndFilterAsAsked) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"风景.png", "截图.jpg", "头像.bmp", "说明.txt"}) {
    QFile f(dir.filePath(QString::fromUtf8(name)));
    // Opened and never written to, so each file has a size of 0. Two of the four match the first
    // filter, *.jpg;*.png, which is why two rows are expected below.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // Qt keeps the dialog's column widths among the user's settings: each
  // dialog here starts from none, and the user's are left alone.
  struct OwnSettings {
    // setPath affects only QSettings objects made later, so this has to run before the first
    // dialog. The object is declared after dir and so puts the path back before the folder is
    // removed.
    explicit OwnSettings(const QString& folder) { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder); }
    ~OwnSettings() {
      QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                         QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
  } own(dir.filePath(QStringLiteral(".settings")));
  struct Row {
    const char* shot;  // none: not pictured
    BOOL open;
    QString initial;
    QString shownName;
  };
  const Row rows[] = {
      {"file-dialog-open.png", TRUE, dir.path() + "/", ""},
      {nullptr, TRUE, dir.path(), ""},
      {"file-dialog-save.png", FALSE, dir.path() + "/Mivora图片1.png", "Mivora图片1.png"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.initial.toStdString());
    const std::u16string initial = row.initial.toStdU16String();
    CIMFileDlg dlg(row.open, nullptr, initial.c_str(), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kPictureFilter);
    bool seen = false;
    QString folder, name, filter;
    std::string listFault;
    // Declared after the variables its handler writes, so the timer and its connection are gone
    // before they are.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* file = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!file || !file->isVisible()) return;
      // Stopped before events are processed, or another tick could enter this handler again while
      // it is still at work.
      poll.stop();
      QCoreApplication::processEvents();
      folder = file->directory().absolutePath();
      if (auto* edit = file->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name = edit->text();
      if (auto* types = file->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) filter = types->currentText();
      if (row.shot) {
        file->resize(720, 440);
        // The resize reaches the layout through events; without this the widths would be those of
        // the old size.
        QCoreApplication::processEvents();
        listFault = DetailListFault(*file, 2) + DetailTextFault(*file, dir.path());
        file->grab().save(QString::fromStdString(dialogstest::ShotPath(row.shot)), "PNG");
      }
      seen = true;
      // Ends the modal loop, so the waiting DoModal returns 0.
      file->reject();
    });
    poll.start(20);
    EXPECT_EQ(dlg.DoModal(), 0);
    // A dialog that did not open could also give 0; this shows that the handler really met one.
    ASSERT_TRUE(seen);
    EXPECT_EQ(folder.toStdString(), QDir(dir.path()).absolutePath().toStdString());
    EXPECT_EQ(name.toStdString(), row.shownName.toStdString());
    EXPECT_EQ(filter.toStdString(), "图片文件 (*.jpg;*.png)");
    if (row.shot) {
      EXPECT_EQ(listFault, "");
      EXPECT_TRUE(dialogstest::ShotWrittenAndNotBlank(row.shot));
    }
  }
}

}  // namespace
