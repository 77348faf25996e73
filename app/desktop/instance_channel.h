// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// How a second start of the wizard hands its files to the copy that runs:
// over a local socket that only the same user can reach. The socket lives
// in the user's private runtime folder ($XDG_RUNTIME_DIR), or else in /tmp
// under a name with the user's id; there the client connects only to a
// socket its own user owns, and the server talks only to peers of its own
// user. A server never takes the name from one that listens; only the
// holder of the instance lock removes a socket a dead copy left behind.
//
// Protocol, version 1: the client sends "KAVERO-OPEN/1\n", then each
// absolute path as bytes in the file system's encoding followed by a zero
// byte, then one more zero byte. The server answers "OK\n" once it has the
// whole request and hands the files to the wizard after that, so a message
// box the wizard shows never delays the answer. Anything else (another
// header, a relative path, too many files or bytes, a peer that takes too
// long) ends the connection without an answer and takes nothing.

#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace kavero {

// Bounds for what the server accepts from a client.
struct OpenRequestLimits {
    // Far above what a file manager passes for one "Open With".
    static constexpr int kMaxFiles = 10000;
    // Room for kMaxFiles long paths.
    static constexpr int kMaxBytes = 8 * 1024 * 1024;
    // A client has this long to send its whole request.
    static constexpr int kClientTimeoutMs = 10000;
};

// How long a second start keeps trying to reach the first: covers a first
// copy that holds the instance lock but is not listening yet.
inline constexpr int kHandOverWaitMs = 3000;

QByteArray EncodeOpenRequest(const QStringList& files);

struct OpenRequest {
    enum class State { Incomplete, Complete, Invalid };
    State m_state = State::Incomplete;
    QStringList m_listFiles;  // when Complete
};
OpenRequest DecodeOpenRequest(const QByteArray& bytes);

// The socket name for this user (a full path).
QString InstanceChannelName();

// Sends files to the copy listening on channel and waits (running an event
// loop) for its answer, at most waitMs for the connection and then
// OpenRequestLimits::kClientTimeoutMs for the answer. True when the running
// copy has the files.
bool SendFilesToRunningCopy(const QString& channel, const QStringList& files, int waitMs = kHandOverWaitMs);

class CInstanceServer : public QObject {
    Q_OBJECT
public:
    // replaceStale: this process holds the instance lock, so a socket left
    // at the name is a dead copy's and may be removed first. onFiles runs
    // on this thread, after the client has its answer.
    CInstanceServer(const QString& channel, bool replaceStale, std::function<void(const QStringList&)> onFiles,
                    QObject* parent = nullptr);
    ~CInstanceServer() override;

    bool IsListening() const;
    QString ErrorString() const;

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);

    QLocalServer* m_pServer;
    std::function<void(const QStringList&)> m_fnOnFiles;
};

}  // namespace kavero
