// Files attached to cards: copies in the card's folder, rows and events on the card.
#include "AppModel/Boards/BoardsViewModel.h"

#include "support/Deadlines.h"
#include "support/app/BoardsFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

TEST(BoardAttachments, AttachingSkipsWhatCannotBeCopied)
{
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s});
    const Card card = boardCard(board.columns[0].id, u"c"_s);
    board.cards = {card};
    f.stored(board);
    BoardsViewModel &boards = f.start();
    const TempWorkspace sources;
    const QString notes = sources.write(u"notes.txt"_s, "notes");
    const QString odd = sources.write(u"a:b.txt"_s, "odd");

    const struct {
        QList<QUrl> urls;
        QStringList names; // the rows added, in order
        QString event;     // none when nothing is attached
    } cases[] = {
        {{QUrl::fromLocalFile(notes), QUrl::fromLocalFile(sources.path(u"missing.txt"_s)), QUrl::fromLocalFile(odd)},
         {u"notes.txt"_s, u"a:b.txt"_s}, u"Attached notes.txt, a:b.txt"_s},
        {{QUrl::fromLocalFile(notes)}, {u"notes.txt"_s}, u"Attached notes.txt"_s},
        {{QUrl(u"https://example.com/x.txt"_s), QUrl::fromLocalFile(sources.path(u"missing.txt"_s))}, {}, {}},
        {{}, {}, {}},
    };
    qsizetype rows = 0;
    for (const auto &c : cases) {
        const qsizetype events = f.cachedCard(card.id).events.size();
        runTask(boards.attachFiles(card.id, c.urls));
        const Card after = f.cachedCard(card.id);
        const QList<CardAttachment> list = after.resolvedAttachments();
        ASSERT_EQ(list.size(), rows + c.names.size());
        for (qsizetype i = 0; i < c.names.size(); ++i) {
            const CardAttachment &row = list[rows + i];
            EXPECT_EQ(row.name, c.names[i]);
            EXPECT_FALSE(row.fileName.contains(u':'));
            EXPECT_TRUE(QFile::exists(QDir(f.store->attachmentsDirectory(card.id)).filePath(row.fileName)));
        }
        rows += c.names.size();
        if (c.event.isEmpty()) {
            EXPECT_EQ(after.events.size(), events);
        } else {
            EXPECT_EQ(after.events.last().detail, c.event);
            EXPECT_EQ(after.events.last().kind, u"attached"_s);
        }
    }
    // The same file twice: two rows, two copies.
    const QList<CardAttachment> all = f.cachedCard(card.id).resolvedAttachments();
    EXPECT_NE(all[0].fileName, all[2].fileName);
    f.settle();
    EXPECT_EQ(f.onDisk(board.id)->toJson(), f.cached(board.id).toJson());

    BoardsViewModel storeless(nullptr);
    storeless.replaceInCache(board);
    runTask(storeless.attachFiles(card.id, {QUrl::fromLocalFile(notes)}));
    EXPECT_TRUE(storeless.card(card.id)->card.resolvedAttachments().isEmpty());
}

TEST(BoardAttachments, RemovingTheLastLeavesAnEmptyListAndNoFolder)
{
    BoardsFixture f;
    PersistedBoard board = boardWithColumns(u"B"_s, {u"Todo"_s});
    const Card card = boardCard(board.columns[0].id, u"c"_s);
    board.cards = {card};
    f.stored(board);
    BoardsViewModel &boards = f.start();
    const TempWorkspace sources;
    runTask(boards.attachFiles(card.id, {QUrl::fromLocalFile(sources.write(u"one.txt"_s, "1"))}));
    const CardAttachment attached = f.cachedCard(card.id).resolvedAttachments().first();
    const QString folder = f.store->attachmentsDirectory(card.id);
    ASSERT_TRUE(QDir(folder).exists());

    const QJsonObject before = f.cached(board.id).toJson();
    boards.removeAttachment(card.id, QUuid::createUuid());
    EXPECT_EQ(f.cached(board.id).toJson(), before);

    boards.removeAttachment(card.id, attached.id);
    EXPECT_EQ(f.cachedCard(card.id).attachments, QList<CardAttachment>{});
    EXPECT_EQ(f.cachedCard(card.id).events.last().detail, u"Removed one.txt"_s);
    EXPECT_TRUE(eventually([&] { return !QDir(folder).exists(); }, std::chrono::seconds(10)));
    f.settle();
    EXPECT_EQ(f.onDisk(board.id)->toJson(), f.cached(board.id).toJson());
}
