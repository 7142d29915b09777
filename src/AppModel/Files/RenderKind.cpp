/*
 * Maps file extensions to the way a file is rendered and supplies the text for the markdown view.
 * The URL overload reduces its argument to a suffix and defers to the extension lookup.
 * markdownSource() returns displayable text even on failure, so its caller has no separate error
 * path.
 */
#include "AppModel/Files/RenderKind.h"

#include "AppModel/Files/FileContentReader.h"

#include <QFileInfo>
#include <QHash>

using namespace Qt::StringLiterals;

namespace pellox {

std::optional<RenderKind> renderKind(const QString &extension)
{
    // Built once, on the first call, and only read afterwards. The keys are lower case, which the
    // lookup relies on.
    static const QHash<QString, RenderKind> kinds = [] {
        QHash<QString, RenderKind> made;
        for (const QString &ext : {u"md"_s, u"markdown"_s, u"mdown"_s, u"mkd"_s, u"mkdn"_s})
            made.insert(ext, RenderKind::markdown);
        for (const QString &ext : {u"html"_s, u"htm"_s, u"xhtml"_s, u"svg"_s, u"pdf"_s})
            made.insert(ext, RenderKind::webPage);
        for (const QString &ext : {u"png"_s, u"jpg"_s, u"jpeg"_s, u"gif"_s, u"bmp"_s, u"tiff"_s, u"tif"_s, u"webp"_s,
                                   u"heic"_s, u"heif"_s, u"ico"_s})
            made.insert(ext, RenderKind::image);
        for (const QString &ext : {u"csv"_s, u"tsv"_s})
            made.insert(ext, RenderKind::table);
        return made;
    }();
    const auto found = kinds.constFind(extension.toLower());
    if (found == kinds.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<RenderKind> renderKind(const QUrl &url)
{
    // Only the last suffix of the URL's path counts, without query or fragment: "notes.MD" is
    // markdown, "a.md.gz" has none.
    return renderKind(QFileInfo(url.path()).suffix());
}

namespace RenderedFile {

QString markdownSource(const QString &path)
{
    const auto head = FileContentReader::readHead(path, markdownCap);
    if (!head)
        return u"_Couldn't read file._"_s;
    // The second argument says that the bytes stop short of the file's end, where a character may
    // be split. A file of exactly 2,000,000 bytes counts as complete.
    const auto text = FileContentReader::decodeUtf8(head->bytes, head->size > markdownCap);
    if (!text)
        return u"_Binary or non-UTF8 file._"_s;
    return *text;
}

} // namespace RenderedFile

} // namespace pellox
