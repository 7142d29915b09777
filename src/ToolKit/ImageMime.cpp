/*
 * Compares the start of the data with fixed signatures and, when none fits, goes by the text after
 * the file name's last dot.
 */
#include "ToolKit/ImageMime.h"

using namespace Qt::StringLiterals;

namespace pellox {

std::optional<QString> imageMime(const QByteArray &data, const QString &name)
{
    // Twelve bytes reach the end of the longest check: "RIFF", a four-byte size, then "WEBP" at
    // offset 8.
    const QByteArray head = data.left(12);
    if (head.size() >= 3) {
        if (head.startsWith("\xFF\xD8\xFF"))
            return u"image/jpeg"_s;
        if (head.size() >= 8 && head.startsWith("\x89PNG"))
            return u"image/png"_s;
        if (head.startsWith("GIF"))
            return u"image/gif"_s;
        if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
            return u"image/webp"_s;
    }
    // Only the last path part counts, so a dot in a folder name is ignored: "a.png/notes" leaves
    // "notes", which has no dot and gives none.
    const QString component = name.section(u'/', -1);
    const qsizetype dot = component.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QString extension = component.mid(dot + 1).toLower();
    if (extension == u"jpg"_s || extension == u"jpeg"_s)
        return u"image/jpeg"_s;
    if (extension == u"png"_s)
        return u"image/png"_s;
    if (extension == u"gif"_s)
        return u"image/gif"_s;
    if (extension == u"webp"_s)
        return u"image/webp"_s;
    return std::nullopt;
}

} // namespace pellox
