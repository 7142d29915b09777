#include "AppModel/Commands/AgentSeedState.h"

#include "AppModel/Settings/SeedLogging.h"
#include "Support/Error.h"
#include "Support/JsonFile.h"
#include "Support/Paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace pellox {

Q_LOGGING_CATEGORY(lcSeed, "pellox.seed")

} // namespace pellox

namespace pellox::AgentSeedState {

using namespace Qt::StringLiterals;

namespace {

// A string as JSON text, quotes and escapes included.
QByteArray quoted(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QString url()
{
    return Paths::userDataDir() + u"/agent-seed-state.json"_s;
}

SeedRecord::Read read()
{
    return SeedRecord::read(url());
}

void save(const QHash<QString, QString> &baselines)
{
    // What cannot be read may still hold what a repair would give back.
    if (const auto unreadable = read().unreadable) {
        qCWarning(lcSeed) << "the starter agents' record was not written: it cannot be read and is left as it is:"
                          << *unreadable;
        return;
    }
    // Written by hand so that the members stay in the map's own order: the
    // record is compact and unsorted, unlike the pretty, sorted stores.
    QByteArray bytes = "{";
    bool first = true;
    for (auto it = baselines.cbegin(); it != baselines.cend(); ++it) {
        if (!first)
            bytes += ',';
        first = false;
        bytes += quoted(it.key()) + ':' + quoted(it.value());
    }
    bytes += '}';
    try {
        JsonFile::writeBytes(url(), bytes);
    } catch (const Error &error) {
        // The next start works from the record already there.
        qCWarning(lcSeed) << "the starter agents' record was not written:" << error.description();
    }
}

} // namespace pellox::AgentSeedState
