#pragma once

#include <QObject>

class QSocketNotifier;

namespace pellox {

// SIGTERM, SIGINT and SIGHUP quit the application as its Quit command does:
// the event loop ends, so what runs at quit runs and the children see their
// input close. The handler only writes to a pipe; the event loop reads it.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers for the running QCoreApplication; once per process.
    static void install();

Q_SIGNALS:
    // A signal arrived; emitted on the event loop, just before the quit.
    void received(int signalNumber);

public:
    // The installed instance, or none before install().
    static QuitSignals *instance();

    ~QuitSignals() override;

private:
    explicit QuitSignals(int readEnd, QObject *parent);
    void readPipe();

    int m_readEnd;
    QSocketNotifier *m_notifier;
};

} // namespace pellox
