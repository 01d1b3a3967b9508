/*
 * Runs the folder and file choosers behind one replaceable presenter. The Execute methods copy
 * their component's properties into local values, hand these to whatever fileDialogPresenter()
 * returns, and write the result back when it reports true. Unless another presenter is installed,
 * a Qt-based one answers, and its open and save paths share a single routine that differs by
 * accept mode.
 */
#include "ui/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace ui {

namespace {

class QtFilePresenter : public FileDialogPresenter {
public:
    bool selectFolder(const QString &title, QString &folder, QWidget *parent) override {
        const QString chosen = QFileDialog::getExistingDirectory(parent, title, folder);
        if (chosen.isEmpty())
            return false;
        folder = QDir::cleanPath(chosen);
        return true;
    }

    bool openFile(const OpenFileRequest &r, QString &fileName, QWidget *parent) override {
        return choose(r, fileName, parent, QFileDialog::AcceptOpen);
    }

    bool saveFile(const OpenFileRequest &r, QString &fileName, QWidget *parent) override {
        return choose(r, fileName, parent, QFileDialog::AcceptSave);
    }

private:
    static bool choose(const OpenFileRequest &r, QString &fileName, QWidget *parent,
                       QFileDialog::AcceptMode mode) {
        QFileDialog dialog(parent, r.Title);
        dialog.setAcceptMode(mode);
        // A missing file is refused only when opening with ofFileMustExist. Saving takes AnyFile,
        // since the name typed may not exist yet.
        dialog.setFileMode(mode == QFileDialog::AcceptOpen && (r.Options & ofFileMustExist)
                               ? QFileDialog::ExistingFile
                               : QFileDialog::AnyFile);
        dialog.setSizeGripEnabled((r.Options & ofEnableSizing) != 0);
        const QStringList filters = NameFilters(r.Filter);
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
        QString suffix = r.DefaultExt;
        // Strips leading stars and dots one at a time, so "*.php" becomes ".php" and then "php".
        while (suffix.startsWith(QLatin1Char('*')) || suffix.startsWith(QLatin1Char('.')))
            suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
        const QFileInfo preset(r.FileName);
        if (!r.InitialDir.isEmpty())
            dialog.setDirectory(r.InitialDir);
        else if (preset.isAbsolute())
            dialog.setDirectory(preset.absolutePath());
        if (!r.FileName.isEmpty())
            dialog.selectFile(preset.fileName());
        // Returning before the assignment leaves the caller's fileName untouched on a cancel.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        fileName = QDir::cleanPath(dialog.selectedFiles().first());
        return true;
    }
};

// Dereferenced at each chooser call, so an installed presenter must live until another one or
// nullptr takes its place.
FileDialogPresenter *g_presenter = nullptr;

} // namespace

FileDialogPresenter::~FileDialogPresenter() = default;

bool FileDialogPresenter::saveFile(const OpenFileRequest &, QString &, QWidget *) { return false; }

void setFileDialogPresenter(FileDialogPresenter *presenter) { g_presenter = presenter; }

FileDialogPresenter &fileDialogPresenter() {
    static QtFilePresenter fallback;
    return g_presenter ? *g_presenter : fallback;
}

QStringList NameFilters(const QString &filter) {
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Parts are read in pairs, and a last description without a pattern is dropped. "PHP
    // File|*.php;*.inc" gives "PHP File (*.php *.inc)". An empty filter splits into one empty
    // part, so the loop doesn't run and the list stays empty.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1].trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns);
    }
    return out;
}

bool SelectFolderDialog::Execute(QWidget *parent) {
    QString folder = SelectedPathName;
    if (!fileDialogPresenter().selectFolder(Title, folder, parent))
        return false;
    SelectedPathName = folder;
    return true;
}

bool OpenDialog::Execute(QWidget *parent) {
    OpenFileRequest request{Title, FileName, InitialDir, Filter, DefaultExt, Options};
    QString chosen = FileName;
    if (!fileDialogPresenter().openFile(request, chosen, parent))
        return false;
    FileName = chosen;
    return true;
}

} // namespace ui
