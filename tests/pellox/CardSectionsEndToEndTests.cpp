// The card sheet's own sections in the real application, on a card opened
// from the canvas of a board linked to a real git repository: a tag taken
// from another board of the project and renamed and deleted everywhere (a
// board of another folder keeps its own), files attached through the file
// dialog and by a drop and one removed, a word of the description made bold
// with the toolbar, the plan edited and the complexity rated. Each change is
// read back from the board files; each state is saved in both schemes.
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Workspace/ColorSchemePreference.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppUI/CardDetail/CardAttachmentsSection.h"
#include "AppUI/CardDetail/CardDescriptionSection.h"
#include "AppUI/CardDetail/CardDetailSections.h"
#include "AppUI/CardDetail/CardDetailView.h"
#include "AppUI/CardDetail/CardLabelsSection.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Notebook/MarkdownEditorController.h"
#include "AppUI/Notebook/MarkdownText.h"
#include "AppUI/Notebook/MarkdownTextEditor.h"
#include "AppUI/Notebook/MarkdownToolbar.h"
#include "ToolKit/TodoItem.h"
#include "support/GitRepo.h"
#include "support/app/TestImages.h"
#include "support/app/e2e/CardSheetApp.h"

#include <QAction>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::CardSheetApp;

class CardSectionsEndToEnd : public CardSheetApp {
protected:
    // A stored board with one column "Todo" linked to `linkedFolder`, holding
    // `cards` (titles and their tags).
    PersistedBoard linkedBoard(const QString &title, const QString &linkedFolder,
                               const QList<std::pair<QString, QStringList>> &cards)
    {
        PersistedBoard board = seedBoard(title);
        board.linkedDirectories = {linkedFolder};
        board.columns = {Column{.id = QUuid::createUuid(), .title = u"Todo"_s, .order = 0}};
        for (const auto &[cardTitle, tags] : cards) {
            Card card;
            card.id = QUuid::createUuid();
            card.title = cardTitle;
            card.columnID = board.columns[0].id;
            card.targetDirectory = linkedFolder;
            if (!tags.isEmpty())
                card.labels = tags;
            card.updatedAt = QDateTime::currentDateTimeUtc();
            board.cards << card;
        }
        seedBoard(board);
        return board;
    }

    // The board files as a fresh store reads them: each card's tags joined by ",".
    QStringList tagsOnDisk(const QUuid &boardID) const
    {
        QStringList out;
        if (const std::optional<PersistedBoard> board = boardOnDisk(boardID))
            for (const Card &card : board->cards)
                out << card.resolvedLabels().join(u',');
        return out;
    }
    std::optional<Card> cardOnDisk(const QUuid &boardID) const
    {
        const std::optional<PersistedBoard> board = boardOnDisk(boardID);
        if (!board || board->cards.isEmpty())
            return std::nullopt;
        return board->cards.first();
    }

    // Starts the application and opens the first card of `board` from the canvas.
    CardDetailView *startAndOpen(const PersistedBoard &board)
    {
        start();
        const QUuid cardID = board.cards[0].id;
        if (!waitFor([&] { return BoardsViewModel::shared().card(cardID).has_value(); }))
            return nullptr;
        return openFromCanvas(board, board.columns[0]);
    }

    // Scrolls the sheet's sections so that `widget` shows, as a person would
    // before working in it.
    static void bringIntoView(CardDetailView *sheet, QWidget *widget)
    {
        if (auto *scroll = sheet->findChild<QScrollArea *>(u"cardSections"_s))
            scroll->ensureWidgetVisible(widget, 0, 16);
        QCoreApplication::processEvents();
    }

    // A window of the sheet's own (a menu, a dialog) shows the scheme the
    // sheet shows, dark and light, as the setting switches.
    static void expectTheSheetsScheme(const QWidget *window, const CardDetailView *sheet)
    {
        for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
            SessionDefaults::setColorSchemePreference(scheme == ColorScheme::dark ? ColorSchemePreference::dark
                                                                                   : ColorSchemePreference::light);
            EXPECT_TRUE(waitFor([&] { return Kit::schemeOf(sheet) == scheme; }, std::chrono::seconds(5)));
            EXPECT_TRUE(Kit::schemeOf(window) == scheme)
                << window->objectName().toStdString() << " stays " << (scheme == ColorScheme::dark ? "light" : "dark");
        }
        SessionDefaults::setColorSchemePreference(ColorSchemePreference::system);
    }

    // The menu that `open` pops up, `entry` chosen there with the keyboard
    // (none: the menu is left with Escape); the menu's entries. `atOpen` sees
    // the open menu first.
    static QStringList chooseFromMenu(const std::function<void()> &open, const QString &entry,
                                      const std::function<void(QMenu *)> &atOpen = {})
    {
        QStringList entries;
        // The menu runs its own event loop: it is answered from inside it.
        QTimer::singleShot(50, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            if (atOpen)
                atOpen(menu);
            for (QAction *action : menu->actions()) {
                entries << action->text();
                if (action->text() == entry)
                    menu->setActiveAction(action);
            }
            QTest::keyClick(menu, entry.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
        });
        open();
        return entries;
    }
    // A right click's menu event on `widget`, near its top left corner.
    static std::function<void()> rightClick(QWidget *widget)
    {
        return [widget] {
            const QPoint at(6, 6);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
            QCoreApplication::sendEvent(widget, &event);
        };
    }

    // The project "shop", a real repository.
    const QString folder = projects().path(u"shop"_s);
};

TEST_F(CardSectionsEndToEnd, ATagFromAnotherBoardOfTheProjectIsRenamedAndDeletedEverywhereButOutsideIt)
{
    test::initRepository(folder);
    const QString elsewhere = projects().path(u"garden"_s);
    test::initRepository(elsewhere);
    // The card's board; a second board of the same project whose cards
    // carry "api" in two spellings; a board of another folder with the same tags.
    PersistedBoard mine = linkedBoard(u"Shop"_s, folder, {{u"Login page"_s, {}}});
    PersistedBoard sibling = linkedBoard(u"Shop backend"_s, folder,
                                         {{u"Tokens"_s, {u"api"_s, u"backend"_s}}, {u"Sessions"_s, {u"API"_s}}});
    PersistedBoard outside = linkedBoard(u"Garden"_s, elsewhere, {{u"Beds"_s, {u"api"_s, u"backend"_s}}});

    CardDetailView *sheet = startAndOpen(mine);
    ASSERT_TRUE(sheet);
    auto *tags = sheet->findChild<CardLabelsSection *>();
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->shownTags(), QStringList{});

    // "Add tag" opens the field with the project's tags offered; the other
    // folder's board offers nothing of its own.
    click(tags->addButton());
    ASSERT_TRUE(tags->showsLabelField());
    ASSERT_TRUE(waitFor([&] { return tags->labelField()->hasFocus(); }, std::chrono::seconds(3)));
    // Both spellings of "api" tie, once each: their order between them is free.
    const auto sorted = [](QStringList list) {
        list.sort(Qt::CaseSensitive);
        return list;
    };
    EXPECT_EQ(sorted(tags->shownSuggestions()), (QStringList{u"API"_s, u"api"_s, u"backend"_s}));
    type(tags->labelField(), u" AP"_s);
    EXPECT_EQ(sorted(tags->shownSuggestions()), (QStringList{u"API"_s, u"api"_s}));
    screenshot(u"tag-suggestions"_s, sheet);
    click(tags->suggestionChip(u"api"_s));
    EXPECT_TRUE(waitFor([&] { return tags->shownTags() == QStringList{u"api"_s}; }));
    EXPECT_TRUE(tags->labelField()->text().isEmpty());
    ASSERT_TRUE(waitFor([&] { return tagsOnDisk(mine.id) == QStringList{u"api"_s}; }));

    // Rename the other spelling everywhere: every case of it goes, on both
    // boards of the project.
    QWidget *other = tags->suggestionChip(u"API"_s);
    ASSERT_TRUE(other);
    const QStringList entries = chooseFromMenu(rightClick(other), u"Rename everywhere\u2026"_s,
                                               [&](QMenu *menu) { expectTheSheetsScheme(menu, sheet); });
    EXPECT_EQ(entries, (QStringList{u"Rename everywhere\u2026"_s, u"Delete everywhere\u2026"_s}));
    auto *rename = waitForVisible<QDialog>(u"renameTagEverywhere"_s);
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->windowTitle(), u"Rename \u201CAPI\u201D everywhere?"_s);
    auto *name = rename->findChild<QLineEdit *>(u"newTagName"_s);
    QPushButton *confirm = test::buttonWithText(rename, u"Rename"_s);
    ASSERT_TRUE(name && confirm);
    EXPECT_FALSE(confirm->isEnabled());
    name->selectAll();
    type(name, u"interface"_s);
    EXPECT_TRUE(confirm->isEnabled());
    expectTheSheetsScheme(rename, sheet);
    screenshot(u"rename-everywhere"_s, rename);
    click(confirm);
    EXPECT_TRUE(waitFor([&] { return !rename || !rename->isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return tags->shownTags() == QStringList{u"interface"_s}; }));
    ASSERT_TRUE(waitFor([&] {
        return tagsOnDisk(mine.id) == QStringList{u"interface"_s} &&
               tagsOnDisk(sibling.id) == (QStringList{u"interface,backend"_s, u"interface"_s});
    })) << tagsOnDisk(mine.id).join(u'|').toStdString() << " / " << tagsOnDisk(sibling.id).join(u'|').toStdString();
    EXPECT_EQ(tagsOnDisk(outside.id), QStringList{u"api,backend"_s});
    screenshot(u"renamed"_s, sheet);

    // Delete "backend" everywhere from its suggestion.
    ASSERT_TRUE(tags->showsLabelField());
    ASSERT_TRUE(tags->suggestionChip(u"backend"_s));
    chooseFromMenu(rightClick(tags->suggestionChip(u"backend"_s)), u"Delete everywhere\u2026"_s);
    auto *remove = waitForVisible<QMessageBox>(u"deleteTagEverywhere"_s);
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->text(), u"Delete \u201Cbackend\u201D from every card?"_s);
    expectTheSheetsScheme(remove, sheet);
    screenshot(u"delete-everywhere"_s, remove);
    click(test::buttonWithText(remove, u"Delete everywhere"_s));
    ASSERT_TRUE(waitFor([&] {
        return tagsOnDisk(sibling.id) == (QStringList{u"interface"_s, u"interface"_s});
    })) << tagsOnDisk(sibling.id).join(u'|').toStdString();
    EXPECT_EQ(tagsOnDisk(mine.id), QStringList{u"interface"_s});
    EXPECT_EQ(tagsOnDisk(outside.id), QStringList{u"api,backend"_s});
    EXPECT_TRUE(waitFor([&] { return tags->shownSuggestions().isEmpty(); }))
        << tags->shownSuggestions().join(u',').toStdString();
    QTest::keyClick(tags->labelField(), Qt::Key_Escape);
    EXPECT_FALSE(tags->showsLabelField());
    EXPECT_TRUE(sheet->isVisible());
    screenshot(u"tags"_s, sheet);
}

TEST_F(CardSectionsEndToEnd, FilesArriveByTheDialogAndByADropAndARemovedOneLeavesItsFolder)
{
    test::initRepository(folder);
    const PersistedBoard board = linkedBoard(u"Shop"_s, folder, {{u"Login page"_s, {}}});
    const QString notes = projects().write(u"files/notes.txt"_s, "remember the milk\n");
    const QString shot = projects().write(u"files/shot.png"_s,
                                          test::encoded(test::halves(QSize(120, 80), Qt::red, Qt::blue), "PNG"));
    const QString dropped = projects().write(u"files/design:v2.txt"_s, "colour: teal\n");

    CardDetailView *sheet = startAndOpen(board);
    ASSERT_TRUE(sheet);
    auto *section = sheet->findChild<CardAttachmentsSection *>();
    ASSERT_TRUE(section);
    bringIntoView(sheet, section);
    EXPECT_TRUE(section->hint()->isVisible());

    // Two files at once through the dialog, as typed into its name field.
    click(section->attachButton());
    auto *picker = waitForVisible<QFileDialog>(u"attachImporter"_s);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->fileMode(), QFileDialog::ExistingFiles);
    picker->setDirectory(QFileInfo(notes).absolutePath());
    auto *nameField = picker->findChild<QLineEdit *>(u"fileNameEdit"_s);
    ASSERT_TRUE(nameField);
    nameField->setFocus();
    nameField->setText(u"\"notes.txt\" \"shot.png\""_s);
    expectTheSheetsScheme(picker, sheet);
    screenshot(u"attach-dialog"_s, picker);
    QTest::keyClick(nameField, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return section->chips().size() == 2; }));

    // One more by a drop of its file's address; the colon stays in its name.
    QMimeData local;
    local.setUrls({QUrl::fromLocalFile(dropped)});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &local, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(section, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &local, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(section, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(waitFor([&] { return section->chips().size() == 3; }));

    QStringList names;
    CardDetail::AttachmentChip *image = nullptr;
    for (CardDetail::AttachmentChip *chip : section->chips()) {
        names << chip->attachment().name;
        if (chip->attachment().isImage)
            image = chip;
        ASSERT_TRUE(chip->fileURL());
        EXPECT_TRUE(QFile::exists(*chip->fileURL())) << chip->fileURL()->toStdString();
    }
    EXPECT_EQ(names, (QStringList{u"notes.txt"_s, u"shot.png"_s, u"design:v2.txt"_s}));
    // The stored copy of the dropped file has no colon in its name.
    EXPECT_FALSE(QFileInfo(*section->chips().at(2)->fileURL()).fileName().contains(u':'));
    ASSERT_TRUE(image);
    EXPECT_TRUE(waitFor([&] { return image->hasThumbnail(); }));
    EXPECT_FALSE(section->hint()->isVisible());
    ASSERT_TRUE(waitFor([&] {
        const std::optional<Card> card = cardOnDisk(board.id);
        return card && card->resolvedAttachments().size() == 3;
    }));
    bringIntoView(sheet, section);
    screenshot(u"attached"_s, sheet);

    // Removing the note from its menu takes its chip and its stored file;
    // the board file lists two.
    CardDetail::AttachmentChip *note = section->chips().first();
    const QString stored = *note->fileURL();
    const QStringList chipEntries = chooseFromMenu(rightClick(note), u"Remove"_s, [&](QMenu *menu) {
        expectTheSheetsScheme(menu, sheet);
        screenshot(u"attachment-menu"_s, menu);
    });
    EXPECT_EQ(chipEntries, (QStringList{u"Open"_s, u"Show in File Manager"_s, u"Remove"_s}));
    EXPECT_TRUE(waitFor([&] { return section->chips().size() == 2; }));
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(stored); }));
    ASSERT_TRUE(waitFor([&] {
        const std::optional<Card> card = cardOnDisk(board.id);
        return card && card->resolvedAttachments().size() == 2;
    }));
    const Card onDisk = *cardOnDisk(board.id);
    QStringList kept;
    for (const CardAttachment &attachment : onDisk.resolvedAttachments())
        kept << attachment.name;
    EXPECT_EQ(kept, (QStringList{u"shot.png"_s, u"design:v2.txt"_s}));
    // The dialog's two files came in one step.
    QStringList attachedEvents;
    for (const CardEvent &event : onDisk.events)
        if (event.resolvedKind() == CardEvent::Kind::attached)
            attachedEvents << event.detail;
    EXPECT_EQ(attachedEvents, (QStringList{u"Attached notes.txt, shot.png"_s, u"Attached design:v2.txt"_s,
                                           u"Removed notes.txt"_s}));
    EXPECT_TRUE(section->chips().first()->hasThumbnail());
    // The source files are the user's: they stay.
    for (const QString &source : {notes, shot, dropped})
        EXPECT_TRUE(QFile::exists(source)) << source.toStdString();
    screenshot(u"removed"_s, sheet);
}

TEST_F(CardSectionsEndToEnd, TheDescriptionPlanAndComplexityAreEditedInTheSheetAndSaved)
{
    test::initRepository(folder);
    PersistedBoard board = linkedBoard(u"Shop"_s, folder, {{u"Login page"_s, {}}});
    board.cards[0].plan = QList<TodoItem>{{.content = u"Sketch the form"_s, .status = TodoItem::Status::completed},
                                          {.content = u"Wire the button"_s, .status = TodoItem::Status::pending}};
    seedBoard(board);

    CardDetailView *sheet = startAndOpen(board);
    ASSERT_TRUE(sheet);

    // The description: a click on the placeholder, a sentence, one word bold.
    auto *description = sheet->findChild<CardDescriptionSection *>();
    ASSERT_TRUE(description);
    EXPECT_TRUE(description->placeholder()->isVisible());
    click(description->placeholder());
    ASSERT_TRUE(waitFor([&] { return description->editingDescription() && description->editor()->hasFocus(); },
                        std::chrono::seconds(3)));
    type(description->editor(), u"Make the button stand out"_s);
    QTextCursor cursor = description->editor()->textCursor();
    cursor.setPosition(16);
    cursor.setPosition(21, QTextCursor::KeepAnchor);
    description->editor()->setTextCursor(cursor);
    // The toolbar's heading menu shows in the sheet's scheme too.
    auto *heading = description->toolbar()->findChild<QToolButton *>(u"Heading"_s);
    ASSERT_TRUE(heading);
    EXPECT_EQ(chooseFromMenu([heading] { click(heading); }, {},
                             [&](QMenu *menu) { expectTheSheetsScheme(menu, sheet); }),
              (QStringList{u"H1"_s, u"H2"_s, u"H3"_s}));
    auto *bold = description->toolbar()->findChild<QToolButton *>(u"bold"_s);
    ASSERT_TRUE(bold);
    click(bold);
    EXPECT_EQ(description->draftDescription(), u"Make the button **stand** out"_s);
    bringIntoView(sheet, description);
    screenshot(u"description-editing"_s, sheet);
    click(find<QPushButton>(u"saveDescription"_s, sheet));
    EXPECT_FALSE(description->editingDescription());
    ASSERT_TRUE(waitFor([&] {
        const std::optional<Card> card = cardOnDisk(board.id);
        return card && card->description == u"Make the button **stand** out"_s;
    }));
    EXPECT_TRUE(waitFor([&] { return description->rendered()->isVisible(); }));
    screenshot(u"description-saved"_s, sheet);

    // The plan: the second row reworded, the first row's status cycled.
    CardPlanSection *plan = sheet->planSection();
    bringIntoView(sheet, plan);
    click(find<QPushButton>(u"planEdit"_s, sheet));
    ASSERT_TRUE(plan->editing());
    const QList<QPlainTextEdit *> rows = sheet->findChildren<QPlainTextEdit *>(u"planStepText"_s);
    const QList<QToolButton *> statuses = sheet->findChildren<QToolButton *>(u"planStepStatus"_s);
    ASSERT_EQ(rows.size(), 2);
    ASSERT_EQ(statuses.size(), 2);
    rows.at(1)->setFocus();
    rows.at(1)->selectAll();
    type(rows.at(1), u"Wire the submit button"_s);
    // completed → pending
    click(statuses.at(0));
    EXPECT_EQ(statuses.at(0)->property("symbol").toString(), u"circle"_s);
    bringIntoView(sheet, plan);
    screenshot(u"plan-editing"_s, sheet);
    click(find<QPushButton>(u"planSave"_s, sheet));
    EXPECT_FALSE(plan->editing());
    const QList<TodoItem> expected{{.content = u"Sketch the form"_s, .status = TodoItem::Status::pending},
                                   {.content = u"Wire the submit button"_s, .status = TodoItem::Status::pending}};
    ASSERT_TRUE(waitFor([&] {
        const std::optional<Card> card = cardOnDisk(board.id);
        return card && card->resolvedPlan() == expected;
    })) << [&] {
        QStringList steps;
        if (const std::optional<Card> card = cardOnDisk(board.id))
            for (const TodoItem &item : card->resolvedPlan())
                steps << item.content + u'/' + QString::number(int(item.status));
        return steps.join(u'|').toStdString();
    }();
    EXPECT_TRUE(waitFor([&] { return plan->shownPlan() == expected; }));
    screenshot(u"plan-saved"_s, sheet);

    // The complexity, from the header's picker.
    QToolButton *picker = sheet->complexityPicker();
    EXPECT_EQ(picker->text(), u"Complexity"_s);
    const QStringList levels = chooseFromMenu([picker] { click(picker); }, u"Moderate"_s, [&](QMenu *menu) {
        expectTheSheetsScheme(menu, sheet);
        screenshot(u"complexity-menu"_s, menu);
    });
    EXPECT_EQ(levels, (QStringList{u"Complexity"_s, u"Trivial"_s, u"Simple"_s, u"Moderate"_s, u"Complex"_s,
                                   u"Involved"_s}));
    ASSERT_TRUE(waitFor([&] {
        const std::optional<Card> card = cardOnDisk(board.id);
        return card && card->complexity == u"moderate"_s;
    }));
    EXPECT_TRUE(waitFor([&] { return picker->text() == u"Moderate"_s; }));
    // The description saved before is still there.
    EXPECT_EQ(cardOnDisk(board.id)->description, u"Make the button **stand** out"_s);
    screenshot(u"complexity"_s, sheet);
    // "Complexity" again takes the rating off.
    chooseFromMenu([picker] { click(picker); }, u"Complexity"_s);
    ASSERT_TRUE(waitFor([&] {
        const std::optional<Card> card = cardOnDisk(board.id);
        return card && !card->complexity;
    }));
    EXPECT_TRUE(waitFor([&] { return picker->text() == u"Complexity"_s; }));
}

} // namespace
} // namespace pellox
