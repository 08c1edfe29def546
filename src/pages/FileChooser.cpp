#include "pages/FileChooser.h"

#include <QFileDialog>

namespace zyn {
namespace {

FileChooserHook& hookSlot()
{
    static FileChooserHook hook; // GUI thread only
    return hook;
}

} // namespace

void setFileChooserHook(FileChooserHook hook)
{
    hookSlot() = std::move(hook);
}

QString chooseFile(const FileChooserRequest& request)
{
    if (hookSlot())
        return hookSlot()(request);
    switch (request.kind) {
    case FileChoice::OpenFile:
        return QFileDialog::getOpenFileName(request.parent, request.caption, request.directory,
                                            request.filter);
    case FileChoice::SaveFile:
        return QFileDialog::getSaveFileName(request.parent, request.caption, request.directory,
                                            request.filter);
    case FileChoice::Folder:
        return QFileDialog::getExistingDirectory(request.parent, request.caption, request.directory);
    }
    return {};
}

} // namespace zyn
