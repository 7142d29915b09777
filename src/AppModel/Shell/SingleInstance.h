#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <future>
#include <memory>

class QLocalServer;
class QLockFile;

namespace pellox {

// One running application per data folder. The first start holds a lock file
// in the folder and listens on a local socket only its user can reach, in
// $XDG_RUNTIME_DIR and named from the folder; a later start on the same folder
// asks it to bring its main window to the front and steps aside. A lock left
// by a holder that died is taken over; another data folder is another lock and
// another socket.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        primary,     // this process runs: it holds the lock and answers later starts
        handedOver,  // another process runs on the folder and was asked to raise its window
        unreachable, // another process holds the lock but did not answer in time
    };

    explicit SingleInstance(QString dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Makes the first attempt at the lock on a thread of its own, so that
    // writing and syncing the lock file overlaps the rest of the start (the
    // window system's set-up); claim() then begins from its answer. Needs no
    // application object: the lock records the application's name, so that
    // is set first.
    void beginClaim();

    // Runs before any window exists, so it may wait on the socket: until the
    // holder answers, the lock comes free or `patience` runs out.
    Claim claim(std::chrono::milliseconds patience = std::chrono::seconds(10));

    // After an unreachable claim: whether a live holder of the lock did not
    // answer (hung, or listening under another XDG_RUNTIME_DIR), rather than
    // the lock or the socket failing here.
    bool holderDidNotAnswer() const { return m_holderDidNotAnswer; }

    // "<data folder>/instance.lock"
    static QString lockFilePath(const QString &dataFolder);
    // "$XDG_RUNTIME_DIR/pellox-<16 hex digits of the folder's SHA-256>"
    static QString socketPath(const QString &dataFolder);

Q_SIGNALS:
    // A later start asked this (primary) process to show its main window.
    void raiseRequested();

private:
    // What the first attempt found: the lock, and the socket it then made
    // ready (-1 when it made none).
    struct Attempt {
        bool locked = false;
        int listening = -1;
    };

    void makeLock();
    // On `prepared` when the first attempt made the socket ready.
    bool listen(int prepared = -1);
    bool askHolderToRaise(std::chrono::milliseconds timeout) const;
    void answer();

    QString m_dataFolder;
    std::unique_ptr<QLockFile> m_lock;
    std::future<Attempt> m_firstAttempt; // beginClaim()'s, until claim() takes its answer
    QLocalServer *m_server = nullptr;
    QString m_listeningOn; // the socket's path while this process answers on it
    bool m_holderDidNotAnswer = false;
};

} // namespace pellox
