/*
 * Times board operations and appends one line for each logged operation to a log file. The caller
 * passes the two earlier clock readings; log() takes the third, builds the whole text on the
 * calling thread and hands only the finished string to a pool thread, which makes the folder and
 * writes. Durations come from the steady clock, so a change of the system time does not distort
 * them, while the stamp at the front is wall-clock UTC.
 */
#include "AppModel/Boards/BoardOpTiming.h"

#include "Support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

namespace pellox::BoardOpTiming {

using namespace Qt::StringLiterals;

namespace {

// The cast cuts towards zero: 1.9 ms becomes 1, and anything under a millisecond becomes 0.
qint64 wholeMilliseconds(Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

void append(const QString &text)
{
    const QString path = logFile();
    Paths::makeFolders(QFileInfo(path).absolutePath());
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return;
    QFile file(path);
    // Append mode puts the line after what the file already holds. The permissions apply when this
    // call creates the file, which then is readable and writable by its owner alone.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    file.write(bytes);
}

} // namespace

QString name(const BoardOp &op)
{
    struct Names {
        QString operator()(const BoardOp::List &) const { return u"board_list"_s; }
        QString operator()(const BoardOp::Get &) const { return u"board_get"_s; }
        QString operator()(const BoardOp::CardGet &) const { return u"card_get"_s; }
        QString operator()(const BoardOp::BoardCreate &) const { return u"board_create"_s; }
        QString operator()(const BoardOp::CardCreate &) const { return u"card_create"_s; }
        QString operator()(const BoardOp::CardComment &) const { return u"card_comment"_s; }
        QString operator()(const BoardOp::CardUpdate &) const { return u"card_update"_s; }
        QString operator()(const BoardOp::CardMove &) const { return u"card_move"_s; }
        QString operator()(const BoardOp::CardReorder &) const { return u"card_reorder"_s; }
        QString operator()(const BoardOp::CardDelete &) const { return u"card_delete"_s; }
    };
    // The visitor has no catch-all, so a new kind of request without a name here fails to compile.
    return std::visit(Names{}, op.request);
}

QString line(const BoardOp &op, const QDateTime &at, Clock::duration wait, Clock::duration work)
{
    return at.toUTC().toString(Qt::ISODate) + u' ' + name(op) + u" wait="_s
        + QString::number(wholeMilliseconds(wait)) + u"ms work="_s + QString::number(wholeMilliseconds(work))
        + u"ms"_s;
}

QString logFile()
{
    return Paths::userDataDir() + u"/logs/board-ops.log"_s;
}

void log(const BoardOp &op, Clock::time_point requestedAt, Clock::time_point startedAt)
{
    const Clock::time_point now = Clock::now();
    const QDateTime at = QDateTime::currentDateTimeUtc();
    QString text = line(op, at, startedAt - requestedAt, now - startedAt) + u'\n';
    // Fire and forget: the line is diagnosis only and must never wait on disk here.
    (void)QtConcurrent::run([text = std::move(text)] { append(text); });
}

} // namespace pellox::BoardOpTiming
