/*
 * Lets one process per identifier hold a lock file and receive text messages from others over a
 * local socket. isRunning() tries the lock and, on success, starts listening; sendMessage()
 * connects to the holder's socket, writes and disconnects. The disconnect marks the end of a
 * message, so the receiver collects bytes until then and emits them as one text.
 */
#include "app/InstanceGuard.h"

#include "common/App.h"
#include "common/Log.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

namespace zyn {

namespace {

constexpr int kGuardRetryPauseMs = 100;

// Swaps a ".lock" ending for the suffix, so "a.lock" gives "a.socket"; a path without that ending
// just gets the suffix added.
QString withSuffix(const QString& lockPath, const QString& suffix)
{
    QString path = lockPath;
    if (path.endsWith(QLatin1String(".lock")))
        path.chop(5);
    return path + suffix;
}

} // namespace

InstanceGuard::InstanceGuard(const QString& identifier, QObject* parent)
    : QObject(parent)
    , m_lockPath(lockPathFor(identifier))
    , m_socketPath(socketPathFor(identifier))
{}

InstanceGuard::~InstanceGuard()
{
    release();
}

QString InstanceGuard::lockPathFor(const QString& identifier)
{
    return QString::fromStdString(App::lockFilePath(identifier.toStdString()));
}

QString InstanceGuard::socketPathFor(const QString& identifier)
{
    return withSuffix(lockPathFor(identifier), QStringLiteral(".socket"));
}

bool InstanceGuard::isRunning()
{
    if (m_holder)
        return false;
    auto lock = std::make_unique<QLockFile>(m_lockPath);
    lock->setStaleLockTime(0); // a long-running holder is never taken for a dead one
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return true;
        // The lock failed for another reason than being held, so the program may start. m_holder
        // stays false, and release() then leaves the socket file alone.
        ZYN_LOGW("instance lock %s cannot be made (%d): running unguarded", qPrintable(m_lockPath),
                 static_cast<int>(lock->error()));
        return false;
    }
    m_lock = std::move(lock);
    m_holder = true;
    listen();
    return false;
}

void InstanceGuard::listen()
{
    // Only the lock's holder gets here: a socket file left now belongs to a dead holder.
    QLocalServer::removeServer(m_socketPath);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Without a socket the lock is still held; only messages cannot be received.
    if (!server->listen(m_socketPath)) {
        ZYN_LOGW("instance socket %s: %s", qPrintable(m_socketPath), qPrintable(server->errorString()));
        delete server;
        return;
    }
    connect(server, &QLocalServer::newConnection, this, &InstanceGuard::acceptConnections);
    m_server = server;
}

void InstanceGuard::acceptConnections()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] { readFrom(socket, buffer); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            // Bytes that arrived together with the disconnect may still be unread, so they are
            // fetched before the message is emitted.
            readFrom(socket, buffer);
            if (buffer->size() <= kMaxMessageBytes)
                emit messageReceived(QString::fromUtf8(*buffer));
            socket->deleteLater();
        });
        // The socket is the timer's context, so the timer does nothing once the socket is deleted.
        QTimer::singleShot(kReadLimitMs, socket, [socket] { socket->abort(); });
    }
}

void InstanceGuard::readFrom(QLocalSocket* socket, const std::shared_ptr<QByteArray>& buffer)
{
    if (buffer->size() > kMaxMessageBytes)
        return;
    // Reading at most one byte past the limit is enough to recognise a message as too long. The
    // buffer then stays over the limit, which stops further reads and keeps the disconnect handler
    // from emitting it.
    buffer->append(socket->read(kMaxMessageBytes + 1 - buffer->size()));
    if (buffer->size() > kMaxMessageBytes) {
        ZYN_LOGW("instance message over %d bytes dropped", kMaxMessageBytes);
        socket->abort();
    }
}

bool InstanceGuard::sendMessage(const QString& message, int timeoutMs)
{
    const QByteArray bytes = message.toUtf8().left(kMaxMessageBytes);
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        const int left = static_cast<int>(deadline.remainingTime());
        // The wait is at least 1 ms, and the deadline is checked only after a failed try, so a
        // timeout of 0 still makes one attempt.
        if (socket.waitForConnected(std::max(left, 1))) {
            socket.write(bytes);
            const bool written = bytes.isEmpty() || socket.waitForBytesWritten(std::max(left, 1));
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(std::max(static_cast<int>(deadline.remainingTime()), 1));
            return written;
        }
        if (deadline.hasExpired())
            return false;
        // The pause is cut to the time left: with 30 ms remaining it sleeps 30 ms, not 100.
        QThread::msleep(
            static_cast<unsigned long>(std::min<qint64>(kGuardRetryPauseMs, deadline.remainingTime())));
    }
}

void InstanceGuard::release()
{
    if (m_server) {
        m_server->close();
        delete m_server;
    }
    // The socket file goes before the lock is released; afterwards a new holder could already be
    // listening there, and its file would be removed. A process that never held the lock must not
    // touch it at all.
    if (m_holder)
        QLocalServer::removeServer(m_socketPath);
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
    m_holder = false;
}

} // namespace zyn
