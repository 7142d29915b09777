#include "ComputerKit/ShortcutRiskHeuristic.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace pellox::ShortcutRiskHeuristic {

const QSet<QString> &sensitiveWords()
{
    static const QSet<QString> words{
        u"car"_s,       u"trunk"_s,    u"door"_s,     u"garage"_s,    u"gate"_s,    u"lock"_s,     u"unlock"_s,
        u"alarm"_s,     u"disarm"_s,   u"security"_s, u"camera"_s,    u"thermostat"_s, u"lights"_s, u"blinds"_s,
        u"sprinkler"_s, u"siren"_s,    u"tesla"_s,    u"pay"_s,       u"payment"_s, u"transfer"_s, u"venmo"_s,
        u"paypal"_s,    u"cashapp"_s,  u"zelle"_s,    u"buy"_s,       u"purchase"_s, u"order"_s,   u"checkout"_s,
        u"invoice"_s,   u"wire"_s,     u"send"_s,     u"text"_s,      u"email"_s,   u"message"_s,  u"call"_s,
        u"post"_s,      u"tweet"_s,    u"whatsapp"_s, u"share"_s,     u"broadcast"_s, u"record"_s, u"location"_s,
        u"delete"_s,    u"erase"_s,    u"wipe"_s,     u"format"_s,    u"reset"_s,   u"shutdown"_s, u"restart"_s,
        u"reboot"_s,
    };
    return words;
}

std::optional<ShortcutRisk> classify(const QString &name)
{
    const QString lowered = name.toLower();
    QString word;
    const auto isSensitive = [&word] { return !word.isEmpty() && sensitiveWords().contains(word); };
    // Words are runs of letters and numbers; everything else separates them.
    // Walk code points, so that letters outside the basic plane stay inside words.
    for (const char32_t codePoint : lowered.toUcs4()) {
        if (QChar::isLetterOrNumber(codePoint)) {
            word += QString::fromUcs4(&codePoint, 1);
            continue;
        }
        if (isSensitive())
            return ShortcutRisk::sensitive;
        word.clear();
    }
    if (isSensitive())
        return ShortcutRisk::sensitive;
    return std::nullopt;
}

} // namespace pellox::ShortcutRiskHeuristic
