#include "AppModel/Commands/SessionTrace.h"

#include "AgentCore/SessionLogging.h"
#include "AppModel/Workspace/SettingsStore.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <deque>
#include <limits>

namespace pellox::SessionTrace {

using namespace Qt::StringLiterals;

namespace {

struct Ring {
    QMutex mutex;
    std::deque<Entry> entries;

    void record(Entry entry)
    {
        const QMutexLocker lock(&mutex);
        entries.push_back(std::move(entry));
        while (entries.size() > std::size_t(capacity))
            entries.pop_front();
    }
};

Ring &ring()
{
    static Ring instance;
    return instance;
}

// The setting as last written: lines come from any thread, and reading the
// settings file for each would cost far more than the line itself.
class StoredSwitch {
public:
    StoredSwitch()
    {
        SettingsStore &settings = SettingsStore::standard();
        const QString key = QString::fromLatin1(traceKey);
        m_on.store(settings.boolValue(key).value_or(false));
        // Direct: the write's own thread updates the copy before anyone reads it again.
        const auto follow = [this, &settings, key](const QString &changed) {
            if (changed == key)
                m_on.store(settings.boolValue(key).value_or(false));
        };
        QObject::connect(&settings, &SettingsStore::keyChanged, &settings, follow, Qt::DirectConnection);
    }

    bool isOn() const { return m_on.load(); }

private:
    std::atomic<bool> m_on{false};
};

const StoredSwitch &storedSwitch()
{
    static const StoredSwitch instance;
    return instance;
}

} // namespace

std::optional<bool> overrideFrom(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QString text = value->toLower();
    return text == u"1"_s || text == u"true"_s || text == u"yes"_s;
}

std::optional<bool> environmentOverride()
{
    static const std::optional<bool> value = overrideFrom(
        qEnvironmentVariableIsSet(overrideVariable) ? std::optional(qEnvironmentVariable(overrideVariable))
                                                    : std::nullopt);
    return value;
}

bool isEnabled()
{
    if (const std::optional<bool> forced = environmentOverride())
        return *forced;
    return storedSwitch().isOn();
}

void event(const QString &tag, const QString &text, const std::optional<QUuid> &session)
{
    QString line;
    if (session)
        line = u'[' + session->toString(QUuid::WithoutBraces).toUpper().left(8) + u"] "_s;
    line += tag + u": "_s + text;
    ring().record(Entry{QDateTime::currentDateTimeUtc(), line});
    // Outside the ring's lock: the log may be slow.
    if (isEnabled())
        qCInfo(lcSession).noquote() << line;
}

QString size(const QSizeF &s)
{
    // Sides beyond what an integer holds (or not numbers) are clamped: a
    // trace line never fails.
    const auto side = [](double value) -> qint64 {
        if (!(value == value))
            return 0;
        if (value >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (value <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return qint64(value);
    };
    return QString::number(side(s.width())) + u"×"_s + QString::number(side(s.height()));
}

QList<Entry> snapshot()
{
    Ring &r = ring();
    const QMutexLocker lock(&r.mutex);
    return QList<Entry>(r.entries.begin(), r.entries.end());
}

} // namespace pellox::SessionTrace
