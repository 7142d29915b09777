#include "ModelKit/TextSanitizer.h"

#include <QRegularExpression>

namespace pellox::TextSanitizer {

namespace {

// thread_local: matching a shared expression from several threads is not
// something Qt promises to be safe.
const QRegularExpression &inlineImageData()
{
    thread_local const QRegularExpression expression(QStringLiteral("data:image/[A-Za-z0-9.+-]+;base64,"));
    return expression;
}

// A markdown image whose target begins with "data:image"; the closing
// parenthesis is optional so that a link cut off at the end is caught too.
const QRegularExpression &markdownDataImage()
{
    thread_local const QRegularExpression expression(QStringLiteral(R"(!\[([^\]]*)\]\(\s*data:image[^)]*\)?)"),
                                                     QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

const QRegularExpression &bareDataImage()
{
    thread_local const QRegularExpression expression(QStringLiteral("data:image/[A-Za-z0-9.+-]+;base64,[A-Za-z0-9+/=]*"));
    return expression;
}

} // namespace

bool containsInlineImageData(const QString &text)
{
    return text.contains(inlineImageData());
}

QString stripInlineImages(const QString &text)
{
    if (!text.contains(QLatin1String("data:image")))
        return text;
    QString result = text;
    result.replace(markdownDataImage(), QStringLiteral("\U0001F5BC\uFE0F \\1"));
    result.replace(bareDataImage(), QStringLiteral("(image omitted)"));
    return result;
}

} // namespace pellox::TextSanitizer
