#include "ToolKit/ChangePreview.h"

#include "Support/Text.h"

#include <utility>

namespace pellox {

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

QString ChangePreview::toString(Kind kind)
{
    switch (kind) {
    case Kind::create:
        return QStringLiteral("create");
    case Kind::modify:
        return QStringLiteral("modify");
    }
    return {};
}

std::optional<ChangePreview::Kind> ChangePreview::parseKind(const QString &text)
{
    if (text == QLatin1String("create"))
        return Kind::create;
    if (text == QLatin1String("modify"))
        return Kind::modify;
    return std::nullopt;
}

} // namespace pellox
