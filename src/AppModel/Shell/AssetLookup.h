#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

namespace pellox {

// The scripts the application's web pages load ("plotly.min.js",
// "marked.min.js"), read from one folder (the bundled resources, or a test's
// temporary folder). Each file is read once and then served from memory for
// the life of the lookup; a file that cannot be read is tried again next time.
class AssetLookup
{
public:
    // The folder of the bundled scripts among the application's resources.
    static QString bundledFolder();

    explicit AssetLookup(QString folder = bundledFolder());

    // The file names that may be served.
    static const QSet<QString> &allowed();

    // The file a URL names: its last path component, whatever the host,
    // earlier components, query and fragment.
    static QString fileName(const QUrl &url);

    // The bytes of an allowed file, or none.
    std::optional<QByteArray> assetData(const QString &name);
    std::optional<QByteArray> assetData(const QUrl &url) { return assetData(fileName(url)); }

private:
    QString m_folder;
    QHash<QString, QByteArray> m_cache;
};

} // namespace pellox
