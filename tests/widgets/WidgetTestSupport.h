#pragma once

#include <QEvent>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

class QApplication;
class QWidget;

namespace zyntest {

// The one QApplication of the test process, on the offscreen platform, with HOME and the XDG
// folders pointed at a temporary folder.
QApplication& app();

// The text the translator gives for a key in the current language.
QString tr(const char* key);

// The built-in style sheet read from the resources.
QString builtInSheet();

// Installs what start-up installs: the built-in sheet, the application font and ZynStyle.
void applyBuiltInSkin();

// Warnings the toolkit printed while the collector was installed.
class WarningCollector
{
public:
    WarningCollector();
    ~WarningCollector();
    QStringList messages() const;
};

// Sends a key press and release of one key (with its text) to a widget.
void sendKey(QWidget* w, int key, const QString& text = QString(),
             Qt::KeyboardModifiers mods = Qt::NoModifier);
// Types each character of a text as a key press and release.
void typeText(QWidget* w, const QString& text);
void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void sendEnter(QWidget* w);
// Moves the platform cursor over a shown widget, or away from every window, as a user would.
void hover(QWidget* w);
void unhover();
void sendLeave(QWidget* w);

// As sendMouse, with the buttons held during the event given (for drags: moves with the left
// button held).
void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held);

// Loads the shipped English language file into Translator::instance().
void loadShippedLanguage();

// Lets queued events (paints, deferred deletes) run for a few rounds.
void settle(int rounds = 5);

// The widget rendered into an image (physical pixels equal logical ones offscreen).
QImage grabImage(QWidget* w);

// The rows of an image that hold a pixel different from the background colour of its corner.
int inkedRows(const QImage& img);

} // namespace zyntest
