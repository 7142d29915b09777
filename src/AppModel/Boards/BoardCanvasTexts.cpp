/*
 * Turns board and card data into the strings, colours and symbols that the canvas and the sidebar
 * display. The namespace functions keep no state; CardChipTexts::make gathers one card's values
 * into a plain struct and borrows folderName for its folder. A chip is a snapshot: once the card
 * or its running state changes, it takes another call of make to show that.
 */
#include "AppModel/Boards/BoardCanvasTexts.h"

#include "AppModel/Boards/BoardColors.h"
#include "BoardKit/CardTimeFormatter.h"

#include <QLocale>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

namespace BoardCanvasTexts {

QColor boardColor(const PersistedBoard &board, const QColor &fallback)
{
    // Stored text that colorFromBoardHex rejects, such as one with five digits, ends in the
    // fallback too, so a bad value never gives an invalid colour.
    return colorFromBoardHex(board.resolvedColor()).value_or(fallback);
}

QString folderName(const QString &path)
{
    QString trimmed = path;
    // Stopping at one character keeps the root: "/" stays "/", while "/work/app//" shrinks to
    // "/work/app" and gives "app". The size test below serves the same case, as cutting after the
    // slash of "/" would leave nothing.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

QString linkedFoldersText(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names.append(folderName(path));
    return names.join(u" \u00B7 "_s);
}

QString linkedFoldersHelp(const QStringList &paths)
{
    return paths.join(u'\n');
}

QString skillsIndicatorHelp(const QStringList &skills)
{
    const qsizetype n = skills.size();
    return QString::number(n) + u" skill"_s + (n == 1 ? QString() : u"s"_s) + u" attached: "_s + skills.join(u", "_s)
           + u"\nCard sessions on this board prefer these \u2014 the agent loads each one only when the "_s
           + u"task calls for it."_s;
}

int searchCount(const PersistedBoard &board, const QString &query)
{
    return int(std::count_if(board.cards.cbegin(), board.cards.cend(),
                             [&](const Card &card) { return card.matches(query); }));
}

QString cardCountText(qsizetype cards)
{
    return cards == 1 ? u"1 card"_s : u"%1 cards"_s.arg(cards);
}

QString skillsRowHelp(qsizetype skills)
{
    return QString::number(skills) + u" skill"_s + (skills == 1 ? QString() : u"s"_s) + u" attached"_s;
}

} // namespace BoardCanvasTexts

CardChipTexts CardChipTexts::make(const Card &card, bool running, const QDateTime &now)
{
    CardChipTexts chip;
    chip.title = card.title;
    // Read once, since the symbol, its colour, the help and the opacity must agree. The help names
    // what a click will do, so a completed card offers "Mark Incomplete".
    chip.completed = card.resolvedCompleted();
    chip.toggleSymbol = chip.completed ? u"checkmark.circle.fill"_s : u"checkmark.circle"_s;
    chip.toggleColor = chip.completed ? ColorRole::green : ColorRole::secondary;
    chip.toggleHelp = chip.completed ? u"Mark Incomplete"_s : u"Mark Complete"_s;
    chip.question = card.pendingQuestion.has_value();
    for (const QString &label : card.resolvedLabels())
        chip.labels.append({label, tagColor(label)});
    chip.folder = BoardCanvasTexts::folderName(card.targetDirectory);
    chip.lastActivity = CardTimeFormatter::stable(card.resolvedUpdatedAt(), QLocale(), now.date());
    chip.queued = int(card.queue.size());
    chip.comments = int(card.comments.size());
    chip.cost = card.costLabel();
    chip.running = running;
    // A card without a session keeps the mark at none even when `running` is true; only
    // chip.running then tells of it.
    if (card.sessionID)
        chip.sessionMark = running ? SessionMark::running : SessionMark::idle;
    chip.opacity = chip.completed ? 0.45 : 1.0;
    return chip;
}

QString CardChipTexts::questionHelp()
{
    return u"An external agent is waiting on your answer to continue"_s;
}

QString CardChipTexts::costHelp()
{
    return u"Model spend across all this card's turns and sessions, sub-agents included"_s;
}

QString CardChipTexts::sessionSymbol() const
{
    switch (sessionMark) {
    case SessionMark::running:
        return u"circle.hexagongrid.fill"_s;
    case SessionMark::idle:
        return u"bubble.left.and.bubble.right.fill"_s;
    // Listed instead of a default label, so that a compiler checking enum switches can point out a
    // mark added later.
    case SessionMark::none:
        break;
    }
    return {};
}

} // namespace pellox
