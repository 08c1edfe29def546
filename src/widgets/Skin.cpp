/*
 * Keeps the chosen folder and theme in one shared SkinConfig and turns sheet names into
 * style-sheet text. The application-wide sheet and the sheets of single widgets both pass through
 * readSheet, which builds its path from that shared state. So apply has to run before
 * applyToWidget for a widget to get its sheet from the chosen theme.
 */
#include "widgets/Skin.h"

#include "common/Translator.h"

#include <QApplication>
#include <QFile>
#include <QWidget>

SkinConfig& SkinConfig::instance()
{
    static SkinConfig config;
    return config;
}

namespace Skin {

// Folder and theme are stored before the sheet is read, so they stay changed even when the result
// is false.
bool apply(const QString& theme, const QString& folder)
{
    SkinConfig& config = SkinConfig::instance();
    config.setFolder(folder.isEmpty() ? QStringLiteral("skin") : folder);
    config.setTheme(theme.isEmpty() ? QStringLiteral("default") : theme);
    config.setFolder(Translator::instance().findDir(config.folder()));

    const QString sheet = readSheet(QStringLiteral("General"));
    if (sheet.isEmpty() || !qApp)
        return false;
    qApp->setStyleSheet(sheet);
    return true;
}

bool applyToWidget(QWidget* widget, const QString& name)
{
    if (!widget)
        return false;
    const QString sheetName = name.isEmpty() ? widget->objectName() : name;
    if (sheetName.isEmpty())
        return false;
    const QString sheet = readSheet(sheetName);
    if (sheet.isEmpty())
        return false;
    widget->setStyleSheet(sheet);
    return true;
}

QString readSheet(const QString& name)
{
    const SkinConfig& config = SkinConfig::instance();
    // The three-argument arg() replaces in one pass, so a "%1" inside the folder name is not
    // filled in again.
    QString path = QStringLiteral("%1/%2/%3.css").arg(config.folder(), config.theme(), name);
    if (!QFile::exists(path))
        path = QStringLiteral("%1/%2/%3.qss").arg(config.folder(), config.theme(), name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("%1"), Translator::applicationDir());
    return text;
}

} // namespace Skin
