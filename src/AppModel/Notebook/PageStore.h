#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <optional>

namespace pellox {

// The generated pages that views show, kept in memory and served by the page
// scheme at "pellox-page://outputs/<SHA-256 of the text>": equal text, equal
// address. Each view that shows a page holds it once; the page goes when the
// last one lets go.
class PageStore
{
public:
    // `host` names the views' family: "outputs" for rich outputs, "files"
    // for rendered workspace files.
    static QUrl address(const QString &html, const QString &host = QStringLiteral("outputs"));

    // Holds the page once more and gives its address.
    QUrl hold(const QString &html, const QString &host = QStringLiteral("outputs"));

    // Lets go of one hold of the page at `url`; the last one drops it.
    void release(const QUrl &url);

    // The page's UTF-8 text while any view holds it, else none.
    std::optional<QByteArray> page(const QUrl &url) const;

    qsizetype size() const { return m_pages.size(); }

private:
    struct Entry {
        QByteArray text;
        int holders = 0;
    };
    static QString key(const QUrl &url);

    QHash<QString, Entry> m_pages;
};

} // namespace pellox
