#include "pages/FileChooser.h"

#include <QFileDialog>
#include <QHeaderView>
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

} // namespace

void setFileChooserHook(FileChooserHook hook)
{
    hookSlot() = std::move(hook);
}

std::unique_ptr<QFileDialog> makeFileDialog(const FileChooserRequest& request)
{
    auto dialog =
        std::make_unique<QFileDialog>(request.parent, request.caption, request.directory, request.filter);
    switch (request.kind) {
    case FileChoice::OpenFile: dialog->setFileMode(QFileDialog::ExistingFile); break;
    case FileChoice::SaveFile: dialog->setAcceptMode(QFileDialog::AcceptSave); break;
    case FileChoice::Folder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    dialog->resize(kDialogWidth, kDialogHeight);
    // The toolkit's own dialog (a native one has no such list): the name takes what the size,
    // type and date columns leave, and they take what their texts need.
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
    const std::unique_ptr<QFileDialog> dialog = makeFileDialog(request);
    if (dialog->exec() != QDialog::Accepted)
        return {};
    return dialog->selectedFiles().value(0);
}

} // namespace zyn
