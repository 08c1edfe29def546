#pragma once

#include <QtGlobal>

#include <functional>

class MainWindow;
class QMessageLogContext;
class QString;

namespace zyn {

// What a test may add to a run of appMain (the program passes none).
struct AppHooks
{
    // Called once the window is built and shown, before the event loop runs.
    std::function<void(MainWindow&)> windowShown;
};

// The program: settings, logging, crash reports, the single-instance guard, translations, skin,
// font and style, then the main window and the event loop.
//
// Result: -1 when another instance with the same [CONFIG] AppId runs (it gets an empty message
// and raises its window; the process exit status is 255). Otherwise the process ends inside
// appMain and the call does not return: with [CONFIG] SafeExit false the window's shutdown ends
// it with 0; with SafeExit true the event loop's result is logged ("app exit %d") and the
// process ends with it the same way (ProcessExit), never through the static destructors.
int appMain(int argc, char** argv, const AppHooks& hooks = {});

// The logger level of a toolkit message type: debug 0, info 1, warning 2, critical and fatal 3.
int qtMessageLevel(QtMsgType type);

} // namespace zyn

// The toolkit's message handler: one record under the name "QtLogOutput" with the message as
// its text, when the logger admits the level. Any thread.
void QtLogOutput(QtMsgType type, const QMessageLogContext& context, const QString& message);
