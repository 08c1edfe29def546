#include "pages/FileChooser.h"

#include <QFileDialog>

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
