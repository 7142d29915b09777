/*
 * Builds change previews and compares their texts by canonical equivalence rather than code unit
 * by code unit.
 */
#include "ToolKit/ChangePreview.h"

#include "Support/Text.h"

#include <utility>

namespace pellox {

// The parameters hide the members, so code added to the body would see moved-from strings.
ChangePreview::ChangePreview(QString path, Kind kind, QString before, QString after)
    : path(std::move(path))
    , kind(kind)
    , before(std::move(before))
    , after(std::move(after))
{
}

bool ChangePreview::isEmpty() const
{
    return Text::canonicallyEqual(before, after);
}

bool ChangePreview::operator==(const ChangePreview &other) const
{
    return kind == other.kind && Text::canonicallyEqual(path, other.path)
        && Text::canonicallyEqual(before, other.before) && Text::canonicallyEqual(after, other.after);
}

} // namespace pellox
