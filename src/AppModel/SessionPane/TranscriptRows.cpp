/*
 * Decides how each transcript item is drawn: which view it gets, its label, tint and symbol, and
 * how its outputs, tool arguments and setup notes are shortened. `rowView` relies on `keptOutputs`
 * to tell whether a result has anything rich to draw, and the height is then meant for that same
 * filtered list. Setup notes are reduced one by one and joined into a single summary line. Nothing
 * here changes an item.
 */
#include "AppModel/SessionPane/TranscriptRows.h"

#include "AppModel/Notebook/NotebookRenderer.h"
#include "Support/Text.h"
#include "ToolKit/ToolArgFormat.h"

using namespace Qt::StringLiterals;

namespace pellox::SessionPane {

using Kind = TranscriptItem::Kind;

RowView rowView(const TranscriptItem &item, bool streaming)
{
    switch (item.kind) {
    case Kind::user:
    case Kind::acknowledgment:
        return RowView::messageCard;
    case Kind::assistant:
        // While `streaming` is set, an assistant item gets no row from here; the same item becomes
        // a card once the flag is off.
        return streaming ? RowView::none : RowView::messageCard;
    case Kind::system:
    case Kind::setup:
        return item.isCollapsed ? RowView::collapsedSystemRow : RowView::expandedSystemRow;
    case Kind::meta:
    case Kind::activity:
    case Kind::todos:
    case Kind::reasoning:
        return RowView::none;
    case Kind::result:
        // The filtered list is tested, not the raw one, so a result whose outputs are all of
        // unlisted types still shows its body, or no row if that is empty.
        if (!keptOutputs(item.outputs).isEmpty())
            return RowView::richOutputs;
        return item.body.isEmpty() ? RowView::none : RowView::messageCard;
    case Kind::diff:
        return item.preview ? RowView::diffView : RowView::diffBody;
    case Kind::context:
        // Context, sub-agent and usage items get their special view only when its data is there;
        // otherwise the plain card shows them.
        return item.contextStats ? RowView::contextStats : RowView::messageCard;
    case Kind::subagents:
        return item.subagents.isEmpty() ? RowView::messageCard : RowView::subagentsCard;
    case Kind::usage:
        return item.usageStats ? RowView::usageStats : RowView::messageCard;
    }
    return RowView::none;
}

RoleStyle roleStyle(const TranscriptItem &item)
{
    // This comes before the switch because an aside overrides the item's kind: a user's aside
    // reads "you · live", and one of another kind reads "live status", even for an error result.
    if (item.isAside) {
        if (item.kind == Kind::user)
            return {u"you · live"_s, ColorRole::indigo, u"bubble.left.fill"_s};
        return {u"live status"_s, ColorRole::indigo, u"bubble.left.and.bubble.right.fill"_s};
    }
    switch (item.kind) {
    case Kind::user:
        return {u"you"_s, ColorRole::blue, u"person.fill"_s};
    case Kind::assistant:
        return {u"pellox"_s, ColorRole::indigo, u"sparkles"_s};
    case Kind::system:
        // System items bring their own title as the label, where the other kinds have fixed words.
        return {item.title, ColorRole::orange, u"gearshape.fill"_s};
    case Kind::meta:
    case Kind::setup:
        return {u"setup"_s, ColorRole::orange, u"gearshape.2.fill"_s};
    case Kind::result:
        if (item.isError)
            return {u"error"_s, ColorRole::red, u"exclamationmark.triangle.fill"_s};
        return {u"output"_s, ColorRole::green, u"chevron.left.forwardslash.chevron.right"_s};
    case Kind::activity:
        return {u"activity"_s, ColorRole::purple, u"wand.and.stars"_s};
    case Kind::diff:
        return {u"diff"_s, ColorRole::teal, u"plusminus"_s};
    case Kind::context:
        return {u"context"_s, ColorRole::cyan, u"chart.bar.xaxis"_s};
    case Kind::todos:
        return {u"plan"_s, ColorRole::teal, u"checklist"_s};
    case Kind::subagents:
        return {u"sub-agents"_s, ColorRole::purple, u"person.2.wave.2.fill"_s};
    case Kind::reasoning:
        return {u"thinking"_s, ColorRole::indigo, u"brain"_s};
    case Kind::usage:
        return {u"usage"_s, ColorRole::green, u"creditcard.fill"_s};
    case Kind::acknowledgment:
        return {u"on it"_s, ColorRole::pink, u"hand.wave.fill"_s};
    }
    return {item.title, ColorRole::orange, u"gearshape.fill"_s};
}

QList<Output> keptOutputs(const QList<Output> &outputs)
{
    static const QStringList rich = {
        u"text/html"_s,  u"image/png"_s, u"image/jpeg"_s, u"image/svg+xml"_s, u"application/vnd.pellox.chart+json"_s,
        u"text/markdown"_s, NotebookRenderer::codeMIME(),
    };
    QList<Output> kept;
    for (const Output &output : outputs) {
        // Interactive outputs are kept without looking at their types.
        if (output.asInteractive()) {
            kept.append(output);
            continue;
        }
        const MimeBundle *data = output.asData();
        if (!data)
            continue;
        // One listed type is enough, and the break keeps an output with both HTML and PNG from
        // being added twice. The order of the list has no effect on the result, which follows the
        // order of `outputs`.
        for (const QString &type : rich) {
            if (data->representation(type)) {
                kept.append(output);
                break;
            }
        }
    }
    return kept;
}

double richOutputsHeight(const QList<Output> &kept)
{
    return NotebookRenderer::hasChart(kept) ? 500 : 340;
}

QString codeBlockText(const QString &text)
{
    // Length is counted in graphemes, so the cut never splits an emoji or an accented letter. A
    // text of exactly the limit is returned whole, and the truncation note comes on top of the
    // limit.
    if (Text::graphemeCount(text) <= codeBlockLimit)
        return text;
    return Text::leftGraphemes(text, codeBlockLimit) + u"\n… (truncated)"_s;
}

ArgRow argRow(const QString &key, const QJsonValue &value)
{
    // The last field marks a block value. Only such values are cut to the limit; scalars are
    // passed on as formatted.
    if (ToolArgFormat::isBlockValue(value))
        return {key, codeBlockText(ToolArgFormat::blockString(value)), true};
    return {key, ToolArgFormat::scalarString(value), false};
}

namespace {

QString metaPart(const TranscriptItem &item)
{
    if (item.title == u"router") {
        static const QString chosen = u"→ Using "_s;
        static const QString arrow = u"→ "_s;
        // The longer prefix must be tested first, because "→ Using fast" also starts with "→ " and
        // would otherwise be reduced to "Using".
        if (item.body.startsWith(chosen))
            return item.body.mid(chosen.size());
        if (item.body.startsWith(arrow)) {
            const QString rest = item.body.mid(arrow.size());
            const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
            // Only the first word is kept, so "→ fast for a short task" gives "fast". With nothing
            // but spaces after the arrow there is no first word to take, and the rest is returned
            // as it is.
            return words.isEmpty() ? rest : words.first();
        }
        return item.body;
    }
    if (item.title == u"sub-agents") {
        // The body is a list parted by comma and space, so "a, b, c" becomes "3 sub-agents".
        const qsizetype count = item.body.split(u", "_s).size();
        return QString::number(count) + (count == 1 ? u" sub-agent"_s : u" sub-agents"_s);
    }
    if (item.title == u"project instructions")
        return u"instructions"_s;
    return item.title;
}

} // namespace

QString metaCardSummary(const QList<TranscriptItem> &items)
{
    QList<const TranscriptItem *> pointers;
    // The loop variable must stay a reference: the pointers then lead to the caller's own items,
    // which outlive this call, and not to a copy that ends with each round.
    for (const TranscriptItem &item : items)
        pointers.append(&item);
    return metaCardSummary(pointers);
}

QString metaCardSummary(const QList<const TranscriptItem *> &items)
{
    QStringList parts;
    // Parts keep the order of the items and repeats are not merged; an empty list gives an empty
    // string.
    for (const TranscriptItem *item : items)
        parts.append(metaPart(*item));
    return parts.join(u" · "_s);
}

} // namespace pellox::SessionPane
