/*
 * Maps a URL or name to one of a fixed set of script files and returns its bytes, filling a cache
 * on the first successful read.
 */
#include "AppModel/Shell/AssetLookup.h"

#include <QFile>

namespace pellox {

QString AssetLookup::bundledFolder()
{
    return QStringLiteral(":/pellox/assets");
}

AssetLookup::AssetLookup(QString folder) : m_folder(std::move(folder)) {}

const QSet<QString> &AssetLookup::allowed()
{
    static const QSet<QString> names{QStringLiteral("plotly.min.js"), QStringLiteral("marked.min.js")};
    return names;
}

QString AssetLookup::fileName(const QUrl &url)
{
    QString path = url.path(QUrl::FullyDecoded);
    // A trailing slash ends no component of its own: "/a/b.js/" names "b.js".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    // Without a slash, lastIndexOf gives -1 and the whole path is the name; a bare "/" gives an
    // empty name, which allowed() does not contain.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

std::optional<QByteArray> AssetLookup::assetData(const QString &name)
{
    if (const auto cached = m_cache.constFind(name); cached != m_cache.constEnd())
        return *cached;
    if (!allowed().contains(name))
        return std::nullopt;
    QFile file(m_folder + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // Checked before caching, so bytes from a failed read are never kept.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    m_cache.insert(name, bytes);
    return bytes;
}

} // namespace pellox
