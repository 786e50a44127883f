#include "uikit/FileDialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPointer>
#include <QTreeView>

#include "HandleBridge.h"
#include "KitInternal.h"
#include "WindowHost.h"
#include "platform/Window.h"
#include "uikit/WindowWnd.h"

namespace DuiLib {
namespace {

// Qt gives the detail columns fixed widths made for short English texts, so
// a file's type and date are cut while the list has room to spare. They take
// what their texts need and the name the rest. A native dialog has no view.
void FitDetailColumns(QFileDialog& dlg) {
  auto* view = dlg.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view) return;
  QHeaderView* header = view->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c = 1; c < header->count(); ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
}

// Qt's file list writes sizes and dates in the process's locale ("0 bytes",
// "16 Dec 2026"), not in the suite's; the dialog's own locale writes them here.
class LocalDetails : public QIdentityProxyModel {
 public:
  explicit LocalDetails(QFileDialog* dlg) : QIdentityProxyModel(dlg), m_dlg(dlg) {}

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    const int column = index.column();
    if (role != Qt::DisplayRole || !files || (column != kSizeColumn && column != kDateColumn))
      return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    const QLocale locale = m_dlg->locale();
    if (column == kDateColumn) return locale.toString(files->lastModified(source), QLocale::ShortFormat);
    // Folders show no size.
    return files->isDir(source) ? QVariant(QString()) : QVariant(locale.formattedDataSize(files->size(source)));
  }

 private:
  static constexpr int kSizeColumn = 1;
  static constexpr int kDateColumn = 3;
  QFileDialog* m_dlg;  // owns this model
};

bool InitialNameIsFolder(const QString& name) {
  return name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')) ||
         (!name.isEmpty() && QFileInfo(name).isDir());
}

// Closes the dialog when the window that asked ends while it is open. The
// owner's widget is deleted later, maybe inside the dialog's own loop, and
// takes its child dialog along: the dialog is on the heap and watched.
class OwnerEndRejects : public CWindowWatch {
 public:
  OwnerEndRejects(HWND owner, QFileDialog* dlg) : CWindowWatch(owner), m_dlg(dlg) {}

 protected:
  void OnGone() override {
    // Not from inside the window's teardown: the loop ends on its next turn.
    if (m_dlg) QMetaObject::invokeMethod(m_dlg.data(), &QDialog::reject, Qt::QueuedConnection);
  }

 private:
  QPointer<QFileDialog> m_dlg;
};

// The default backend: Qt's own dialog, modal.
class QtFileDialogBackend : public IFileDialogBackend {
 public:
  FileDialogReply Run(const FileDialogRequest& r) override {
    // Owned by the asking window, so it stacks above it, even above a topmost one.
    QPointer<QFileDialog> dlg = new QFileDialog(r.owner ? kit::WidgetOf(r.owner) : nullptr,
                                                QString::fromStdU16String(r.title),
                                                QString::fromStdU16String(r.initialDir));
    const OwnerEndRejects watch(r.owner, dlg);
    // The window's messages go on while the dialog is open, as they would
    // under a modal window, also when it was opened inside a message wait.
    kit::ScopedQueueDispatch dispatch;
    FileDialogReply reply = Ask(*dlg, r, dlg);
    delete dlg.data();  // null when its owner's widget took it
    return reply;
  }

 private:
  // `guard` goes null when the dialog is deleted during its loop.
  static FileDialogReply Ask(QFileDialog& dlg, const FileDialogRequest& r, const QPointer<QFileDialog>& guard) {
    dlg.setProxyModel(new LocalDetails(&dlg));
    FitDetailColumns(dlg);
    FileDialogReply reply;
    if (r.kind == FileDialogRequest::Kind::kFolder) {
      dlg.setFileMode(QFileDialog::Directory);
      dlg.setOption(QFileDialog::ShowDirsOnly);
    } else {
      dlg.setAcceptMode(r.kind == FileDialogRequest::Kind::kSave ? QFileDialog::AcceptSave
                                                                  : QFileDialog::AcceptOpen);
      dlg.setFileMode(r.kind == FileDialogRequest::Kind::kSave ? QFileDialog::AnyFile
                      : r.multiple                              ? QFileDialog::ExistingFiles
                                                                : QFileDialog::ExistingFile);
      QStringList filters;
      for (auto& [text, pattern] : r.filters)
        filters << QStringLiteral("%1 (%2)").arg(QString::fromStdU16String(text),
                                                 QString::fromStdU16String(pattern).replace(';', ' '));
      // The suite's display texts already read as the user should see them
      // ("图片 (*.jpg;*.png)"): the patterns Qt needs are not shown again.
      dlg.setOption(QFileDialog::HideNameFilterDetails);
      dlg.setNameFilters(filters);
      if (r.filterIndex >= 0 && r.filterIndex < filters.size()) dlg.selectNameFilter(filters[r.filterIndex]);
      dlg.setOption(QFileDialog::DontConfirmOverwrite, !r.confirmOverwrite);
      // A folder given as the name opens that folder with no name typed in.
      const QString initial = QString::fromStdU16String(r.initialName);
      if (InitialNameIsFolder(initial))
        dlg.setDirectory(initial);
      else if (!initial.isEmpty())
        dlg.selectFile(initial);
      if (dlg.exec() != QDialog::Accepted || !guard) return reply;
      reply.filterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter()));
    }
    if (r.kind == FileDialogRequest::Kind::kFolder && (dlg.exec() != QDialog::Accepted || !guard)) return reply;
    for (const QString& f : dlg.selectedFiles()) reply.paths.push_back(f.toStdU16String());
    reply.accepted = !reply.paths.empty();
    return reply;
  }
};

IFileDialogBackend*& Installed() {
  static IFileDialogBackend* backend = nullptr;
  return backend;
}

IFileDialogBackend& Backend() {
  static QtFileDialogBackend qt;
  return Installed() ? *Installed() : qt;
}

// A choice made for a window that ended meanwhile goes nowhere.
FileDialogReply RunFor(const FileDialogRequest& r) {
  if (r.owner && !IsWindow(r.owner)) return {};  // ended before it asked
  const CWindowWatch owner(r.owner);
  FileDialogReply reply = Backend().Run(r);
  return owner.Gone() ? FileDialogReply{} : reply;
}

std::u16string Text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// Reads "text\0pattern\0...\0\0" pairs; stops at an empty text.
std::vector<std::pair<std::u16string, std::u16string>> ParseFilter(LPCWSTR f) {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  while (f && *f) {
    std::u16string text(f);
    f += text.size() + 1;
    if (!*f) break;  // a text without its pattern ends the list
    std::u16string pattern(f);
    f += pattern.size() + 1;
    out.emplace_back(std::move(text), std::move(pattern));
  }
  return out;
}

bool CopyOut(const std::u16string& s, LPWSTR buffer, DWORD capacity) {
  if (!buffer || s.size() + 1 > capacity) return false;
  std::copy(s.begin(), s.end(), buffer);
  buffer[s.size()] = 0;
  return true;
}

// Writes the reply into the block; false when a buffer is too small.
bool Fill(OPENFILENAMEW* ofn, const FileDialogReply& reply, bool save) {
  std::vector<std::u16string> paths = reply.paths;
  if (save && ofn->lpstrDefExt && *ofn->lpstrDefExt) {
    QFileInfo fi(QString::fromStdU16String(paths[0]));
    if (fi.suffix().isEmpty()) paths[0] += u"." + Text(ofn->lpstrDefExt);
  }
  const QFileInfo first(QString::fromStdU16String(paths[0]));
  if (paths.size() == 1) {
    if (!CopyOut(paths[0], ofn->lpstrFile, ofn->nMaxFile)) return false;
    const std::u16string name = first.fileName().toStdU16String();
    ofn->nFileOffset = static_cast<WORD>(paths[0].size() - name.size());
    const auto dot = name.rfind(u'.');
    ofn->nFileExtension = dot == std::u16string::npos ? 0 : static_cast<WORD>(ofn->nFileOffset + dot + 1);
    if (ofn->lpstrFileTitle && !CopyOut(name, ofn->lpstrFileTitle, ofn->nMaxFileTitle)) return false;
  } else {
    // Folder, then the names, each ended by 0, then one more 0.
    std::u16string block = first.absolutePath().toStdU16String();
    block.push_back(0);
    ofn->nFileOffset = static_cast<WORD>(block.size());
    for (const auto& p : paths) {
      block += QFileInfo(QString::fromStdU16String(p)).fileName().toStdU16String();
      block.push_back(0);
    }
    if (!ofn->lpstrFile || block.size() + 1 > ofn->nMaxFile) return false;
    std::copy(block.begin(), block.end(), ofn->lpstrFile);
    ofn->lpstrFile[block.size()] = 0;
    ofn->nFileExtension = 0;
  }
  ofn->nFilterIndex = static_cast<DWORD>(reply.filterIndex + 1);
  return true;
}

BOOL RunFileDialog(OPENFILENAMEW* ofn, bool save) {
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
  FileDialogRequest r;
  r.kind = save ? FileDialogRequest::Kind::kSave : FileDialogRequest::Kind::kOpen;
  r.owner = ofn->hwndOwner;
  r.title = Text(ofn->lpstrTitle);
  r.filters = ParseFilter(ofn->lpstrFilter);
  r.filterIndex = ofn->nFilterIndex > 0 ? static_cast<int>(ofn->nFilterIndex) - 1 : 0;
  r.initialDir = Text(ofn->lpstrInitialDir);
  r.initialName = Text(ofn->lpstrFile);
  r.multiple = !save && (ofn->Flags & OFN_ALLOWMULTISELECT);
  r.mustExist = (ofn->Flags & OFN_FILEMUSTEXIST) != 0;
  r.confirmOverwrite = save && (ofn->Flags & OFN_OVERWRITEPROMPT);
  FileDialogReply reply = RunFor(r);
  if (!reply.accepted || reply.paths.empty()) return FALSE;
  if (!r.multiple) reply.paths.resize(1);
  return Fill(ofn, reply, save) ? TRUE : FALSE;
}

}  // namespace

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return RunFileDialog(ofn, false); }
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return RunFileDialog(ofn, true); }

bool ChooseFolder(HWND hOwner, LPCWSTR title, LPCWSTR initialDir, CDuiString& folder) {
  FileDialogRequest r;
  r.kind = FileDialogRequest::Kind::kFolder;
  r.owner = hOwner;
  r.title = Text(title);
  r.initialDir = Text(initialDir);
  FileDialogReply reply = RunFor(r);
  if (!reply.accepted || reply.paths.empty()) return false;
  folder = CDuiString(reply.paths[0].c_str());
  return true;
}

IFileDialogBackend* SetFileDialogBackend(IFileDialogBackend* backend) {
  IFileDialogBackend* previous = Installed();
  Installed() = backend;
  return previous;
}

}  // namespace DuiLib
