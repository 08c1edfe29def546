#pragma once

#include <QString>

class QWidget;

// Where the style sheets are read from: "<folder>/<theme>/<name>.css" (or ".qss").
class SkinConfig
{
public:
    static SkinConfig& instance();

    QString folder() const { return m_folder; }
    QString theme() const { return m_theme; }
    void setFolder(const QString& folder) { m_folder = folder; }
    void setTheme(const QString& theme) { m_theme = theme; }

private:
    QString m_folder;
    QString m_theme;
};

// The skin loader (GUI thread only).
namespace Skin {

// Stores the folder ("skin" when empty, resolved with Translator::findDir) and the theme
// ("default" when empty), then sets the "General" sheet on the application. False, leaving the
// current style alone, when that sheet is missing or empty.
bool apply(const QString& theme = {}, const QString& folder = {});

// Sets the named sheet (empty = the widget's object name) on the widget; false for a null
// widget, no name, or a sheet that cannot be read.
bool applyToWidget(QWidget* widget, const QString& name = {});

// The sheet's text with every "%1" replaced by the application directory; empty text when it
// cannot be read. A ".css" sheet is preferred over a ".qss" one of the same name.
QString readSheet(const QString& name);

} // namespace Skin
