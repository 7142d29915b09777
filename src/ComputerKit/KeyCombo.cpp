#include "ComputerKit/KeyCombo.h"

#include <X11/keysym.h>

using namespace Qt::StringLiterals;

namespace pellox {

const QString KeyCombo::help =
    u"modifiers: cmd/shift/option/ctrl; keys: a letter, digit, common punctuation, or "
    "return/tab/space/escape/delete/left/right/up/down/home/end/pageup/pagedown"_s;

const QHash<QString, quint32> &KeyCombo::modifierFlags()
{
    static const QHash<QString, quint32> table{
        {u"cmd"_s, control},    {u"command"_s, control}, {u"shift"_s, shift},  {u"option"_s, option},
        {u"opt"_s, option},     {u"alt"_s, option},      {u"ctrl"_s, control}, {u"control"_s, control},
    };
    return table;
}

const QHash<QString, quint32> &KeyCombo::specialKeyCodes()
{
    static const QHash<QString, quint32> table{
        {u"return"_s, XK_Return},   {u"enter"_s, XK_Return},     {u"tab"_s, XK_Tab},     {u"space"_s, XK_space},
        {u"escape"_s, XK_Escape},   {u"esc"_s, XK_Escape},       {u"delete"_s, XK_BackSpace},
        {u"backspace"_s, XK_BackSpace}, {u"left"_s, XK_Left},    {u"right"_s, XK_Right}, {u"down"_s, XK_Down},
        {u"up"_s, XK_Up},           {u"home"_s, XK_Home},        {u"end"_s, XK_End},     {u"pageup"_s, XK_Prior},
        {u"pagedown"_s, XK_Next},
    };
    return table;
}

const QHash<QString, quint32> &KeyCombo::characterKeyCodes()
{
    // Letters, digits and the unshifted punctuation of the US layout: their
    // keysyms are their Latin-1 codes.
    static const QHash<QString, quint32> table = [] {
        QHash<QString, quint32> keys;
        const QString characters = u"asdfhgzxcbvqwerty123465=97-80]ou[ip'lj;k\\,/nm.`"_s;
        for (const QChar c : characters)
            keys.insert(QString(c), c.unicode());
        return keys;
    }();
    return table;
}

std::optional<KeyCombo> KeyCombo::parse(const QString &text)
{
    QStringList pieces = text.toLower().split(u'+', Qt::SkipEmptyParts);
    for (QString &piece : pieces)
        piece = piece.trimmed();
    if (pieces.isEmpty())
        return std::nullopt;
    for (const QString &piece : pieces) {
        if (piece.isEmpty())
            return std::nullopt;
    }
    KeyCombo combo;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const auto flag = modifierFlags().constFind(pieces.at(i));
        if (flag == modifierFlags().cend())
            return std::nullopt;
        combo.flags |= *flag;
    }
    const QString &key = pieces.last();
    if (const auto special = specialKeyCodes().constFind(key); special != specialKeyCodes().cend()) {
        combo.keyCode = *special;
        return combo;
    }
    if (key.size() == 1) {
        if (const auto character = characterKeyCodes().constFind(key); character != characterKeyCodes().cend()) {
            combo.keyCode = *character;
            return combo;
        }
    }
    return std::nullopt;
}

} // namespace pellox
