// The artifacts tab: the search fields, folder sections newest first, and
// the two lines shown when nothing is listed.
#include "AppModel/Shell/ArtifactListModel.h"

#include "AppModel/Shell/GlassBackdrop.h"
#include "support/Printers.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// A fixed instant in UTC, so that the order of the artifacts doesn't depend on the clock or the
// time zone of the machine.
const QDateTime t0 = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

// `minutes` is the age order: a larger number is newer. An empty `directory` puts the artifact in
// the section without a folder, and fresh ids keep artifacts distinct even when titles repeat.
ArtifactRef artifact(const QString &title, const QString &session, std::optional<QString> directory, int minutes)
{
    return {.id = QUuid::createUuid(),
            .sessionID = QUuid::createUuid(),
            .sessionTitle = session,
            .directory = std::move(directory),
            .title = title,
            .symbol = u"chart.bar"_s,
            .createdAt = t0.addSecs(minutes * 60)};
}

QStringList titles(const QList<ArtifactRef> &refs)
{
    QStringList list;
    for (const ArtifactRef &ref : refs)
        list.append(ref.title);
    return list;
}

TEST(ArtifactListModelTest, FiltersByTitleSessionAndPathAndGroupsByFolderNewestFirst)
{
    ArtifactListModel list;
    // Attached while the model is still empty, so it follows the signals of the changes below. In
    // Fatal mode an inconsistent row or index aborts the run.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(list.emptyText(), u"No artifacts yet — charts, tables, and generated media appear here."_s);

    // Given out of order on purpose of the sort: minutes 1 and 3 share a folder, so Churn table
    // goes before Revenue chart, and that section's newest, 3, puts it ahead of the folderless one
    // at 2.
    list.setArtifacts({
        artifact(u"Revenue chart"_s, u"Q4 report"_s, u"/work/acme/finance"_s, 1),
        artifact(u"Churn table"_s, u"Retention"_s, u"/work/acme/finance"_s, 3),
        artifact(u"Logo"_s, u"Branding"_s, std::nullopt, 2),
    });
    ASSERT_EQ(list.artifactFolders().size(), 2);
    EXPECT_EQ(list.artifactFolders()[0].name, u"finance"_s);
    EXPECT_EQ(titles(list.artifactFolders()[0].items), (QStringList{u"Churn table"_s, u"Revenue chart"_s}));
    EXPECT_EQ(list.artifactFolders()[1].name, u"No folder"_s);
    // Top-level rows are folders, not artifacts: three artifacts make two rows, and the artifacts
    // are children of those rows.
    EXPECT_EQ(list.rowCount(), 2);
    const QModelIndex finance = list.index(0, 0);
    EXPECT_EQ(finance.data(Qt::ToolTipRole), u"/work/acme/finance"_s);
    EXPECT_EQ(list.index(0, 0, finance).data(Qt::ToolTipRole), u"Churn table — Retention"_s);

    struct Case {
        QString query;
        QStringList kept;
    };
    // Matching ignores case in both directions: "q4" finds "Q4 report" and "LOGO" finds "Logo".
    // The order of `kept` isn't the folder order, as the filtered list stays in the order given.
    const Case cases[] = {
        {u"q4"_s, {u"Revenue chart"_s}},            // the session's title
        {u"acme"_s, {u"Revenue chart"_s, u"Churn table"_s}}, // a middle path component
        {u"LOGO"_s, {u"Logo"_s}},
    };
    for (const Case &c : cases) {
        list.setSearchText(c.query);
        EXPECT_EQ(titles(list.filteredArtifacts()), c.kept) << c.query.toStdString();
        // As long as something is listed there is no text at all, which differs from an empty
        // string.
        EXPECT_EQ(list.emptyText(), std::nullopt);
    }
    list.setSearchText(u"nothing like it"_s);
    EXPECT_EQ(list.rowCount(), 0);
    // With artifacts present but none matching, the line quotes the query instead of using the
    // message for an empty collection.
    EXPECT_EQ(list.emptyText(), u"No matches for “nothing like it”"_s);
}

// The dark scheme darkens with a black wash and marks the top edge with faint white; the light one
// uses white for both, at higher strength. The second number of a tint is compared along with its
// role.
TEST(GlassBackdropTest, ColoursPerScheme)
{
    using GlassBackdrop::colors;
    EXPECT_EQ(colors(ColorScheme::dark).wash, (ColorTint{ColorRole::black, 0.06}));
    EXPECT_EQ(colors(ColorScheme::dark).topLine, (ColorTint{ColorRole::white, 0.055}));
    EXPECT_EQ(colors(ColorScheme::dark).gradientEnd, (ColorTint{ColorRole::black, 0.1}));
    EXPECT_EQ(colors(ColorScheme::light).wash, (ColorTint{ColorRole::white, 0.12}));
    EXPECT_EQ(colors(ColorScheme::light).topLine, (ColorTint{ColorRole::white, 0.3}));
    EXPECT_EQ(colors(ColorScheme::light).gradientMiddle, (ColorTint{ColorRole::accent, 0.035}));
}

} // namespace
