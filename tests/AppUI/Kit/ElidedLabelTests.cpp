// A label given less room than its text shows the text cut with "…" and the
// whole of it as its tooltip; text limited to a number of lines ends its last
// one with "…" only when more would follow.
#include "AppUI/Kit/ElidedLabel.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using pellox::Kit::ElidedLabel;

TEST(KitElidedLabel, ShowsItsWholeTextWithRoomAndCutsItWithTheWholeAsItsTooltipWithout)
{
    ElidedLabel label;
    label.setFullText(u"pellox/session-quarterly-revenue-7F3A"_s);
    // Shown, as in a window: a hidden widget hears of its size only once shown.
    label.show();
    const int whole = label.sizeHint().width();
    EXPECT_LT(label.minimumSizeHint().width(), whole / 4) << "a layout may give it less than its text";

    struct Case {
        int width;
        bool elided;
    };
    for (const Case c : {Case{whole, false}, Case{whole + 40, false}, Case{whole - 1, true}, Case{whole / 2, true},
                         Case{label.minimumSizeHint().width(), true}}) {
        SCOPED_TRACE(c.width);
        label.resize(c.width, label.sizeHint().height());
        EXPECT_EQ(label.isElided(), c.elided);
        if (c.elided) {
            EXPECT_TRUE(label.text().endsWith(u"…"_s)) << label.text().toStdString();
            EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), c.width);
            EXPECT_EQ(label.toolTip(), label.fullText());
        } else {
            EXPECT_EQ(label.text(), label.fullText());
            EXPECT_TRUE(label.toolTip().isEmpty());
        }
        // Hints stay those of the whole text, whatever is shown.
        EXPECT_EQ(label.sizeHint().width(), whole);
    }
    // A new text is measured and cut anew.
    label.resize(whole / 2, label.sizeHint().height());
    label.setFullText(u"main"_s);
    EXPECT_EQ(label.text(), u"main"_s);
    EXPECT_TRUE(label.toolTip().isEmpty());
}

TEST(KitElidedLabel, LinesAreLimitedAndOnlyACutLastLineEndsWithAnEllipsis)
{
    QFont font;
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    const QString sentence = u"Scaffolds a browser front end and an API server with a shared schema."_s;
    const int width = metrics.horizontalAdvance(u"Scaffolds a browser front"_s);
    struct Case {
        QString text;
        int maxLines;
        qsizetype lines;
        bool cut;
    };
    const Case cases[] = {
        {u"Short."_s, 2, 1, false},
        {sentence, 2, 2, true},
        {sentence, 8, -1, false},
        {sentence, 1, 1, true},
        {QString(), 2, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " in " + std::to_string(c.maxLines));
        const QStringList lines = pellox::Kit::elidedLines(c.text, font, width, c.maxLines);
        if (c.lines >= 0)
            EXPECT_EQ(lines.size(), c.lines);
        EXPECT_LE(lines.size(), c.maxLines);
        for (const QString &line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
        EXPECT_EQ(!lines.isEmpty() && lines.last().endsWith(u"…"_s), c.cut);
        if (!c.cut)
            EXPECT_EQ(lines.join(u' ').simplified(), c.text.simplified());
    }
}
