/*
 * Turns board summaries, boards and single cards into multi-line text, appending piece by piece to
 * one string. A new board's confirmation ends with the ordinary board text, in which cardLine
 * gives each card a short entry; the single-card text spells out what that entry only counts. Most
 * optional parts are left out when there is nothing to show. The functions only read their
 * arguments and keep nothing between calls.
 */
#include "BoardKit/BoardRender.h"

#include "BoardKit/BoardPaths.h"
#include "BoardKit/CardTimeFormatter.h"
#include "Support/Ids.h"
#include "Support/Text.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::BoardRender {

namespace {

QString trimNewlines(QString text)
{
    // Only line breaks at the two ends go. Spaces stay, so the indentation of a first or last line
    // survives. For text made of line breaks alone, start reaches the size, the second loop does
    // not run and the result is empty.
    qsizetype start = 0;
    while (start < text.size() && (text.at(start) == u'\n' || text.at(start) == u'\r'))
        ++start;
    qsizetype end = text.size();
    while (end > start && (text.at(end - 1) == u'\n' || text.at(end - 1) == u'\r'))
        --end;
    return text.mid(start, end - start);
}

QList<Column> columnsByOrder(const PersistedBoard &board)
{
    QList<Column> columns = board.columns;
    // The sort works on a copy, as the board is const. It is stable, so columns with equal order
    // keep their stored sequence: A(2), B(1), C(1) comes out as B, C, A.
    std::stable_sort(columns.begin(), columns.end(), [](const Column &a, const Column &b) { return a.order < b.order; });
    return columns;
}

QString cardLine(const Card &card)
{
    QString line = u"   • "_s + card.title + u" (id "_s + Ids::uuidText(card.id) + u") ["_s + card.targetDirectory + u']';
    // The queue, comments and attachments appear here as counts only, and a count of zero adds
    // nothing to the line.
    if (!card.queue.isEmpty())
        line += u" ⏳"_s + QString::number(card.queue.size()) + u" queued"_s;
    if (!card.comments.isEmpty())
        line += u" 💬"_s + QString::number(card.comments.size());
    if (const qsizetype attachments = card.resolvedAttachments().size(); attachments > 0)
        line += u" 📎"_s + QString::number(attachments);
    if (card.sessionID)
        line += u" · has session"_s;
    line += u'\n';
    // Trimming first means a description of nothing but white space adds no second line.
    const QString description = card.description.trimmed();
    if (!description.isEmpty())
        line += u"     "_s + truncate(description, 200) + u'\n';
    return line;
}

} // namespace

QString truncate(const QString &text, qsizetype limit)
{
    // A negative limit counts as 0, which keeps the number in the tail from exceeding the length
    // of the text.
    limit = std::max<qsizetype>(limit, 0);
    // Fewer UTF-16 units than the limit: fewer characters too, nothing to count.
    if (text.size() <= limit)
        return text;
    // More UTF-16 units than the limit need not mean more characters. Four emoji of two units each
    // have size 8 but count as 4, so a limit of 5 returns them whole.
    const qsizetype count = Text::graphemeCount(text);
    if (count <= limit)
        return text;
    // The tail comes on top of the limit: "abcdef" with limit 4 gives "abcd…(2 more chars)", which
    // is longer than the input. Callers cannot take the limit as the maximum length of the result.
    return Text::leftGraphemes(text, limit) + u"…("_s + QString::number(count - limit) + u" more chars)"_s;
}

QString list(const QList<BoardSummary> &summaries)
{
    if (summaries.isEmpty())
        return u"No boards yet. Create one with card_create after a board exists, or tell the user to make a board in the Boards sidebar."_s;
    QStringList lines{u"Boards ("_s + QString::number(summaries.size()) + u"):"_s};
    for (const BoardSummary &summary : summaries) {
        QString entry = u"• "_s + summary.title + u" (id "_s + Ids::uuidText(summary.id) + u") — "_s
            + QString::number(summary.cardCount) + u" card(s)"_s;
        if (summary.archived)
            entry += u" [archived]"_s;
        lines.append(entry);
    }
    return lines.join(u'\n');
}

QString board(const PersistedBoard &board)
{
    QString text = u"📋 "_s + board.title + u" (id "_s + Ids::uuidText(board.id) + u')';
    if (board.resolvedArchived())
        text += u" [archived]"_s;
    text += u'\n';
    if (!board.linkedDirectories.isEmpty())
        text += u"Linked dirs: "_s + board.linkedDirectories.join(u", "_s) + u'\n';
    for (const Column &column : columnsByOrder(board)) {
        text += u"\n── "_s + column.title + u" ──"_s;
        // U+FE0E after the gear asks for its plain text form instead of the coloured emoji.
        if (column.isAutomated())
            text += u"  ⚙\uFE0E auto-runs on entry"_s;
        text += u'\n';
        if (column.action)
            text += u"   action: "_s + truncate(column.action->instruction, 160) + u'\n';
        // A column without cards is still shown, so its title stays visible as a possible place
        // for a card.
        const QList<Card> cards = board.cardsIn(column.id);
        if (cards.isEmpty())
            text += u"   (no cards)\n"_s;
        for (const Card &card : cards)
            text += cardLine(card);
    }
    // Every part above ends its own line, so the text has a trailing line break that is dropped
    // here.
    return trimNewlines(text);
}

QString created(const PersistedBoard &board)
{
    QString text = u"✅ Created board \""_s + board.title + u"\" (id "_s + Ids::uuidText(board.id) + u").\n"_s;
    if (const QStringList skills = board.resolvedSkills(); !skills.isEmpty())
        text += u"Skills: "_s + skills.join(u", "_s) + u'\n';
    // The text already ends its line, so the extra line break makes a blank one. The qualified
    // name is needed because the parameter `board` hides the function of that name.
    return text + u'\n' + BoardRender::board(board);
}

QString card(const Card &card, const PersistedBoard &board, const std::optional<QString> &attachmentsDirectory)
{
    QString text = u"Card: "_s + card.title + u" (id "_s + Ids::uuidText(card.id) + u")\n"_s;
    text += u"Board: "_s + board.title + u" (id "_s + Ids::uuidText(board.id) + u") · Column: "_s
        + board.columnTitle(card.columnID) + u'\n';
    text += u"Target dir: "_s + card.targetDirectory + u'\n';
    text += u"Updated: "_s + CardTimeFormatter::dateAndTime(card.resolvedUpdatedAt(), QLocale()) + u'\n';
    if (card.sessionID)
        text += u"Session: "_s + Ids::uuidText(*card.sessionID) + u'\n';
    if (const auto cost = card.costLabel())
        text += u"Model spend so far: "_s + *cost + u'\n';
    if (const QStringList labels = card.resolvedLabels(); !labels.isEmpty())
        text += u"Labels: "_s + labels.join(u", "_s) + u'\n';
    const QString description = card.description.trimmed();
    // Unlike the optional sections, the description heading always appears, with "(none)" for an
    // empty or blank description.
    text += u"\nDescription:\n"_s + (description.isEmpty() ? u"(none)"_s : description) + u'\n';

    if (const QList<CardAttachment> attachments = card.resolvedAttachments(); !attachments.isEmpty()) {
        text += u"\nAttachments ("_s + QString::number(attachments.size()) + u") — read-only user files"_s
            + (attachmentsDirectory ? u" (absolute paths):\n"_s : u":\n"_s);
        for (const CardAttachment &attachment : attachments) {
            text += u"  📎 "_s + attachment.name + u" ("_s + attachment.sizeLabel() + u", "_s
                + (attachment.isImage ? u"image — use analyze_image"_s : u"file"_s) + u')';
            // A stored name that would lead out of the card's folder is never offered as a path.
            if (attachmentsDirectory) {
                // The path is built from the stored fileName, while the line shows the
                // attachment's name. When fileInside gives none, as for "..", the line keeps its
                // name and size and lacks only the path.
                if (const auto path = BoardPaths::fileInside(*attachmentsDirectory, attachment.fileName))
                    text += u" at "_s + *path;
            }
            text += u'\n';
        }
    }

    if (!card.queue.isEmpty()) {
        text += u"\nQueued instructions ("_s + QString::number(card.queue.size()) + u"):\n"_s;
        // The first 8 instructions are shown, while the heading gives the full number: with 11
        // queued, 8 lines follow and then "…(3 more)".
        for (qsizetype i = 0; i < std::min<qsizetype>(card.queue.size(), 8); ++i) {
            const QueuedInstruction &instruction = card.queue.at(i);
            text += u"  ⏳ ["_s + toString(instruction.executor) + u"] "_s + truncate(instruction.text, 160) + u'\n';
        }
        if (card.queue.size() > 8)
            text += u"  …("_s + QString::number(card.queue.size() - 8) + u" more)\n"_s;
    }

    if (!card.comments.isEmpty()) {
        text += u"\nComments ("_s + QString::number(card.comments.size()) + u"):\n"_s;
        // The last 12 comments are shown. With 15, first is 3, so indexes 3 to 14 follow the "…(3
        // earlier)" line. With 12 or fewer the difference is zero or negative, and the lower bound
        // of 0 keeps the index valid.
        const qsizetype first = std::max<qsizetype>(card.comments.size() - 12, 0);
        if (first > 0)
            text += u"  …("_s + QString::number(first) + u" earlier)\n"_s;
        for (qsizetype i = first; i < card.comments.size(); ++i) {
            const Comment &comment = card.comments.at(i);
            text += u"  ["_s + comment.author + u"] "_s + truncate(comment.body, 400) + u'\n';
        }
    }

    if (!card.events.isEmpty()) {
        text += u"\nRecent activity:\n"_s;
        // Only the last 6 events are listed, in stored order. Unlike comments and queued
        // instructions, they carry no note of how many were skipped, and their detail is not
        // shortened.
        for (qsizetype i = std::max<qsizetype>(card.events.size() - 6, 0); i < card.events.size(); ++i)
            text += u"  • "_s + card.events.at(i).detail + u'\n';
    }
    return trimNewlines(text);
}

} // namespace pellox::BoardRender
