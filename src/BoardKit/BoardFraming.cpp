/*
 * Builds the texts that tell an agent which board, column and cards it works on and how to report
 * back. For a card session the text is split: cardSession gives the lasting context and
 * cardTurnContext the state that changes between turns. externalCardTask instead packs everything
 * into one text for a run that cannot reach the board. columnActionSession and aggregateRun make a
 * similar pair for column actions, the first describing the session and the second one batch. The
 * private helpers keep the shared pieces alike, and each takes its length limits from the caller.
 */
#include "BoardKit/BoardFraming.h"

#include "BoardKit/BoardRender.h"
#include "Support/Ids.h"

#include <QHash>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::BoardFraming {

namespace {

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

QString columnList(const PersistedBoard &board)
{
    // Sorted on a copy, as the board is read-only here. The stable sort lets columns with equal
    // order keep their stored sequence, so the text does not vary between calls.
    QList<Column> columns = board.columns;
    std::stable_sort(columns.begin(), columns.end(), [](const Column &a, const Column &b) { return a.order < b.order; });
    QStringList titles;
    for (const Column &column : columns)
        titles.append(column.title);
    return titles.join(u" → "_s);
}

QString descriptionBlock(const Card &card, qsizetype limit)
{
    const QString description = card.description.trimmed();
    // A blank description gives an empty string, heading included, so callers append the result
    // without a test.
    if (description.isEmpty())
        return {};
    return u"\n\nCard description:\n"_s + BoardRender::truncate(description, limit);
}

// The rating's name and sentence; none for `unspecified`.
struct Rating {
    QString name;
    QString sentence;
};

std::optional<Rating> rating(const Card &card)
{
    const Card::Complexity complexity = card.resolvedComplexity();
    // An unrated card gives none, and the callers then leave out the whole complexity line instead
    // of printing a placeholder.
    if (complexity == Card::Complexity::unspecified)
        return std::nullopt;
    return Rating{toString(complexity), guidance(complexity)};
}

// Lists the last comments of the card in their stored order. Every line starts with its own line
// break, so the caller's heading must not end in one, and callers skip the heading when there are
// no comments.
QString commentLines(const Card &card, qsizetype window, qsizetype bodyLimit)
{
    QString lines;
    // With 10 comments and a window of 4 this starts at index 6. With 2 comments the difference is
    // -2, and the maximum brings it back to 0 so that at() stays in range.
    const qsizetype first = std::max<qsizetype>(0, card.comments.size() - window);
    for (qsizetype i = first; i < card.comments.size(); ++i) {
        const Comment &comment = card.comments.at(i);
        // The limit applies to each comment body by itself, so the total grows with the window.
        lines += u"\n- ["_s + comment.author + u"] "_s + BoardRender::truncate(comment.body, bodyLimit);
    }
    return lines;
}

bool presentAndNotEmpty(const std::optional<QString> &text)
{
    // The test for a value comes first and guards the dereference; callers may dereference the
    // optional once this is true.
    return text && !text->isEmpty();
}

} // namespace

// Text for the start of a card's session. The column and comments are left out on purpose, as the
// text itself says, because they would go stale; cardTurnContext supplies them, and the two must
// keep matching.
QString cardSession(const PersistedBoard &board, const Card &card, const CardSessionPlace &place)
{
    QString text = u"## Project board context\n\nYou are working a card on a Kanban board. Treat this card as the unit "
                   u"of work for this session.\n\n- Board: "_s
        + quoted(board.title) + u" (id "_s + Ids::uuidText(board.id) + u")\n- Card: "_s + quoted(card.title)
        + u" (id "_s + Ids::uuidText(card.id) + u")\n- Columns: "_s + columnList(board)
        + u"\n\nThe card's CURRENT column and recent comment thread arrive with each turn's message (they change as "
          u"work progresses); use card_get for anything beyond that."_s;

    // Both conditions are needed: without a directory the paragraph would tell the agent to stay
    // in a place it cannot name.
    if (place.isIsolated && presentAndNotEmpty(place.workingDirectory)) {
        // bwrap mounts everything outside the worktree read-only; that is the error the agent will see.
        text += u"\n\nISOLATED WORKTREE — this session runs in its own git worktree, a full checkout of the repo, "
                u"at:\n  "_s
            + *place.workingDirectory
            + u"\nDo ALL work here: read, edit, build, and test from this directory (paths are relative to it). Do "
              u"NOT `cd` into the card's target repo ("_s
            + card.targetDirectory
            + u") or any other worktree, and do NOT touch a `.build` outside this directory — those are outside your "
              u"sandbox (writes fail \"Read-only file system\" or \"Permission denied\") and collide with other card "
              u"sessions building at the same time. Build in place, e.g. `swift build --disable-sandbox` from this "
              u"working directory."_s;
    }

    text += descriptionBlock(card, 800);

    // The files can only be named by absolute path, so without a known directory the whole section
    // is dropped even when the card has attachments.
    if (!card.resolvedAttachments().isEmpty() && presentAndNotEmpty(place.attachmentsDirectory)) {
        text += u"\n\nCard attachments (user-provided files, READ-ONLY — use the absolute paths below):"_s;
        for (const CardAttachment &attachment : card.resolvedAttachments()) {
            // The path uses fileName while the label uses name, so the agent sees the readable
            // name but opens the file as stored. The hint after the dash depends on whether it is
            // an image.
            text += u"\n- "_s + attachment.name + u" ("_s + attachment.sizeLabel() + u") at "_s
                + *place.attachmentsDirectory + u'/' + attachment.fileName + u" — "_s
                + (attachment.isImage ? u"an image — examine it with analyze_image (pose specific questions)"_s
                                      : u"read it with read_file (or load it in run_code)"_s);
        }
    }

    QStringList references;
    for (const QString &directory : board.linkedDirectories) {
        // The card's own target is skipped, since listing it as read-only would contradict the
        // order to work on it. The comparison is by exact text, so a differently spelled path to
        // the same place is still listed.
        if (!directory.isEmpty() && directory != card.targetDirectory)
            references.append(directory);
    }
    // Collected first so that the heading appears only when at least one directory remains after
    // the filter.
    if (!references.isEmpty()) {
        text += u"\n\nReference directories (READ-ONLY — read by absolute path for context, never edit; your edits "
                u"land only in this card's working directory):"_s;
        for (const QString &directory : references)
            text += u"\n- "_s + directory;
    }

    // The closing rules come last, after all optional sections, so they are present whichever of
    // those were added.
    text += u"\n\nWhen you finish this card's work, post a brief summary with card_comment, then card_move the card "
            u"to the appropriate next column. Use board_get/card_get if you need more board context. Stay focused on "
            u"this card. You may delete cards you created with card_create, but you cannot delete cards created by the "
            u"user.\n\nIf you need clarification, call `ask_user` — the host automatically posts a comment on this card "
            u"and notifies the user to open the session view and answer. You do NOT need to call `card_comment` "
            u"yourself for questions; just use `ask_user` as you normally would."_s;
    return text;
}

// The short text for every turn. It holds what cardSession leaves out, so a card that has moved or
// gained comments since the last turn is described as it is now.
QString cardTurnContext(const PersistedBoard &board, const Card &card)
{
    QString text = u"[Card state this turn]\n- Current column: "_s + board.columnTitle(card.columnID);
    if (const auto rated = rating(card))
        text += u"\n- Complexity: "_s + rated->name + u" — "_s + rated->sentence;
    // Four comments are enough here because the session can fetch older ones with card_get.
    if (!card.comments.isEmpty())
        text += u"\nRecent comments:"_s + commentLines(card, 4, 240);
    return text;
}

// Since this run can neither query the board nor ask the user, the description, rating,
// attachments and comments all have to be in the text. It takes six comments where a card turn
// takes four.
QString externalCardTask(const PersistedBoard &board, const Card &card, const QString &instruction,
                         const std::optional<QString> &attachmentsDirectory)
{
    QString text = u"You are doing one focused task for a project-board card.\n\n- Board: "_s + quoted(board.title)
        + u"\n- Card: "_s + quoted(card.title) + u" (column: "_s + board.columnTitle(card.columnID) + u")"_s;
    text += descriptionBlock(card, 800);
    if (const auto rated = rating(card))
        text += u"\n\nComplexity (user-rated): "_s + rated->name + u" — "_s + rated->sentence;
    if (!card.resolvedAttachments().isEmpty() && presentAndNotEmpty(attachmentsDirectory)) {
        text += u"\n\nCard attachments (user-provided files, READ-ONLY, absolute paths):"_s;
        // Unlike cardSession, this list names no tools for opening the files, only their paths.
        for (const CardAttachment &attachment : card.resolvedAttachments()) {
            text += u"\n- "_s + attachment.name + u" ("_s + attachment.sizeLabel() + u") at "_s + *attachmentsDirectory
                + u'/' + attachment.fileName;
        }
    }
    if (!card.comments.isEmpty())
        text += u"\n\nRecent card discussion (oldest first):"_s + commentLines(card, 6, 240);
    // The instruction is appended as the very last piece, after the context and the ground rules,
    // so "Your task:" must stay at the end of this text.
    text += u"\n\nWork autonomously in your working directory — it is this card's workspace (a git worktree); make "
            u"your changes there. You have no access to the board or the user mid-run: do not ask questions; make "
            u"reasonable assumptions and note them. End with a clear summary of what you changed and why — it will be "
            u"posted back to the card's thread.\n\nYour task: "_s
        + instruction;
    return text;
}

// Describes the lasting role of a column's session. The cards are not listed, because they differ
// from run to run and arrive through aggregateRun.
QString columnActionSession(const PersistedBoard &board, const Column &column)
{
    QString text = u"## Project board context — column action session\n\nYou are the action session for the "_s
        + quoted(column.title) + u" column on the Kanban board "_s + quoted(board.title) + u" (id "_s
        + Ids::uuidText(board.id)
        + u"). Each run you receive a batch instruction over the cards currently in this column — you work the batch, "
          u"not any single card.\n\n- Columns: "_s
        + columnList(board)
        + u"\n- This session persists across runs, so earlier batch work in this transcript is real prior "
          u"state.\n\nCard sessions run in their own git worktrees. Those checkouts are READ-ONLY to you (writes there "
          u"fail) — but their branches are ordinary refs in this repo, so from THIS session's working directory you "
          u"can operate on them directly: diff, log, merge, push, and open a pull request for a branch (`gh pr create "
          u"--base <base> --head <branch>`). Each card's branch forked from a shared base/parent branch — the natural "
          u"PR base and merge target for this column's work. Do these only when the instruction calls for them."_s;
    // A column may have no action, so that is tested before its directory is read; without a
    // directory the line is simply absent.
    if (column.action && presentAndNotEmpty(column.action->targetDirectory))
        text += u"\n- Work in: "_s + *column.action->targetDirectory;
    text += u"\n\nUse board_get/card_get for board context. Post outcomes with card_comment and advance processed cards "
            u"with card_move as appropriate."_s;
    return text;
}

QString aggregateRun(const PersistedBoard &board, const Column &column, const QList<Card> &cards,
                     const QList<CardWorkContext> &contexts)
{
    // The first context of a card wins; a later duplicate neither fails nor drops the line.
    QHash<QUuid, CardWorkContext> byCard;
    // Indexed by card id so that each card below finds its context in one lookup, whatever the
    // order of the two lists.
    for (const CardWorkContext &context : contexts) {
        if (!byCard.contains(context.cardID))
            byCard.insert(context.cardID, context);
    }

    // A column without an action gives an empty start, and the text then opens with the batch
    // heading.
    QString text = column.action ? column.action->instruction : QString();
    // States the full number of cards, even when the list below stops at the cap, so the agent
    // knows the real size of the batch.
    text += u"\n\nRun this column action over ALL "_s + QString::number(cards.size()) + u" card(s) currently in "_s
        + quoted(column.title) + u" on board "_s + quoted(board.title) + u":"_s;

    const qsizetype shown = std::min(cards.size(), aggregateCardCap);
    for (qsizetype i = 0; i < shown; ++i) {
        const Card &card = cards.at(i);
        text += u"\n- "_s + quoted(card.title) + u" (id "_s + Ids::uuidText(card.id) + u") — target "_s
            + card.targetDirectory;
        // A card without a context still gets its line with title, id and target; only the git
        // details are missing.
        if (const auto found = byCard.constFind(card.id); found != byCard.constEnd()) {
            const CardWorkContext &context = *found;
            // Each part is added on its own, so a partly known context still helps: branch "fix-1"
            // and base "main" without a worktree give "; branch fix-1; base main".
            if (presentAndNotEmpty(context.branch))
                text += u"; branch "_s + *context.branch;
            if (presentAndNotEmpty(context.base))
                text += u"; base "_s + *context.base;
            if (presentAndNotEmpty(context.worktreePath))
                text += u"; worktree "_s + *context.worktreePath + u" (read-only)"_s;
            if (context.isLive)
                text += u"; session live — its worktree may have uncommitted work"_s;
        }
        // Only the rating's name goes in here, without its sentence, to keep a batch entry short.
        if (const auto rated = rating(card))
            text += u"; complexity "_s + rated->name;
        const QString description = card.description.trimmed();
        // The two-space indent places the description under its card's bullet, and the limit is
        // 200 rather than the 800 used for a single card.
        if (!description.isEmpty())
            text += u"\n  "_s + BoardRender::truncate(description, 200);
    }
    // Were the cap 20, a batch of 23 cards would show 20 lines and then "…plus 3 more"; a batch of
    // exactly 20 adds nothing.
    if (cards.size() > aggregateCardCap) {
        text += u"\n- …plus "_s + QString::number(cards.size() - aggregateCardCap)
            + u" more — use board_get for the full list."_s;
    }

    text += u"\n\nWork from this session's own directory; card worktrees are read-only context, but each card's branch "
            u"is a shared ref you can use directly — diff, merge, push it, or open a pull request for it (`gh pr create "
            u"--base <base> --head <branch>`, using the branch and base shown for that card above) — as the "
            u"instruction calls for. Use card_get for a card's full details. When you finish, card_comment the outcome "
            u"on each card you processed and card_move it to the appropriate next column."_s;
    return text;
}

// Reads as an opening request for the card and is more generous than the other texts: up to 1200
// for the description and eight comments at 400 each.
QString openSessionSeed(const PersistedBoard &board, const Card &card)
{
    QString text = u"Work on the board card "_s + quoted(card.title) + u" on board "_s + quoted(board.title) + u"."_s;
    text += descriptionBlock(card, 1200);
    if (const auto rated = rating(card))
        text += u"\n\nComplexity (user-rated): "_s + rated->name + u" — "_s + rated->sentence;
    if (!card.comments.isEmpty())
        text += u"\n\nCard comments:"_s + commentLines(card, 8, 400);
    // Added even when both are absent, so a bare card still gives a complete message.
    text += u"\n\nPlease use this description and comment thread as the task context."_s;
    return text;
}

} // namespace pellox::BoardFraming
