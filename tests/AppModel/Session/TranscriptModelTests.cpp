// The transcript's operations and the row signals views receive for them.
#include "AppModel/Session/TranscriptModel.h"

#include "support/Printers.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

using Kind = TranscriptItem::Kind;

// The title is the kind's raw name, which is why the roles test below finds "activity" as its
// title.
TranscriptItem row(Kind kind, const QString &body)
{
    return {.kind = kind, .title = toString(kind), .body = body};
}

// Every signal an attached view would get, in order, with its rows.
struct Recorder {
    QStringList events;

    // The lambdas hold this recorder's address while the connections last as long as the model.
    // The recorder must therefore not be copied or moved, and the model must not signal after it
    // is gone.
    explicit Recorder(TranscriptModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex &, int first, int last) { add(u"inserted"_s, first, last); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex &, int first, int last) { add(u"removed"_s, first, last); });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex &from, const QModelIndex &to) { add(u"changed"_s, from.row(), to.row()); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { events.append(u"reset"_s); });
        QObject::connect(&model, &TranscriptModel::changed, &model, [this] { events.append(u"whole"_s); });
    }
    void add(const QString &what, int first, int last) { events.append(u"%1 %2-%3"_s.arg(what).arg(first).arg(last)); }
    // Taking also empties the list, so each expectation sees only what happened since the one
    // before.
    QStringList take() { return std::exchange(events, {}); }
};

} // namespace

TEST(TranscriptModel, EachOperationSignalsOnlyItsRows)
{
    TranscriptModel model;
    // The tester listens to the model as well and checks every signal against Qt's rules for item
    // models. In fatal mode a broken rule ends the run at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Recorder recorder(model);

    EXPECT_EQ(model.append(row(Kind::user, u"hi"_s)), 0);
    EXPECT_EQ(model.append(row(Kind::assistant, u""_s)), 1);
    // Each operation sends its row signal first and the model's own changed signal after it, so a
    // listener to the latter finds the rows already updated.
    EXPECT_EQ(recorder.take(), (QStringList{u"inserted 0-0"_s, u"whole"_s, u"inserted 1-1"_s, u"whole"_s}));

    // Text that arrives in pieces is added in place. Each piece gives one change of the same row,
    // with no rows removed or inserted.
    model.change(1, [](TranscriptItem &item) { item.body += u"Hel"_s; });
    model.change(1, [](TranscriptItem &item) { item.body += u"lo"_s; });
    EXPECT_EQ(recorder.take(), (QStringList{u"changed 1-1"_s, u"whole"_s, u"changed 1-1"_s, u"whole"_s}));
    EXPECT_EQ(model.data(model.index(1), TranscriptModel::BodyRole).toString(), u"Hello"_s);

    model.insert(1, row(Kind::acknowledgment, u"on it"_s));
    EXPECT_EQ(recorder.take(), (QStringList{u"inserted 1-1"_s, u"whole"_s}));
    // The insertion at row 1 pushed the assistant's text down to row 2 untouched.
    EXPECT_EQ(model.at(2).body, u"Hello"_s);

    // The id has to be read before the replacement, which brings in an item with an id of its own.
    // After it the old id is found nowhere and gives -1.
    const QUuid notice = model.at(1).id;
    model.replace(1, row(Kind::usage, u"key — free tier"_s));
    EXPECT_EQ(recorder.take(), (QStringList{u"changed 1-1"_s, u"whole"_s}));
    EXPECT_EQ(model.rowOf(notice), -1);
    EXPECT_EQ(model.rowOf(model.at(1).id), 1);

    model.remove(0);
    EXPECT_EQ(recorder.take(), (QStringList{u"removed 0-0"_s, u"whole"_s}));
    // The second argument is a number of rows, so zero is a call without effect. Three rows less
    // the one removed above leave two.
    model.remove(0, 0);
    EXPECT_TRUE(recorder.take().isEmpty()) << "removing nothing tells nobody";
    EXPECT_EQ(model.size(), 2);

    model.reset({row(Kind::system, u"cleared"_s)});
    EXPECT_EQ(recorder.take(), (QStringList{u"reset"_s, u"whole"_s}));
    EXPECT_EQ(model.rowCount(), 1);
    model.remove(0, 1);
    model.reset();
    EXPECT_TRUE(model.isEmpty());
}

// User and assistant rows start with the speaker in place of the title, and line breaks in the
// body are read as spaces. Other rows join title and body with a comma, leaving out whichever is
// empty.
TEST(TranscriptModel, EachRowIsReadAloudAsWhoSpeaksAndWhatIsSaid)
{
    struct Case {
        TranscriptItem item;
        QString spoken;
    };
    // With its title cleared, the failed row shows that "Error" comes from the flag and that the
    // empty title leaves no stray comma.
    TranscriptItem failed = row(Kind::system, u"Rate limited"_s);
    failed.title.clear();
    failed.isError = true;
    const QList<Case> cases{
        {row(Kind::user, u"Add a\nlogin page"_s), u"You: Add a login page"_s},
        {row(Kind::assistant, u"Done."_s), u"Assistant: Done."_s},
        {{.kind = Kind::activity, .title = u"Ran 2 commands"_s, .body = {}}, u"Ran 2 commands"_s},
        {{.kind = Kind::diff, .title = u"notes.txt"_s, .body = u"+1 -1"_s}, u"notes.txt, +1 -1"_s},
        {failed, u"Error, Rate limited"_s},
    };
    TranscriptModel model;
    for (const Case &each : cases)
        model.append(each.item);
    // The items were appended in the order of the cases, so i serves as both the case number and
    // the row.
    for (int i = 0; i < cases.size(); ++i)
        EXPECT_EQ(model.data(model.index(i), Qt::AccessibleTextRole).toString(), cases[i].spoken) << i;
}

TEST(TranscriptModel, RolesExposeTheItem)
{
    TranscriptModel model;
    TranscriptItem activity = row(Kind::activity, u"done"_s);
    activity.isCollapsed = true;
    // Only the second of the two steps is running, which is enough for RunningStepRole to be true.
    activity.steps = {{.kind = ActivityStep::Kind::reasoning}, {.kind = ActivityStep::Kind::tool, .title = u"bash"_s, .running = true}};
    activity.attachments = {{.name = u"a.txt"_s}};
    model.append(activity);
    const QModelIndex index = model.index(0);

    EXPECT_EQ(model.data(index, TranscriptModel::IdRole).toUuid(), activity.id);
    EXPECT_EQ(model.data(index, TranscriptModel::KindRole).toInt(), int(Kind::activity));
    EXPECT_EQ(model.data(index, TranscriptModel::KindNameRole).toString(), u"activity"_s);
    EXPECT_EQ(model.data(index, TranscriptModel::TitleRole).toString(), u"activity"_s);
    EXPECT_EQ(model.data(index, Qt::DisplayRole).toString(), u"done"_s);
    EXPECT_TRUE(model.data(index, TranscriptModel::IsCollapsedRole).toBool());
    EXPECT_FALSE(model.data(index, TranscriptModel::IsErrorRole).toBool());
    EXPECT_EQ(model.data(index, TranscriptModel::StepCountRole).toInt(), 2);
    EXPECT_TRUE(model.data(index, TranscriptModel::RunningStepRole).toBool());
    EXPECT_EQ(model.data(index, TranscriptModel::AttachmentCountRole).toInt(), 1);
    EXPECT_FALSE(model.data(index, TranscriptModel::HasPreviewRole).toBool());
    // This role hands out a pointer to the item and not a copy. A failed conversion would give
    // null, so that is ruled out before the pointer is used.
    const auto *item = model.data(index, TranscriptModel::ItemRole).value<const TranscriptItem *>();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->id, activity.id);
    // The model has one row, so row 1 is past its end and gives an invalid value instead of a
    // crash.
    EXPECT_FALSE(model.data(model.index(1), TranscriptModel::BodyRole).isValid());
    EXPECT_TRUE(model.roleNames().contains(TranscriptModel::BodyRole));
}
