#pragma once

#include <QString>

#include <functional>
#include <memory>

class QFileDialog;
class QWidget;

namespace zyn {

// The file and folder dialogs of the pages, behind one replaceable function so that tests can
// answer them. Each call runs the toolkit's own modal dialog, never a platform's native one (or
// the installed hook), and returns the chosen path, or empty text when the user cancelled. GUI
// thread only.
enum class FileChoice {
    OpenFile, // an existing file
    SaveFile, // a file to write; a name without the chosen filter's extension takes it before the
    // dialog asks about overwriting, so the question names the file written; a name in a folder
    // that does not exist, or in one that is a file, is refused with a message naming it and
    // saying which, the dialog staying open
    Folder, // an existing folder
};

struct FileChooserRequest
{
    FileChoice kind = FileChoice::OpenFile;
    QWidget* parent = nullptr;
    QString caption;
    QString directory; // where the dialog starts; empty: the toolkit's choice
    QString filter; // "Name (*.ext);;All (*.*)"; empty: every file
};

// Answers every later chooseFile in place of the dialog; an empty function restores the dialogs.
using FileChooserHook = std::function<QString(const FileChooserRequest& request)>;
void setFileChooserHook(FileChooserHook hook);

// The path the user chose, empty when cancelled.
QString chooseFile(const FileChooserRequest& request);

// A save dialog's path with the extension of the chosen name filter ("CSV(*.csv)": "fleet" gives
// "fleet.csv") unless a pattern of the filter already accepts the name (any case) or the filter
// names no plain extension ("*.*"): then the path as it is.
QString withFilterExtension(const QString& path, const QString& nameFilter);

// The dialog chooseFile runs for a request, not yet shown: the toolkit's own (never native), with
// the kind's mode, the caption (empty: the toolkit's own title for the kind), the start folder and
// the filter, sized so that the detail list's columns show side by side.
std::unique_ptr<QFileDialog> makeFileDialog(const FileChooserRequest& request);

} // namespace zyn
