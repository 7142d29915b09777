// MarkdownText on the test display: what the blocks show after inline markup
// is read, links, images, code scrolling, growth, and screenshots of a reply
// in both schemes (build/dev/screenshots/markdown-reply-light.png, -dark.png).
#include "AppUI/Notebook/MarkdownText.h"

#include "AppUI/Kit/Theme.h"

#include "support/Deadlines.h"
#include "support/TempWorkspace.h"
#include "support/app/Screenshots.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// A file that can't be opened gives an empty text and no failure here; the growth test asserts
// that there is text before it goes on.
QString reply()
{
    QFile file(test::testData(u"AppModel/Notebook/reply.md"_s));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What each block shows, laid out 600 pixels wide.
QStringList shownTexts(const QString &markdown)
{
    MarkdownLayout layout;
    layout.setWidth(600);
    layout.setMarkdown(markdown);
    QStringList shown;
    for (qsizetype i = 0; i < layout.blocks().size(); ++i)
        shown.append(layout.shownText(i));
    return shown;
}

TEST(MarkdownText, ReadsOnlyInlineMarkupAndKeepsTheTextAsItStands)
{
    // A line's first marker is read and what follows stays text, so "- 1. one" shows "1. one". A
    // bullet or a heading mark is dropped, but a list number is kept. Table cells are joined by
    // tabs and rows by newlines, without the dashed row; the last row has one cell for two
    // columns, so it is filled up to "1" and a tab.
    const QList<std::pair<QString, QStringList>> cases = {
        {u"**bold**, *italic*, `code` and [a link](https://example.com)"_s, {u"bold, italic, code and a link"_s}},
        {u"1. first\n2. second"_s, {u"1. first"_s, u"2. second"_s}},
        {u"- 1. one\n- # hash\n- > arrow\n- + plus"_s, {u"1. one"_s, u"# hash"_s, u"> arrow"_s, u"+ plus"_s}},
        {u"> - quoted item"_s, {u"- quoted item"_s}},
        {u"- * starred"_s, {u"* starred"_s}},
        {u"-     four spaces"_s, {u"    four spaces"_s}},
        {u"two  spaces   stay"_s, {u"two  spaces   stay"_s}},
        {u"---\n\n***\n\n===\n\n12) twelve"_s, {u"---"_s, u"***"_s, u"==="_s, u"12) twelve"_s}},
        {u"[ref]: https://example.com"_s, {u"[ref]: https://example.com"_s}},
        {u"<b>raw</b> <img src=\"file:///etc/hostname\"> <script>x()</script>"_s,
         {u"<b>raw</b> <img src=\"file:///etc/hostname\"> <script>x()</script>"_s}},
        {u"## Title ##"_s, {u"Title ##"_s}},
        {u"| a | **b** |\n|---|---|\n| `1` |"_s, {u"a\tb\n1\t"_s}},
        {u"```\n**not bold** <b>\n```"_s, {u"**not bold** <b>"_s}},
    };
    for (const auto &[markdown, shown] : cases)
        EXPECT_EQ(shownTexts(markdown), shown) << markdown.toStdString();
}

// Records what the desktop was asked to open, per scheme.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this by its name given as a string, so it has to stay a slot with
    // this name and a single QUrl. Declaring the class in a .cpp file is why the .moc file is
    // included at the end.
    void open(const QUrl &url) { opened.append(url); }
};

TEST(MarkdownText, LinksOpenOnlyWebAndMailAddresses)
{
    // Holds the scheme of each link in the table below. A link that was followed against the rule
    // is then recorded by the handler instead of reaching the real desktop, so a scheme added to
    // the table belongs here too.
    const QStringList schemes = {u"http"_s, u"https"_s, u"mailto"_s, u"file"_s, u"javascript"_s,
                                 u"ftp"_s, u"ssh"_s, u"vscode"_s, u"smb"_s, u"data"_s};
    OpenedUrls desktop;
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &desktop, "open");

    const QList<std::pair<QString, bool>> links = {
        {u"https://example.com/page"_s, true},
        {u"http://example.com/"_s, true},
        {u"mailto:someone@example.com"_s, true},
        {u"file:///etc/passwd"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"ftp://example.com/file"_s, false},
        {u"ssh://example.com"_s, false},
        {u"vscode://file/etc/passwd"_s, false},
        {u"smb://server/share"_s, false},
        {u"data:text/plain,hello"_s, false},
    };
    for (const auto &[link, opens] : links) {
        desktop.opened.clear();
        // The long link text starts the line, so a point 8 pixels in is sure to fall on it.
        MarkdownText view(u"[a link that fills the start of its line](%1)"_s.arg(link));
        view.resize(600, view.heightForWidth(600));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, test::scaledMs(5000)));
        const QPoint onLink(8, int(view.layout().blockRect(0).center().y()));
        // Only what the view will follow shows as a link.
        EXPECT_EQ(view.layout().linkAt(onLink), opens ? link : QString()) << link.toStdString();
        // A real click goes through the widget's own handling, which the layout's answer above
        // does not cover.
        QTest::mouseClick(&view, Qt::LeftButton, {}, onLink);
        EXPECT_EQ(desktop.opened, opens ? QList<QUrl>{QUrl(link)} : QList<QUrl>{}) << link.toStdString();
    }
    // The handlers hold for the whole process and point at a local object, so they are taken out
    // before it goes.
    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

TEST(MarkdownText, ImagesInModelTextLoadNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString picture = folder.filePath(u"secret.png"_s);
    // The picture exists, so a request for it would be for something that can be loaded.
    QImage(8, 8, QImage::Format_RGB32).save(picture);
    const QString fileUrl = QUrl::fromLocalFile(picture).toString();

    QList<QUrl> asked;
    // The provider is shared by the whole process. It is replaced before the view is made, so a
    // request during construction counts as well, and put back before the results are checked.
    const QTextDocument::ResourceProvider before = QTextDocument::defaultResourceProvider();
    QTextDocument::setDefaultResourceProvider([&asked](const QUrl &url) {
        asked.append(url);
        return QVariant();
    });
    // Three ways to name an image: a raw tag, markdown with a local address, and markdown with a
    // remote address inside a list item. arg() fills both places of %1.
    MarkdownText view(u"An image: <img src=\"%1\">\n\n![the chart](%1)\n\n- ![remote](http://127.0.0.1:9/x.png)"_s.arg(fileUrl));
    view.resize(600, view.heightForWidth(600));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, test::scaledMs(5000)));
    // Painting once more catches an image that would be asked for just when it is drawn.
    view.grab();
    QTextDocument::setDefaultResourceProvider(before);

    // value(0) gives an empty QUrl when the list is empty, so the message can be built without an
    // index out of range.
    EXPECT_TRUE(asked.isEmpty()) << asked.value(0).toString().toStdString();
    // The raw tag stays as written, while the two markdown images show their alternative text.
    EXPECT_EQ(view.layout().shownText(0), u"An image: <img src=\"%1\">"_s.arg(fileUrl));
    EXPECT_EQ(view.layout().shownText(1), u"the chart"_s);
    EXPECT_EQ(view.layout().shownText(2), u"remote"_s);
}

TEST(MarkdownText, AGrowingReplyLaysOutOnlyItsLastBlocksAndEndsAsAFreshView)
{
    const QString text = reply();
    ASSERT_FALSE(text.isEmpty());
    MarkdownLayout grown;
    grown.setWidth(720);
    // Steps of seven characters cut the text in the middle of words, markers and fences, as a
    // streamed reply would. min() keeps the last step within the text.
    for (qsizetype at = 0; at < text.size(); at += 7) {
        // Taken before the new text is set. With three blocks before, the first changed one may be
        // number 2, as new text can alter the last block, but not an earlier one; max() covers the
        // first step, where there is no block yet.
        const qsizetype before = grown.blocks().size();
        grown.setMarkdown(text.first(std::min(at + 7, text.size())));
        // Only the block that was last, and what follows it, were laid out.
        EXPECT_GE(grown.firstChangedBlock(), std::max<qsizetype>(before - 1, 0)) << at;
    }
    MarkdownLayout fresh;
    fresh.setWidth(720);
    fresh.setMarkdown(text);
    // An ASSERT, because the loop below uses the same index in both layouts.
    ASSERT_EQ(grown.blocks(), fresh.blocks());
    EXPECT_EQ(grown.height(), fresh.height());
    for (qsizetype i = 0; i < fresh.blocks().size(); ++i) {
        EXPECT_EQ(grown.blockRect(i), fresh.blockRect(i)) << i;
        EXPECT_EQ(grown.shownText(i), fresh.shownText(i)) << i;
    }

    // An edit that is no growth lays out again from the block it changed.
    MarkdownLayout edited;
    edited.setWidth(720);
    edited.setMarkdown(u"# One\n\ntwo\n\nthree"_s);
    // The heading, block 0, is the same in both texts, so work starts at block 1, where "two"
    // became "2".
    edited.setMarkdown(u"# One\n\n2\n\nthree"_s);
    EXPECT_EQ(edited.firstChangedBlock(), 1);
}

QImage painted(const MarkdownLayout &layout)
{
    // The height is rounded up and given one pixel more, so that a fraction of a last row is not
    // cut off. The width is the layout's own, so it must have been set before.
    QImage image(int(layout.width()), int(std::ceil(layout.height())) + 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    layout.paint(&painter, QPointF(0, 0), QRectF(image.rect()));
    // The painter is ended before the image it draws on is returned.
    painter.end();
    return image;
}

// A layout pass asks a text's height at several widths before it settles; a
// text on one line keeps its line at a width it fits. Whatever widths came
// before, the layout measures, places and paints as a fresh one at the last.
TEST(MarkdownText, ALayoutTakenThroughSeveralWidthsEndsAsAFreshOneAtTheLast)
{
    // Chosen for their different ways of taking a width: one line, paragraphs that wrap, a list,
    // code, a table, right-to-left text, no text, and a full reply.
    const QList<QString> texts = {
        u"@pellox please look at item 0"_s,
        u"Done with step 1: the **parser** now handles `nested` cases.\n\n- one\n- two"_s,
        u"A paragraph long enough to wrap onto a second line at the narrower of these widths, and a third."_s,
        u"```\nlet total = rows.map(amount).sum()\n```"_s,
        u"| a | b |\n|---|---|\n| one | two |"_s,
        u"مرحبا بالعالم"_s,
        QString(),
        reply(),
    };
    // The last width of a walk is the one the fresh layout gets. Among them are a return to the
    // first width, jumps from narrow to wide and back, and steps of one or two pixels, where a
    // line kept by mistake would show.
    const QList<QList<int>> walks = {{480, 650, 368, 2500, 100, 109, 650}, {650, 2500, 650}, {100, 2500},
                                     {2500, 120}, {300, 301, 299}};
    for (const bool wrapsCode : {false, true}) {
        for (const QString &text : texts) {
            for (const QList<int> &walk : walks) {
                MarkdownLayout walked;
                walked.setWrapsCode(wrapsCode);
                // Here the text comes before the first width, and in the fresh layout after it, so
                // the two orders of calls must also lead to the same result.
                walked.setMarkdown(text);
                for (const int width : walk)
                    walked.setWidth(width);
                MarkdownLayout fresh;
                fresh.setWrapsCode(wrapsCode);
                fresh.setWidth(walk.last());
                fresh.setMarkdown(text);
                const QString where = text.left(20) + u" after "_s + QString::number(walk.first());
                ASSERT_EQ(walked.height(), fresh.height()) << where.toStdString();
                for (qsizetype i = 0; i < fresh.blocks().size(); ++i)
                    EXPECT_EQ(walked.blockRect(i), fresh.blockRect(i)) << where.toStdString() << " block " << i;
                // One pixel inside the right edge, so on a short first line the point lies past
                // the text, where the position found depends on how the line was placed in the
                // width.
                EXPECT_EQ(walked.positionAt(QPointF(walk.last() - 1, 5)), fresh.positionAt(QPointF(walk.last() - 1, 5)))
                    << where.toStdString();
                // Pixels show what equal rectangles can hide, such as a line that is drawn at the
                // wrong place within its block.
                EXPECT_EQ(painted(walked), painted(fresh)) << where.toStdString();
            }
        }
    }
}

// Gives the index of the first code block, or -1 when there is none; the caller asserts on that
// before using it as an index.
qsizetype codeBlockOf(const MarkdownLayout &layout)
{
    for (qsizetype i = 0; i < layout.blocks().size(); ++i) {
        if (layout.blocks()[i].kind == MarkdownBlocks::Kind::code)
            return i;
    }
    return -1;
}

TEST(MarkdownText, CodeScrollsSidewaysInTheWidgetAndIsClippedInAPaintedRow)
{
    const QString markdown = u"Before\n\n```\nshort\n"_s + QString(300, u'x') + u"\n```\n\nAfter"_s;
    MarkdownText view(markdown);
    view.resize(400, view.heightForWidth(400));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, test::scaledMs(5000)));
    const qsizetype code = codeBlockOf(view.layout());
    ASSERT_GE(code, 0);
    const QPointF inCode = view.layout().blockRect(code).center();
    qreal overflow = 0;
    // Returns the block under the point and writes to overflow how far its longest line reaches
    // past the visible width. That is also the largest offset the scrolling below may reach.
    ASSERT_EQ(view.layout().codeBlockAt(inCode, &overflow), code);
    ASSERT_GT(overflow, 0);
    // Code does not wrap: the block is as tall as its two lines.
    const qreal heightBefore = view.layout().height();

    // Sends one wheel event over the code and tells whether the view took it. The pixel delta is
    // left empty, so the angle alone decides the distance.
    const auto wheel = [&](QPoint angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(inCode, view.mapToGlobal(inCode), QPoint(), angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    };
    // With Shift held, one notch of 120 down moves the code 30 pixels sideways.
    EXPECT_TRUE(wheel({0, -120}, Qt::ShiftModifier));
    EXPECT_EQ(view.codeOffset(code), 30);
    // A thousand notches at 30 pixels would be 30,000, far past the end, so the offset must stop
    // at the overflow; the same distance back must stop at 0.
    EXPECT_TRUE(wheel({-120 * 1000, 0}, {}));
    EXPECT_EQ(view.codeOffset(code), overflow);
    EXPECT_TRUE(wheel({120 * 1000, 0}, {}));
    EXPECT_EQ(view.codeOffset(code), 0);
    // A plain vertical wheel belongs to the scroll area around.
    EXPECT_FALSE(wheel({0, -120}, {}));
    // Scrolling moves what is drawn inside the block and must not change the layout's size.
    EXPECT_EQ(view.layout().height(), heightBefore);
    test::saveScreenshot(view, u"markdown-code-scrolled"_s);

    // A delegate paints the same layout into its row and nothing past it.
    QImage row(600, 300, QImage::Format_ARGB32_Premultiplied);
    // Starts fully transparent, so a pixel with an alpha above 0 was painted by the row.
    row.fill(Qt::transparent);
    MarkdownLayout rowLayout;
    {
        QPainter painter(&row);
        // The target covers x from 10 to 309 and y from 10 to 289, the bounds the loop below
        // tests. The layout is passed in empty, and paint() gives it its width, style and text.
        MarkdownText::paint(&painter, QRect(10, 10, 300, 280), rowLayout, markdown, view.font(), ColorScheme::light);
    }
    EXPECT_EQ(rowLayout.blocks(), view.layout().blocks());
    bool paintedInside = false;
    for (int y = 0; y < row.height(); ++y) {
        for (int x = 0; x < row.width(); ++x) {
            const bool inside = x >= 10 && x < 310 && y >= 10 && y < 290;
            if (qAlpha(row.pixel(x, y)) != 0) {
                // An ASSERT stops at the first stray pixel; an EXPECT could report thousands of
                // them.
                ASSERT_TRUE(inside) << x << "," << y;
                paintedInside = true;
            }
        }
    }
    // Without this, a row in which nothing was painted would pass the check above.
    EXPECT_TRUE(paintedInside);
}

TEST(MarkdownText, DraggingSelectsTextThatCopiesAsShown)
{
    MarkdownText view(u"# Title\n\nFirst **strong** words\n\n| a | b |\n|---|---|\n| 1 | 2 |"_s);
    view.resize(500, view.heightForWidth(500));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, test::scaledMs(5000)));
    const QPointF start(0, 2);
    // Two pixels inside the bottom right of block 2, the table, so the drag runs from the title to
    // the last cell.
    const QPointF finish(view.width() - 2, view.layout().blockRect(2).bottom() - 2);
    QTest::mousePress(&view, Qt::LeftButton, {}, start.toPoint());
    // Built by hand so that it carries the left button as held. The button that caused the event
    // is NoButton, as no button changes during a move.
    QMouseEvent move(QEvent::MouseMove, finish, view.mapToGlobal(finish), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, finish.toPoint());
    // Blocks are joined by a single newline, whatever blank lines lay between them, and table
    // cells by a tab; the markup is left out.
    EXPECT_EQ(view.selectedText(), u"Title\nFirst strong words\na\tb\n1\t2"_s);
    test::saveScreenshot(view, u"markdown-selection"_s);

    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), view.selectedText());

    // A click without a drag selects nothing; Ctrl+A selects everything.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(view.selectedText().isEmpty());
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selectedText(), u"Title\nFirst strong words\na\tb\n1\t2"_s);
}

// Rows that draw markdown without a widget, as the transcript's do: one
// layout per row, kept between paints.
class MarkdownRows : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int inset = 12;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        MarkdownLayout &layout = layoutOf(index);
        // Style, width and text are set on each call, because the kept layout may still hold
        // another width or an older text. The height is read after them.
        layout.setStyle(option.font, Kit::schemeOf(option.widget));
        layout.setWidth(option.rect.width() - 2 * inset);
        layout.setMarkdown(index.data().toString());
        // Rounded up so the last line is not cut, then the inset above and below is added: a
        // layout 100.3 high gives 101 + 24 = 125.
        return {option.rect.width(), int(std::ceil(layout.height())) + 2 * inset};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->setPen(Kit::color(ColorRole::separator, option.widget));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        // The inset taken off both sides leaves the same width that sizeHint measured, so the
        // layout it prepared fits the painted row.
        MarkdownText::paint(painter, option.rect.adjusted(inset, inset, -inset, -inset), layoutOf(index),
                            index.data().toString(), option.font, Kit::schemeOf(option.widget));
    }

private:
    MarkdownLayout &layoutOf(const QModelIndex &index) const
    {
        // Keyed by the row's number alone. If rows move, a slot holds another row's layout until
        // sizeHint or paint gives it the new text, which both do on each call.
        auto &slot = m_layouts[index.row()];
        if (!slot)
            slot = std::make_unique<MarkdownLayout>();
        return *slot;
    }
    // mutable, because sizeHint and paint are const in the base class yet fill this map. The
    // layouts live as long as the delegate.
    mutable std::map<int, std::unique_ptr<MarkdownLayout>> m_layouts;
};

TEST(MarkdownText, ItemRowsPaintTheSameLayoutWithoutAWidget)
{
    QStringListModel replies({u"## A short answer\n\nUse `git rebase -i` and **squash** the fixups."_s, reply()});
    QListView view;
    view.setModel(&replies);
    // setItemDelegate does not take ownership, so the view is made the delegate's parent to have
    // it deleted.
    view.setItemDelegate(new MarkdownRows(&view));
    view.setResizeMode(QListView::Adjust);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With uniform sizes the view would take one row's size for both, and the two replies differ
    // in height.
    view.setUniformItemSizes(false);
    view.resize(520, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, test::scaledMs(5000)));
    // The second row is as tall as its markdown at the row's width.
    MarkdownLayout alone;
    // The row is as wide as the viewport, and the delegate takes its inset off both sides, so this
    // layout has to do the same to be comparable.
    alone.setWidth(view.viewport()->width() - 2 * MarkdownRows::inset);
    alone.setMarkdown(reply());
    EXPECT_EQ(view.visualRect(replies.index(1)).height(), int(std::ceil(alone.height())) + 2 * MarkdownRows::inset);
    EXPECT_FALSE(test::saveScreenshot(view, u"markdown-item-rows"_s).isEmpty());
}

TEST(MarkdownText, AReplyInBothSchemes)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(20, 20, 20, 20);
        // Made without a parent; adding it to the window's layout makes it the window's child,
        // which then deletes it.
        auto *view = new MarkdownText(reply());
        layout->addWidget(view);
        // Applied once the view is in the window, so the view takes the scheme from its parent.
        Kit::applyScheme(&window, scheme);
        window.resize(760, 10);
        // The height is asked for at the same 760 pixels the window gets, so the view is neither
        // cut nor stretched. The margins of 20 on both sides leave it 760 - 40 = 720 pixels of
        // width, and its height must equal the layout's, rounded up.
        window.resize(760, window.heightForWidth(760));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test::scaledMs(5000)));
        EXPECT_EQ(view->width(), 720);
        EXPECT_EQ(view->height(), int(std::ceil(view->layout().height())));
        const QString name = scheme == ColorScheme::light ? u"markdown-reply-light"_s : u"markdown-reply-dark"_s;
        EXPECT_FALSE(test::saveScreenshot(window, name).isEmpty());
    }
}

} // namespace

#include "MarkdownTextTests.moc"
