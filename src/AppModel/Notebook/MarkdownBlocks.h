#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace pellox::MarkdownBlocks {

// What a block of `MarkdownText` is, in the order the cases are listed.
enum class Kind {
    code,
    heading,
    bullet,
    ordered,
    quote,
    table,
    paragraph,
};

// One block of a markdown text. `text` is the code (lines joined with a line
// feed), the heading's text, the bullet's or quote's text without its marker,
// the whole ordered item line, or the paragraph's lines joined by spaces;
// `headers` and `rows` hold a table's cells. Blocks are identified by their
// position in the list; `start` is where the block's first line begins in the
// source, so a parse of a grown text can restart there.
struct Block {
    Kind kind = Kind::paragraph;
    int level = 0;
    QString text;
    QStringList headers;
    QList<QStringList> rows;
    qsizetype start = 0;

    friend bool operator==(const Block &, const Block &) = default;
};

// The blocks of a markdown text. Never fails: text no rule matches is
// paragraph text.
QList<Block> blocks(QStringView markdown);
// The blocks of a text that extends the one `previous` was parsed from: the
// blocks before the last are kept and the parse restarts where the last one
// (the open paragraph, fence or table among them) begins. Gives what
// blocks(markdown) gives.
QList<Block> blocksExtending(const QList<Block> &previous, QStringView markdown);

// One table line as trimmed cell texts, outer bars dropped.
QStringList splitTableRow(QStringView line);
// The heading level of a line (1 to 6), or none.
std::optional<int> headingLevel(QStringView line);
// Whether a line is an ordered item ("12. text").
bool isOrdered(QStringView line);

// A block's inline text made safe to hand to a markdown reader: whatever would
// open a block at the start of a line (headings, quotes, list markers, rules,
// fences, link definitions) is escaped behind the line's indentation, so only
// inline markup is read and the text shows as it stands. A reader drops the
// text's leading white space (or reads four spaces as code): callers show it
// themselves, in front of what the reader gives.
QString inlineSource(QStringView text);

// Whether a link in rendered markdown may be handed to the desktop: web and
// mail addresses only, so model text cannot make the desktop open a local file
// or program.
bool isOpenableLink(const QUrl &url);

} // namespace pellox::MarkdownBlocks
