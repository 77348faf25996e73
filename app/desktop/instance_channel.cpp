// SPDX-License-Identifier: AGPL-3.0-or-later
#include "desktop/instance_channel.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavero {

namespace {

const QByteArray kHeader = QByteArrayLiteral("KAVERO-OPEN/1\n");
const QByteArray kAnswer = QByteArrayLiteral("OK\n");
constexpr int kRetryMs = 100;

// A folder only its owner can enter, owned by this user.
bool IsPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// What is at the channel's path is a socket this user owns. Anyone may
// put a socket of that name into /tmp; the client must not hand file names
// to it.
bool IsOwnSocket(const QString& channel)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(channel).constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
           st.st_uid == ::getuid();
}

bool PeerIsThisUser(const QLocalSocket& socket)
{
#ifdef SO_PEERCRED
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
    return cred.uid == ::getuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

}  // namespace

QByteArray EncodeOpenRequest(const QStringList& files)
{
    QByteArray bytes = kHeader;
    for (const QString& file : files) {
        bytes += QFile::encodeName(file);
        bytes += '\0';
    }
    bytes += '\0';
    return bytes;
}

OpenRequest DecodeOpenRequest(const QByteArray& bytes)
{
    OpenRequest request;
    const auto invalid = [&] {
        request.m_state = OpenRequest::State::Invalid;
        request.m_listFiles.clear();
        return request;
    };
    if (bytes.size() > OpenRequestLimits::kMaxBytes) return invalid();
    const qsizetype headerPart = qMin(bytes.size(), kHeader.size());
    if (bytes.left(headerPart) != kHeader.left(headerPart)) return invalid();
    if (bytes.size() < kHeader.size()) return request;

    qsizetype at = kHeader.size();
    while (true) {
        const qsizetype end = bytes.indexOf('\0', at);
        if (end < 0) {  // the rest has not arrived yet
            request.m_listFiles.clear();
            return request;
        }
        if (end == at) break;         // the closing zero byte
        const QString file = QFile::decodeName(bytes.mid(at, end - at));
        // Relative names would be read against the running copy's folder.
        if (!file.startsWith(QLatin1Char('/'))) return invalid();
        if (request.m_listFiles.size() == OpenRequestLimits::kMaxFiles) return invalid();
        request.m_listFiles << file;
        at = end + 1;
    }
    // Nothing may follow the closing zero byte, and a request names a file.
    if (at + 1 != bytes.size() || request.m_listFiles.isEmpty()) return invalid();
    request.m_state = OpenRequest::State::Complete;
    return request;
}

QString InstanceChannelName()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (IsPrivateFolder(runtime)) return QFile::decodeName(runtime) + QStringLiteral("/kavero-pdf-recovery.socket");
    return QStringLiteral("/tmp/kavero-pdf-recovery-%1.socket").arg(::getuid());
}

bool SendFilesToRunningCopy(const QString& channel, const QStringList& files, int waitMs)
{
    if (files.isEmpty()) return false;
    QLocalSocket socket;
    QEventLoop loop;
    QByteArray answer;
    bool answered = false;
    const QDeadlineTimer connectDeadline(waitMs);

    QTimer retry;
    retry.setSingleShot(true);
    const auto tryConnect = [&] {
        if (!IsOwnSocket(channel)) {
            if (connectDeadline.hasExpired()) loop.quit();
            else retry.start(kRetryMs);
            return;
        }
        socket.connectToServer(channel);
    };
    QObject::connect(&retry, &QTimer::timeout, &loop, tryConnect);
    QObject::connect(&socket, &QLocalSocket::connected, &loop, [&] { socket.write(EncodeOpenRequest(files)); });
    const auto readAnswer = [&] {
        if (socket.isOpen()) answer += socket.readAll();
        answered = answer.startsWith(kAnswer);
        return answer.size() >= kAnswer.size();
    };
    QObject::connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        if (readAnswer()) loop.quit();
    });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, [&](QLocalSocket::LocalSocketError error) {
        const bool notThereYet = error == QLocalSocket::ServerNotFoundError ||
                                 error == QLocalSocket::ConnectionRefusedError;
        if (notThereYet && socket.state() == QLocalSocket::UnconnectedState && !connectDeadline.hasExpired()) {
            retry.start(kRetryMs);
            return;
        }
        readAnswer();  // the server may close right after answering
        loop.quit();
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, [&] {
        readAnswer();
        loop.quit();
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(waitMs + OpenRequestLimits::kClientTimeoutMs);

    QTimer::singleShot(0, &loop, tryConnect);
    loop.exec();
    // The answer is in: the handlers above must not run again as the socket
    // closes (a read then warns that the device is not open).
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.abort();
    return answered;
}

CInstanceServer::CInstanceServer(const QString& channel, bool replaceStale,
                                 std::function<void(const QStringList&)> onFiles, QObject* parent)
    : QObject(parent), m_pServer(new QLocalServer(this)), m_fnOnFiles(std::move(onFiles))
{
    // No socket options: with them Qt binds elsewhere and renames the
    // socket into place, which would silently take the name from a copy
    // that runs. Other users cannot connect anyway (the runtime folder is
    // private, and in /tmp the socket is not writable for them), and the
    // server checks every peer.
    connect(m_pServer, &QLocalServer::newConnection, this, &CInstanceServer::OnNewConnection);
    if (!m_pServer->listen(channel) && replaceStale && m_pServer->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(channel);
        m_pServer->listen(channel);
    }
}

CInstanceServer::~CInstanceServer()
{
    m_pServer->close();  // removes the socket file
}

bool CInstanceServer::IsListening() const
{
    return m_pServer->isListening();
}

QString CInstanceServer::ErrorString() const
{
    return m_pServer->errorString();
}

void CInstanceServer::OnNewConnection()
{
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
        deadline->start(OpenRequestLimits::kClientTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        if (socket->bytesAvailable() > 0) OnReadyRead(socket);
    }
}

void CInstanceServer::OnReadyRead(QLocalSocket* socket)
{
    // Data announced for a connection that was cut meanwhile (a deadline,
    // an answer already sent): nothing left to read.
    if (!socket->isOpen()) return;
    QByteArray buffer = socket->property("kaveroRequest").toByteArray();
    // Never more than one byte past the limit, so a flood is cut off early.
    buffer += socket->read(OpenRequestLimits::kMaxBytes + 1 - buffer.size());
    const OpenRequest request = DecodeOpenRequest(buffer);
    switch (request.m_state) {
    case OpenRequest::State::Incomplete:
        socket->setProperty("kaveroRequest", buffer);
        return;
    case OpenRequest::State::Invalid:
        socket->abort();
        return;
    case OpenRequest::State::Complete:
        break;
    }
    socket->setProperty("kaveroRequest", QVariant());
    socket->write(kAnswer);
    socket->flush();
    socket->disconnectFromServer();
    // After the answer has gone out: the wizard may show a message box.
    const QStringList files = request.m_listFiles;
    QTimer::singleShot(0, this, [this, files] {
        if (m_fnOnFiles) m_fnOnFiles(files);
    });
}

}  // namespace kavero
