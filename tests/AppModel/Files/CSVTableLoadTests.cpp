// The table view's load on real table files (Debian's dataset files and
// written cases): widths, the row cap, the size cap without reading, and the
// notes for files that are not tables.
#include "AppModel/Files/CSVTableLoad.h"

#include "AppModel/Files/CSVRowsModel.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"

#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using pellox::test::TempWorkspace;
using pellox::test::testData;

namespace pellox {
namespace {


QString fixture(const QString &name)
{
    return testData(u"AppModel/Files/"_s + name);
}

// The row counts include the header: 245 is the header plus 244 data rows, so rows[0] is the
// header and rows[1] the first data row.
TEST(CSVTableLoad, RealDatasetsAndTheWrittenCases)
{
    const CSVTableLoad::Table tips = CSVTableLoad::load(fixture(u"tips.csv"_s));
    // A fatal assertion, because the lines below index rows and widths, which must not be reached
    // when the load gave a note instead of a table.
    ASSERT_FALSE(tips.note);
    EXPECT_EQ(tips.rows.size(), 245);
    EXPECT_EQ(tips.rows[0], (QStringList{u"total_bill"_s, u"tip"_s, u"sex"_s, u"smoker"_s, u"day"_s, u"time"_s, u"size"_s}));
    // "total_bill": 10 characters × 7.2 + 18 = 90; "tip" and every number stay at 64.
    EXPECT_DOUBLE_EQ(tips.widths[0], 90.0);
    EXPECT_DOUBLE_EQ(tips.widths[1], 64.0);
    EXPECT_FALSE(tips.truncated);

    const CSVTableLoad::Table iris = CSVTableLoad::load(fixture(u"iris.csv"_s));
    ASSERT_FALSE(iris.note);
    EXPECT_EQ(iris.rows.size(), 151);
    EXPECT_EQ(iris.widths.size(), 5);
    EXPECT_EQ(CSVTableLoad::load(fixture(u"wine_data.csv"_s)).rows.size(), 179);

    // The carriage returns must not end up in the last cell of a row, and the comma in "Grace, R."
    // must not split that cell.
    EXPECT_EQ(CSVTableLoad::load(fixture(u"crlf.csv"_s)).rows,
              (QList<QStringList>{{u"name"_s, u"city"_s}, {u"Ada"_s, u"London"_s}, {u"Grace, R."_s, u"Arlington"_s}}));
    EXPECT_EQ(CSVTableLoad::load(fixture(u"no-final-newline.csv"_s)).rows.size(), 3);
    // The upper-case suffix still selects tabs as the separator, so the comma stays inside its
    // cell.
    EXPECT_EQ(CSVTableLoad::load(fixture(u"tabs.TSV"_s)).rows[1], (QStringList{u"A"_s, u"comma, inside"_s}));
    const CSVTableLoad::Table ragged = CSVTableLoad::load(fixture(u"ragged.csv"_s));
    EXPECT_EQ(ragged.widths.size(), 4);
    CSVRowsModel rows;
    // The second argument limits all rows, header included, hence the one added to the data row
    // cap.
    rows.setRows(ragged.rows, CSVTableLoad::shownDataRows + 1);
    EXPECT_EQ(rows.columnCount(), 4);
    // A cell with nothing to show reads as empty text, while the header's fourth cell exists only
    // to fill the grid and says so through fillerRole.
    EXPECT_EQ(rows.index(1, 2).data().toString(), QString());
    EXPECT_TRUE(rows.index(0, 3).data(CSVRowsModel::fillerRole).toBool());
    // The header row, then a clear first data row and a shaded second.
    EXPECT_TRUE(rows.index(0, 0).data(CSVRowsModel::isHeaderRole).toBool());
    EXPECT_FALSE(rows.index(1, 0).data(CSVRowsModel::zebraRole).toBool());
    EXPECT_TRUE(rows.index(2, 0).data(CSVRowsModel::zebraRole).toBool());

    const struct {
        const char *file;
        const char *note;
    } notes[] = {
        {"latin1.csv", CSVTableLoad::unreadableNote},
        {"unclosed.csv", CSVTableLoad::unreadableNote},
        {"missing.csv", CSVTableLoad::unreadableNote},
    };
    // All three cases share one note, so the file name streamed at the end is what tells a failing
    // case apart.
    for (const auto &c : notes)
        EXPECT_EQ(CSVTableLoad::load(fixture(QString::fromUtf8(c.file))).note, QString::fromUtf8(c.note)) << c.file;
}

TEST(CSVTableLoad, WidthsRowCapAndSizeCap)
{
    TempWorkspace ws;
    EXPECT_EQ(CSVTableLoad::load(ws.write(u"empty.csv"_s, "")).note, u"Empty file"_s);

    // 100 characters make 320 points; a long cell after row 200 widens nothing.
    QList<QStringList> rows{{u"empty"_s, u"wide"_s, u"late"_s}};
    // With the header this makes 300 rows. The long cell in row 5 lies inside the measured part,
    // the one in row 250 outside it.
    for (int r = 1; r < 300; ++r)
        rows.append({QString(), r == 5 ? QString(100, u'w') : u"x"_s, r == 250 ? QString(100, u'l') : u"y"_s});
    // 100 × 7.2 + 18 = 738 is cut to the upper bound of 320, and the other columns rise to the
    // lower bound of 64. Exact comparison of doubles works because every expected value is a
    // bound, not a computed product.
    EXPECT_EQ(CSVTableLoad::columnWidths(rows), (QList<double>{64.0, 320.0, 64.0}));

    QByteArray shown = "h\n";
    for (int r = 0; r < 5000; ++r)
        shown += QByteArray::number(r) + '\n';
    // Only the last line feed is dropped here. The cut file below needs it, or "4999" and "5000"
    // would join into one row and the cap would not be passed.
    const CSVTableLoad::Table full = CSVTableLoad::load(ws.write(u"full.csv"_s, shown.chopped(1)));
    EXPECT_EQ(full.rows.size(), 5001);
    EXPECT_FALSE(full.truncated);
    const CSVTableLoad::Table cut = CSVTableLoad::load(ws.write(u"cut.csv"_s, shown + "5000"));
    // The row past the cap stays in the loaded list: header + 5000 + 1 = 5002. The model's own
    // limit then brings the drawn rows down to 5001.
    EXPECT_EQ(cut.rows.size(), 5002);
    EXPECT_TRUE(cut.truncated);
    CSVRowsModel drawn;
    drawn.setRows(cut.rows, CSVTableLoad::shownDataRows + 1);
    EXPECT_EQ(drawn.rowCount(), 5001);
    EXPECT_EQ(CSVTableLoad::moreRowsLine(), u"\u2026 more rows (showing the first 5000)"_s);

    QByteArray exact(4'000'000, 'a');
    // Replaces a byte rather than adding one, so the size stays at exactly 4,000,000, the largest
    // accepted; one more byte is refused.
    exact[1000] = '\n';
    EXPECT_FALSE(CSVTableLoad::load(ws.write(u"exact.csv"_s, exact)).note);
    EXPECT_EQ(CSVTableLoad::load(ws.write(u"over.csv"_s, exact + "a")).note, u"File too large to render as a table"_s);

    // A sparse 100 MB file is refused from its size alone.
    const QString sparse = ws.write(u"sparse.csv"_s, "a,b\n");
    // Growing the file this way writes no data. If it failed, the file would remain a tiny valid
    // table, so the test stops here.
    ASSERT_EQ(::truncate(QFile::encodeName(sparse).constData(), 100'000'000), 0);
    // Taken right before the load, so that reads made by the earlier cases don't count towards the
    // 64 KiB allowance.
    const qint64 before = test::bytesReadByThisProcess();
    EXPECT_EQ(CSVTableLoad::load(sparse).note, u"File too large to render as a table"_s);
    EXPECT_LT(test::bytesReadByThisProcess() - before, 64 * 1024);
}

} // namespace
} // namespace pellox
