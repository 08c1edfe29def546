/*
 * Gives the widget tests one offscreen application, the built-in skin, synthetic input, event
 * pumping and image capture. app() builds the application on its first call and has to run before
 * a widget is made; applyBuiltInSkin() calls it itself. The send functions deliver an event
 * straight to the widget and return once it is handled. hover() and unhover() move the platform
 * cursor instead, so they need settle() to let the resulting events arrive.
 */
#include "WidgetTestSupport.h"

#include "common/Translator.h"
#include "widgets/ZynStyle.h"

#include "../support/ScratchDir.h"
#include "../support/SourceDir.h"
#include "../support/WindowLeftovers.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutex>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

#include <cstdlib>

namespace zyntest {

namespace {

// Every case of the program fails when it leaves a hidden modal window or an input grab behind.
const bool kWindowLeftoversChecked = zyn::test::checkWindowLeftovers();

// Qt may call a message handler from any thread, so the list is cleared, extended and read only
// under this lock.
QMutex g_warningsLock;
QStringList g_warnings;
// There is one slot for the replaced handler, so the lifetimes of two collectors must not overlap.
QtMessageHandler g_previousHandler = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The offscreen platform's own notes about features it lacks are not about the sheet.
    if (type != QtDebugMsg && type != QtInfoMsg
        && !message.startsWith(QLatin1String("This plugin does not support"))) {
        QMutexLocker lock(&g_warningsLock);
        g_warnings << message;
    }
    // Each message is passed on, collected or not, so the usual output is unchanged while a
    // collector lives.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

QString tr(const char* key)
{
    return Translator::instance().translate(key);
}

QApplication& app()
{
    // The initialiser runs once, on the first call. The folder and the platform variable come
    // before the constructor because QApplication reads its environment there. The folder object
    // is static so that it lasts beyond this lambda.
    static QApplication* instance = [] {
        static zyn::test::ScratchDir home("zyn_widgets"); // HOME and the XDG folders
        home.makeFolder("runtime");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QStandardPaths::setTestModeEnabled(true);
        static int argc = 1;
        static char name[] = "widgets_test";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv);
        QCursor::setPos(QPoint(5000, 5000)); // away from the windows the tests show
        zyn::test::followWindowLeftovers();
        return a;
    }();
    return *instance;
}

QString builtInSheet()
{
    QFile file(QStringLiteral(":/skin/qss/General.css"));
    // If the resource cannot be opened, the result is a null string, and applyBuiltInSkin() then
    // sets no sheet.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void applyBuiltInSkin()
{
    QApplication& a = app();
    a.setStyleSheet(builtInSheet());
    a.setFont(QFont(QString::fromLatin1(ZynStyle::kFontFamily), ZynStyle::kFontPointSize));
    // The application takes ownership of the style. The sheet set above stays in force on top of
    // it.
    a.setStyle(new ZynStyle);
}

WarningCollector::WarningCollector()
{
    QMutexLocker lock(&g_warningsLock);
    // The list is emptied at the start, not at the end, so each collector begins with no messages
    // from an earlier one.
    g_warnings.clear();
    g_previousHandler = qInstallMessageHandler(collectWarnings);
}

WarningCollector::~WarningCollector()
{
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
}

QStringList WarningCollector::messages() const
{
    QMutexLocker lock(&g_warningsLock);
    return g_warnings;
}

void sendKey(QWidget* w, int key, const QString& text, Qt::KeyboardModifiers mods)
{
    // sendEvent delivers synchronously, so the event can live on the stack.
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        // For letters and digits the Qt key code equals the upper-case character: 'a' gives 0x41,
        // which is Qt::Key_A. The text sent along keeps its original case.
        int key = c.toUpper().unicode();
        if (c == QLatin1Char('+'))
            key = Qt::Key_Plus;
        sendKey(w, key, QString(c));
    }
}

void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button)
{
    const QPointF local(pos);
    const QPointF global(w->mapToGlobal(pos));
    // Only a press reports its button as held. A release has none left, and a drag move needs the
    // overload that takes the held buttons.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    const QPointF local(pos);
    const QPointF global(w->mapToGlobal(pos));
    QMouseEvent event(type, local, local, global, button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void loadShippedLanguage()
{
    Translator::instance().load(Translator::kDefaultLanguageId,
                                QString::fromUtf8(zyn::test::sourceDir()) + QStringLiteral("/resources"));
}

void sendEnter(QWidget* w)
{
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QEnterEvent event(local, local, QPointF(w->mapToGlobal(local.toPoint())));
    QApplication::sendEvent(w, &event);
}

void hover(QWidget* w)
{
    settle(2); // the window must be exposed before the cursor can enter it
    QCursor::setPos(w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2)));
    // The second wait lets the enter event and the repaint it causes happen before the caller
    // looks at the widget.
    settle(2);
}

void unhover()
{
    QCursor::setPos(QPoint(5000, 5000));
    settle(2);
}

void sendLeave(QWidget* w)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

void settle(int rounds)
{
    // Each round handles events for up to 20 ms and then sleeps 5, which gives timers and newly
    // queued events time to come due. The default five rounds therefore take at least about 25 ms.
    for (int i = 0; i < rounds; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::sendPostedEvents();
        QThread::msleep(5);
    }
}

QImage grabImage(QWidget* w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int inkedRows(const QImage& img)
{
    // The top left pixel must be background, or the count is meaningless. A row counts once
    // however many pixels differ, and blank rows between two lines of text are not counted.
    const QRgb background = img.pixel(0, 0);
    int rows = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixel(x, y) != background) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

} // namespace zyntest
