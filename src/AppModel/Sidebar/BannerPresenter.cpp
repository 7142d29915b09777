/*
 * Builds banner texts from plain values and keeps no state. A notice gives up its first web
 * address to a link, while the credit and folder texts set a number or a reason into a fixed
 * sentence.
 */
#include "AppModel/Sidebar/BannerPresenter.h"

#include <QRegularExpression>

namespace pellox::BannerPresenter {

using namespace Qt::StringLiterals;

NoticeParts parts(const QString &message)
{
    static const QRegularExpression address(uR"(https?://[^\s]+)"_s);
    const QRegularExpressionMatch match = address.match(message);
    if (!match.hasMatch())
        return {message, std::nullopt, {}};
    const QString written = match.captured();
    const QUrl url(written);
    if (!url.isValid() || url.host().isEmpty())
        return {message, std::nullopt, {}};
    QString text = message;
    text.remove(written);
    return {text, url, written};
}

QString lowCreditText(double balance)
{
    return u"Your account balance is down to $%1. API requests may soon fail with a 402 error."_s.arg(balance, 0, 'f',
                                                                                                        2);
}

QString folderProblemText(const QString &reason)
{
    QString sentence = reason;
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    return sentence + u". Nothing will be saved there until it is a folder you can write to."_s;
}

} // namespace pellox::BannerPresenter
