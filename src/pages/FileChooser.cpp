#include "pages/FileChooser.h"

#include "pages/PageText.h"
#include "widgets/MsgBox.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTreeView>

namespace zyn {
namespace {

FileChooserHook& hookSlot()
{
    static FileChooserHook hook; // GUI thread only
    return hook;
}

// Room for the list's name, size, type and date columns side by side.
constexpr int kDialogWidth = 800;
constexpr int kDialogHeight = 500;

// The patterns of a name filter: "CSV(*.csv *.txt)" gives "*.csv" and "*.txt".
QStringList filterPatterns(const QString& nameFilter)
{
    static const QRegularExpression inParentheses(QStringLiteral("\\(([^()]*)\\)"));
    const QRegularExpressionMatch match = inParentheses.match(nameFilter);
    const QString patterns = match.hasMatch() ? match.captured(1) : nameFilter;
    return patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The save dialog: a typed name that the chosen filter does not accept takes the filter's
// extension before the dialog checks it (so the overwrite question names the file written). A
// name in a folder that does not exist ("nosuch/fleet"), or in a "folder" that is a file
// ("fleet.csv/fleet"), is refused with a message saying which and the dialog stays open: the
// toolkit would otherwise hand back a path no file can be written to, or, once the name has its
// extension, the bare name in the dialog's own folder.
class SaveFileDialog final : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && !QFileInfo(files[0]).isDir()) {
            const QString named = withFilterExtension(files[0], selectedNameFilter());
            const QFileInfo folder(QFileInfo(named).absolutePath());
            if (!folder.isDir()) {
                const char* key = folder.exists() ? "IDS_SAVE_FOLDER_IS_FILE" : "IDS_SAVE_FOLDER_NOT_FOUND";
                showErrorBox(pageText(key).arg(QDir::toNativeSeparators(folder.filePath())), this);
                return;
            }
            if (named != files[0])
                showName(named);
        }
        QFileDialog::accept();
    }

private:
    // Puts `path` in the name field, from which the dialog reads the file it checks and returns.
    // selectFile alone leaves a field that has the focus as it is, which it has when Return was
    // pressed in it (a click on Save takes the focus away): so the field is set here as well.
    void showName(const QString& path)
    {
        selectFile(path); // the path's folder, no row chosen in the list
        if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(QFileInfo(path).fileName());
    }
};

} // namespace

QString withFilterExtension(const QString& path, const QString& nameFilter)
{
    const QString name = QFileInfo(path).fileName();
    QString extension;
    for (const QString& pattern : filterPatterns(nameFilter)) {
        if (QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive).match(name).hasMatch())
            return path;
        static const QRegularExpression plainExtension(QStringLiteral("^\\*\\.([^*?\\[\\].]+)$"));
        const QRegularExpressionMatch plain = plainExtension.match(pattern);
        if (extension.isEmpty() && plain.hasMatch())
            extension = plain.captured(1);
    }
    if (name.isEmpty() || extension.isEmpty())
        return path;
    return path + QLatin1Char('.') + extension;
}

void setFileChooserHook(FileChooserHook hook)
{
    hookSlot() = std::move(hook);
}

std::unique_ptr<QFileDialog> makeFileDialog(const FileChooserRequest& request)
{
    std::unique_ptr<QFileDialog> dialog;
    if (request.kind == FileChoice::SaveFile)
        dialog = std::make_unique<SaveFileDialog>(request.parent, request.caption, request.directory,
                                                  request.filter);
    else
        dialog =
            std::make_unique<QFileDialog>(request.parent, request.caption, request.directory, request.filter);
    // Always the toolkit's own dialog: a platform's native one would replace a file whose
    // extension the filter adds without asking, and has no list to size.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    switch (request.kind) {
    case FileChoice::OpenFile: dialog->setFileMode(QFileDialog::ExistingFile); break;
    case FileChoice::SaveFile: dialog->setAcceptMode(QFileDialog::AcceptSave); break;
    case FileChoice::Folder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    dialog->resize(kDialogWidth, kDialogHeight);
    // The name takes what the size, type and date columns leave, and they take what their texts
    // need.
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    return dialog;
}

QString chooseFile(const FileChooserRequest& request)
{
    if (hookSlot())
        return hookSlot()(request);
    // Held by a guarded pointer, not owned: the nested loop of exec may delete the parent, which
    // deletes the dialog with it.
    QPointer<QFileDialog> dialog = makeFileDialog(request).release();
    const int result = dialog->exec();
    // A save dialog's name has its extension already, added before the overwrite question.
    const QString chosen =
        dialog && result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    delete dialog.data();
    return chosen;
}

} // namespace zyn
