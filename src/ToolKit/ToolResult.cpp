/*
 * Compares tool results and turns outputs into data bundles or short notes. Equality treats
 * canonically equivalent Unicode as the same in the model-facing text and the log detail, while
 * flags, outputs and previews use their own ==.
 */
#include "ToolKit/ToolResult.h"

#include "NotebookKit/MimeBundle.h"
#include "Support/RecordFields.h"
#include "Support/Text.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// The map with keys and values in NFC, so that canonically equivalent keys meet.
QMap<QString, QString> normalized(const QMap<QString, QString> &map)
{
    // If two keys normalize to the same string, the later one in map order wins.
    QMap<QString, QString> result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(Text::nfc(it.key()), Text::nfc(it.value()));
    return result;
}

bool sameDetail(const std::optional<QMap<QString, QString>> &a, const std::optional<QMap<QString, QString>> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both are set or both unset by now, so testing a alone guards both dereferences. An unset map
    // differs from an empty one.
    return !a || normalized(*a) == normalized(*b);
}

} // namespace

bool operator==(const ToolResult &a, const ToolResult &b)
{
    return Text::canonicallyEqual(a.modelFacingText, b.modelFacingText) && a.outputs == b.outputs
        && a.isError == b.isError && a.isRecoverableError == b.isRecoverableError && a.preview == b.preview
        && a.previews == b.previews && RecordFields::sameTexts(a.images, b.images) && sameDetail(a.logDetail, b.logDetail);
}

Output dataOutput(const QString &mime, QString value)
{
    MimeBundle bundle;
    bundle.setRepresentation(mime, JSONValue::string(std::move(value)));
    return Output(std::move(bundle));
}

QStringList renderedNotes(const Output &output)
{
    QStringList notes;
    if (const MimeBundle *bundle = output.asData()) {
        // An image/png entry yields "[rendered image/png]"; output without a bundle yields an
        // empty list.
        for (auto it = bundle->representations.cbegin(); it != bundle->representations.cend(); ++it)
            notes.append(u"[rendered "_s + it.key() + u"]"_s);
    }
    return notes;
}

} // namespace pellox
