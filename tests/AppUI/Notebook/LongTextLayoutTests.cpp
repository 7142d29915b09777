// Texts too long to lay out whole: a layout takes on at most its caps, puts
// break opportunities into long runs only where it lays them out, and copies
// the whole text; the whole-text view cuts lines for display only.
#include "AppUI/Kit/WholeTextView.h"
#include "AppUI/Notebook/MarkdownLayout.h"
#include "AppUI/Notebook/MarkdownLayoutCache.h"
#include "AppUI/Notebook/MarkdownText.h"

#include "support/StoredShapes.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// Every character the layout laid out, break opportunities included.
qsizetype laidOutCharacters(const MarkdownLayout &layout)
{
    qsizetype total = 0;
    for (qsizetype i = 0; i < layout.blocks().size(); ++i)
        total += layout.shownText(i).size();
    return total;
}

TEST(LongTextLayout, EachShapeIsLaidOutWithinTheCapsAndCopiesWhole)
{
    for (const test::LongTextShape &shape : test::longTextShapes()) {
        SCOPED_TRACE(shape.name);
        MarkdownLayout layout;
        layout.setBounded(true);
        layout.setWrapsCode(true);
        layout.setWidth(600);
        layout.setMarkdown(shape.text);
        ASSERT_TRUE(layout.isElided());
        EXPECT_LE(layout.shownLength(), MarkdownLayout::shownCharacterLimit);
        EXPECT_LE(laidOutCharacters(layout), MarkdownLayout::shownCharacterLimit);
        EXPECT_GT(layout.height(), 0);
        const QString copied = layout.textBetween({}, layout.end());
        if (shape.plain)
            EXPECT_EQ(copied, shape.text);
        else
            EXPECT_TRUE(copied.endsWith(QStringView(shape.text).sliced(layout.shownLength())));
        // Part of the text: the break opportunities put in are left out.
        const MarkdownLayout::Position end = layout.end();
        const QString start = layout.textBetween({}, {end.block, end.text, std::min(200, end.cursor)});
        if (shape.plain && end.block == 0)
            EXPECT_EQ(start, shape.text.first(start.size()));
        EXPECT_FALSE(start.contains(QChar(0x200B)));
    }
}

TEST(LongTextLayout, TheCutFollowsTheTextAsItGrowsAndAShortTextIsWhole)
{
    // A reply streaming past the caps keeps its laid-out start.
    const QString line = u"A line of the reply, long enough to count.\n"_s;
    QString growing;
    MarkdownLayout layout;
    layout.setBounded(true);
    layout.setWidth(600);
    qsizetype shown = -1;
    for (int i = 0; i < 600; ++i) {
        growing += line;
        layout.setMarkdown(growing);
        if (layout.isElided()) {
            if (shown < 0)
                shown = layout.shownLength();
            EXPECT_EQ(layout.shownLength(), shown) << i;
            EXPECT_EQ(layout.firstChangedBlock(), layout.blocks().size()) << i;
        }
    }
    EXPECT_GT(shown, 0);
    EXPECT_TRUE(layout.textBetween({}, layout.end()).endsWith(QStringView(growing).sliced(layout.shownLength())));

    // The line cap: many short lines are cut after the last one it takes.
    QString lines;
    for (int i = 0; i < 2000; ++i)
        lines += u"%1\n"_s.arg(i);
    EXPECT_EQ(MarkdownLayout::shownLength(lines), lines.indexOf(u"400\n"_s));
    // A text within both caps is whole; a pair of halves is never cut.
    EXPECT_EQ(MarkdownLayout::shownLength(u"short"_s), 5);
    const QString emoji = QString(MarkdownLayout::shownCharacterLimit - 1, u'a') + u"😀😀"_s;
    EXPECT_EQ(MarkdownLayout::shownLength(emoji), MarkdownLayout::shownCharacterLimit - 1);
}

TEST(LongTextLayout, LinksAndMarkupKeepTheirPlacesAroundTheBreaksPutIn)
{
    const QString run(300, u'y');
    MarkdownLayout layout;
    layout.setWidth(400);
    layout.setMarkdown(run + u" **bold** [site](https://example.com) "_s + run);
    ASSERT_FALSE(layout.isElided());
    // Unbounded, a text past the caps is laid out whole, its runs broken as well.
    MarkdownLayout whole;
    whole.setWidth(400);
    whole.setMarkdown(QString(20'000, u'v'));
    EXPECT_FALSE(whole.isElided());
    EXPECT_EQ(whole.textBetween({}, whole.end()), QString(20'000, u'v'));
    EXPECT_EQ(layout.textBetween({}, layout.end()), run + u" bold site "_s + run);
    // The link is found where it is drawn.
    bool found = false;
    for (qreal y = 0; y < layout.height() && !found; y += 2) {
        for (qreal x = 0; x < 400 && !found; x += 4)
            found = layout.linkAt({x, y}) == u"https://example.com"_s;
    }
    EXPECT_TRUE(found);
}

TEST(LongTextLayout, TheCacheAndTheWidgetShowTheSameBoundedLayout)
{
    MarkdownLayoutCache cache(4, true);
    const QUuid id = QUuid::createUuid();
    const QString text(300'000, u'z');
    const auto layout = cache.layout(id, text, 500, QApplication::font(), ColorScheme::light);
    EXPECT_TRUE(layout->isElided());
    EXPECT_EQ(cache.height(id, text, 500, QApplication::font()), layout->height());
    EXPECT_GT(cache.height(id, text, 300, QApplication::font()), layout->height());

    MarkdownText widget;
    widget.setBounded(true);
    widget.resize(500, 400);
    widget.setMarkdown(text);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    widget.setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(&widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&widget, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), text);
}

TEST(WholeTextView, LinesAreCutForDisplayOnlyAndCopyAsWritten)
{
    const QList<QString> texts = {
        QString(),
        u"one line"_s,
        u"two\nlines\n"_s,
        QString(5 * WholeTextView::pieceLength + 7, u'q'),
        u"head\n"_s + QString(WholeTextView::pieceLength, u'r') + u"\n\n"_s + QString(2 * WholeTextView::pieceLength + 1, u's'),
        QString(WholeTextView::pieceLength - 1, u'a') + u"😀 and on"_s,
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        WholeTextView view;
        view.setWholeText(text);
        const int end = view.document()->characterCount() - 1;
        EXPECT_EQ(view.textBetween(0, end), text);
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
            EXPECT_LE(b.length() - 1, WholeTextView::pieceLength);
    }
    // A selection across pieces copies the text between, whole.
    const QString text = QString(3 * WholeTextView::pieceLength, u'w') + u"\nend"_s;
    WholeTextView view;
    view.setWholeText(text);
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), text);
}

} // namespace
