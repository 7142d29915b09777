#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace pellox {

// The rendered form a file has, by its extension.
enum class RenderKind { markdown, webPage, image, table };

// The kind of a path extension in any letter case; none for every other
// extension and for none at all.
std::optional<RenderKind> renderKind(const QString &extension);
// The kind of the file at `url`, by the extension of its name.
std::optional<RenderKind> renderKind(const QUrl &url);

// The rules of the rendered file views, kept apart from the web engine.
namespace RenderedFile {

// Decimal millions: what the markdown view reads of a file at most.
inline constexpr qint64 markdownCap = 2'000'000;

// The markdown text of a file for its rendered page: its first 2,000,000 bytes
// (cut back to the last whole character), or an italic line saying why not.
// Reads at most 2,000,001 bytes; blocking, for a worker thread.
QString markdownSource(const QString &path);

// Whether a page opened on a file in `folder` may read the file at `path`:
// only when the path, links resolved, lies in that folder or below it.
bool mayLoad(const QString &path, const QString &folder);

enum class LinkAction {
    allow,          // navigate in the view
    openExternally, // the user's browser; the page stays
    refuse,
};

// A navigation in a rendered view. What is not a clicked link is allowed; a
// clicked http or https link opens in the browser; a clicked file link
// navigates when the folder rule lets it, and an in-page anchor (the page's
// own address with another fragment) always; any other scheme is refused, so
// a workspace page cannot start a desktop URL handler.
LinkAction linkAction(const QUrl &target, bool clickedLink, const QUrl &page, const QString &folder);

} // namespace RenderedFile

} // namespace pellox
