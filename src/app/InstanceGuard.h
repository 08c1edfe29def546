#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace zyn {

// One running instance per identifier and user.
//
// A lock file elects the running instance; only the lock's holder removes a socket left by a dead
// holder and listens on a local socket (readable and writable by the user only). Both live in
// the user's runtime folder and are named from the identifier by zyn::App::lockFilePath's rule
// ("<runtime>/<name>.lock" and "<runtime>/<name>.socket"). A later start connects to that socket
// and sends one short message; the holder reads at most kMaxMessageBytes and reports it.
//
// What a message may do is the receiver's business: the shell only raises its window.
//
// Never done: taking a lock whose holder is alive (the stale time is 0: age alone never makes a
// lock stale; a holder that died is detected by its process id); removing a socket while the lock
// is held by someone else.
//
// Threading: GUI thread (the object that listens needs the thread's event loop).
class InstanceGuard final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxMessageBytes = 1024;
    // A connection that sends nothing is dropped after this long.
    static constexpr int kReadLimitMs = 5000;

    explicit InstanceGuard(const QString& identifier, QObject* parent = nullptr);
    ~InstanceGuard() override;

    // True when another instance holds the lock. Otherwise takes it (once), replaces a stale
    // socket and listens; false. A lock that cannot be made (no runtime folder) is logged and
    // counts as "not running", as the guard must never keep the only instance from starting.
    bool isRunning();
    // Connects to the running instance, retrying until `timeoutMs` has passed, and sends the
    // message. True when it was written.
    bool sendMessage(const QString& message, int timeoutMs);
    // Stops listening, removes the socket and releases the lock, when held. Safe to repeat.
    void release();

    bool isHolder() const { return m_holder; }
    QString lockPath() const { return m_lockPath; }
    QString socketPath() const { return m_socketPath; }

    static QString lockPathFor(const QString& identifier);
    static QString socketPathFor(const QString& identifier);

signals:
    void messageReceived(const QString& message);

private slots:
    void acceptConnections();

private:
    void listen();
    void readFrom(QLocalSocket* socket, const std::shared_ptr<QByteArray>& buffer);

    QString m_lockPath;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QPointer<QLocalServer> m_server;
    bool m_holder = false;
};

} // namespace zyn
