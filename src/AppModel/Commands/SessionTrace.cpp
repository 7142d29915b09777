#include "AppModel/Commands/SessionTrace.h"

#include "AppModel/Workspace/SettingsStore.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <deque>

namespace pellox::SessionTrace {

using namespace Qt::StringLiterals;

namespace {

Q_LOGGING_CATEGORY(lcTrace, "pellox.session")

struct Ring {
    QMutex mutex;
    std::deque<Entry> entries;
};

Ring &ring()
{
    static Ring instance;
    return instance;
}

std::optional<bool> environmentOverride()
{
    static const std::optional<bool> value = []() -> std::optional<bool> {
        if (!qEnvironmentVariableIsSet("PELLOX_TRACE"))
            return std::nullopt;
        const QString text = qEnvironmentVariable("PELLOX_TRACE").toLower();
        return text == u"1"_s || text == u"true"_s || text == u"yes"_s;
    }();
    return value;
}

} // namespace

bool isEnabled()
{
    if (const auto forced = environmentOverride())
        return *forced;
    return SettingsStore::standard().boolValue(QString::fromLatin1(traceKey)).value_or(false);
}

void event(const QString &tag, const QString &text, const std::optional<QUuid> &session)
{
    QString line;
    if (session)
        line = u"["_s + session->toString(QUuid::WithoutBraces).toUpper().left(8) + u"] "_s;
    line += tag + u": "_s + text;
    {
        Ring &r = ring();
        const QMutexLocker lock(&r.mutex);
        r.entries.push_back(Entry{QDateTime::currentDateTimeUtc(), line});
        while (r.entries.size() > std::size_t(capacity))
            r.entries.pop_front();
    }
    if (isEnabled())
        qCInfo(lcTrace).noquote() << line;
}

QString size(const QSizeF &s)
{
    return QString::number(qint64(s.width())) + u"×"_s + QString::number(qint64(s.height()));
}

QList<Entry> snapshot()
{
    Ring &r = ring();
    const QMutexLocker lock(&r.mutex);
    return QList<Entry>(r.entries.begin(), r.entries.end());
}

} // namespace pellox::SessionTrace
