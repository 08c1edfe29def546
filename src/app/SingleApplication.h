#pragma once

#include <QApplication>
#include <QPointer>

namespace zyn {

class InstanceGuard;

// The application object of the tool: a QApplication that refuses to run twice for one
// identifier (InstanceGuard) and raises its window when a second start sends it a message.
// The guard's lock and socket are released by ProcessExit's release steps or the destructor.
class SingleApplication final : public QApplication
{
    Q_OBJECT
public:
    SingleApplication(const QString& identifier, int& argc, char** argv);
    ~SingleApplication() override;

    // See InstanceGuard::isRunning: elects this process as the running instance when it can.
    bool isRunning();
    bool sendMessage(const QString& message, int timeoutMs);
    // The window raised (never created) when a message arrives.
    void setActivationWindow(QWidget* window);
    QWidget* activationWindow() const { return m_window; }
    InstanceGuard& guard() { return *m_guard; }

signals:
    void messageReceived(const QString& message);

public slots:
    // Brings the activation window to the front with any modal box open over it (bringToFront).
    void activateWindow();

private:
    InstanceGuard* m_guard;
    QPointer<QWidget> m_window;
};

} // namespace zyn
