// The card sheet's tag, attachment and description sections on real widgets
// over a real boards model in a temporary folder: what a person does in each
// and what lands in the board files.
#include "AppUI/CardDetail/CardAttachmentsSection.h"
#include "AppUI/CardDetail/CardDescriptionSection.h"
#include "AppUI/CardDetail/CardLabelsSection.h"

#include "AppUI/Kit/Theme.h"
#include "AppUI/Notebook/MarkdownEditorController.h"
#include "AppUI/Notebook/MarkdownText.h"
#include "AppUI/Notebook/MarkdownTextEditor.h"
#include "AppUI/Notebook/MarkdownToolbar.h"
#include "support/Deadlines.h"
#include "support/Printers.h"
#include "support/app/BoardsFixture.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/TestImages.h"
#include "support/app/WidgetDriving.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// A stand-in for the sheet that hosts a section: it refreshes the section
// from the model on every change, as the sheet does.
template <typename Section>
struct Host {
    // Whatever arguments the signals carry are ignored: on either one the card is looked up anew
    // by its id, so a change made through the view model shows up in the section without the test
    // calling refresh itself.
    Host(BoardsViewModel &boards, const QUuid &cardID) : boards(boards), cardID(cardID)
    {
        window.setObjectName(u"sectionHost"_s);
        auto *column = new QVBoxLayout(&window);
        // The window is the section's parent and deletes it, so the raw pointer is valid as long
        // as the host is and must not be deleted by a test.
        section = new Section(boards, cardID, &window);
        column->addWidget(section);
        column->addStretch(1);
        const auto read = [this] {
            // If the model no longer has the card, the section is left as it was last drawn.
            // `this->` reaches the members, because the plain names would mean the constructor's
            // parameters.
            if (const auto place = this->boards.card(this->cardID))
                section->refresh(*place);
        };
        // The window is the context object of both connections, so Qt drops them when the window
        // is destroyed and the lambda can't run on a host that is gone.
        QObject::connect(&boards, &BoardsViewModel::cardChanged, &window, read);
        QObject::connect(&boards, &BoardsViewModel::boardsChanged, &window, read);
        window.resize(520, 360);
        window.show();
        // This is EXPECT and not ASSERT because a fatal gtest assertion returns from its function,
        // which doesn't compile in a constructor. A test therefore goes on even if the window was
        // not exposed in time.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, scaledMs(5000)));
    }
    // The host borrows the model. Tests declare the fixture before the host, so the host is
    // destroyed first and the reference stays valid throughout.
    BoardsViewModel &boards;
    QUuid cardID;
    QWidget window;
    Section *section = nullptr;
};

PersistedBoard linkedBoard(const QString &title, const QString &folder)
{
    PersistedBoard board = boardWithColumns(title, {u"Todo"_s});
    board.linkedDirectories = {folder};
    return board;
}

// An attachment as a card's stored record names it, made just now.
CardAttachment storedAttachmentOf(const QString &name, const QString &fileName, qint64 bytes, bool isImage)
{
    // This fills in the record and writes no file, so size and image flag are mere claims. That
    // lets a test store a record whose file does not exist or whose file name is not acceptable.
    CardAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.name = name;
    attachment.fileName = fileName;
    attachment.bytes = bytes;
    attachment.isImage = isImage;
    attachment.createdAt = QDateTime::currentDateTimeUtc();
    return attachment;
}

// Gives one string for each card, in the order the board file holds them, with the card's tags
// joined by commas. A card without tags gives an empty string, so it still takes its place in the
// list. A board that can't be read gives an empty list, which fails a comparison instead of
// crashing.
QStringList labelsOnDisk(const BoardsFixture &f, const QUuid &boardID)
{
    QStringList out;
    if (const auto board = f.onDisk(boardID)) {
        for (const Card &card : board->cards)
            out << card.resolvedLabels().join(u',');
    }
    return out;
}

// Polls for up to five seconds for a visible top-level widget with this type and object name,
// since a dialog may open some time after the click that asks for it. The result is null when none
// turns up, so callers assert on it before use. If several match in the last pass, the last one
// found wins.
template <typename T>
T *topLevel(const QString &name)
{
    T *found = nullptr;
    (void)eventually([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *widget = qobject_cast<T *>(top); widget && widget->objectName() == name && widget->isVisible())
                found = widget;
        }
        return found != nullptr;
    }, std::chrono::seconds(5));
    return found;
}

} // namespace

// "Rename" with the old name and spaces after it may be pressed: it closes
// the dialog and renames nothing.
TEST(CardLabelsSection, RenamingToTheOldNameWithSpacesAfterItClosesTheDialogAndChangesNothing)
{
    Kit::setAnimationsEnabled(false);
    BoardsFixture f;
    PersistedBoard board = linkedBoard(u"App"_s, u"/work/app"_s);
    // The card under test has no tags, so the "api" offered to it can come just from the second
    // card. That second card is also the one a rename would touch.
    const Card card = boardCard(board.columns[0].id, u"Login page"_s, 0);
    Card other = boardCard(board.columns[0].id, u"Tokens"_s, 1);
    other.labels = QStringList{u"api"_s};
    board.cards << card << other;
    f.stored(board);
    BoardsViewModel &boards = f.start();
    Host<CardLabelsSection> host(boards, card.id);
    CardLabelsSection &tags = *host.section;
    QTest::mouseClick(tags.addButton(), Qt::LeftButton);
    ASSERT_TRUE(tags.suggestionChip(u"api"_s));
    chooseFromContextMenu(tags.suggestionChip(u"api"_s), QPoint(6, 6), u"Rename everywhere\u2026"_s);
    // A QPointer turns null if the dialog is deleted, so the wait after the click can take either
    // deletion or hiding as closed without touching a dead object.
    QPointer<QDialog> rename = topLevel<QDialog>(u"renameTagEverywhere"_s);
    ASSERT_TRUE(rename);
    auto *name = rename->findChild<QLineEdit *>(u"newTagName"_s);
    QPushButton *confirm = buttonWithText(rename, u"Rename"_s);
    ASSERT_TRUE(name && confirm);
    name->setFocus();
    // Moves the cursor to the end without a selection. With the text still selected, the typed
    // spaces would replace "api" and not follow it.
    name->end(false);
    QTest::keyClicks(name, u"  "_s);
    EXPECT_EQ(name->text(), u"api  "_s);
    ASSERT_TRUE(confirm->isEnabled());
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_TRUE(eventually([&] { return !rename || !rename->isVisible(); }, std::chrono::seconds(5)));
    f.settle();
    // The untagged card comes first and gives an empty string, which equals the null QString
    // expected here. The second card must still have "api" without the two spaces.
    EXPECT_EQ(labelsOnDisk(f, board.id), (QStringList{QString(), u"api"_s}));
    // The event count is compared with the card as it was built, so a rename that left the tag
    // alike but logged an event would fail here.
    EXPECT_EQ(f.cachedCard(other.id).events.size(), other.events.size());
}

// Three boards are stored: two linked to the same folder and a third linked elsewhere. The third
// has the same two tags and serves as the control: after the rename and again after the deletion
// its file must still read "api,backend".
TEST(CardLabelsSection, ASuggestionFromAnotherBoardOfTheProjectIsAddedThenRenamedAndDeletedEverywhere)
{
    Kit::setAnimationsEnabled(false);
    BoardsFixture f;
    PersistedBoard mine = linkedBoard(u"App"_s, u"/work/app"_s);
    Card card = boardCard(mine.columns[0].id, u"Login page"_s);
    card.labels = QStringList{u"API"_s};
    mine.cards << card;
    PersistedBoard sibling = linkedBoard(u"App backend"_s, u"/work/app"_s);
    Card other = boardCard(sibling.columns[0].id, u"Tokens"_s);
    other.labels = QStringList{u"backend"_s, u"api"_s};
    sibling.cards << other;
    PersistedBoard outside = linkedBoard(u"Elsewhere"_s, u"/work/other"_s);
    Card far = boardCard(outside.columns[0].id, u"Far"_s);
    far.labels = QStringList{u"api"_s, u"backend"_s};
    outside.cards << far;
    f.stored(mine);
    f.stored(sibling);
    f.stored(outside);
    BoardsViewModel &boards = f.start();
    Host<CardLabelsSection> host(boards, card.id);
    CardLabelsSection &tags = *host.section;

    EXPECT_EQ(tags.shownTags(), QStringList{u"API"_s});
    EXPECT_FALSE(tags.showsLabelField());
    QTest::mouseClick(tags.addButton(), Qt::LeftButton);
    ASSERT_TRUE(tags.showsLabelField());
    // The field gets the focus some time after the click, and the key events that follow are meant
    // for a focused field, hence the wait.
    EXPECT_TRUE(eventually([&] { return tags.labelField()->hasFocus(); }, std::chrono::seconds(5)));
    // Only this project counts: the card's own "API" leaves "api" offered.
    EXPECT_EQ(tags.shownSuggestions(), (QStringList{u"api"_s, u"backend"_s}));
    saveInBothSchemes(host.window, u"suggestions"_s);

    // The filter ignores letter case and matches inside a tag: "END" finds "backend" by its last
    // three letters and drops "api".
    QTest::keyClicks(tags.labelField(), u"END"_s);
    EXPECT_EQ(tags.shownSuggestions(), QStringList{u"backend"_s});
    // Picking a suggestion puts the tag on the card, leaves the field open and clears the typed
    // filter. So "api" is offered again, while "backend" is not, being on the card now.
    QTest::mouseClick(tags.suggestionChip(u"backend"_s), Qt::LeftButton);
    EXPECT_EQ(tags.shownTags(), (QStringList{u"API"_s, u"backend"_s}));
    EXPECT_TRUE(tags.showsLabelField());
    EXPECT_TRUE(tags.labelField()->text().isEmpty());
    EXPECT_EQ(tags.shownSuggestions(), QStringList{u"api"_s});

    // Rename "api" everywhere: a change of letter case alone is refused.
    const QStringList entries = chooseFromContextMenu(tags.suggestionChip(u"api"_s), QPoint(6, 6),
                                                      u"Rename everywhere\u2026"_s);
    // The helper returns the texts of the menu it chose from, so the whole menu is checked as well
    // as the entry that was picked.
    EXPECT_EQ(entries, (QStringList{u"Rename everywhere\u2026"_s, u"Delete everywhere\u2026"_s}));
    auto *rename = topLevel<QDialog>(u"renameTagEverywhere"_s);
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->windowTitle(), u"Rename \u201Capi\u201D everywhere?"_s);
    auto *name = rename->findChild<QLineEdit *>(u"newTagName"_s);
    QPushButton *confirm = buttonWithText(rename, u"Rename"_s);
    ASSERT_TRUE(name && confirm);
    EXPECT_EQ(name->text(), u"api"_s);
    // The field starts with the old name, and an untouched name can't be confirmed. "API" differs
    // from "api" in letter case alone and is refused too.
    EXPECT_FALSE(confirm->isEnabled());
    name->setText(u"API"_s);
    EXPECT_FALSE(confirm->isEnabled());
    // The field still holds "API", so it is emptied first. Otherwise the typed keys would be added
    // to that text.
    name->clear();
    QTest::keyClicks(name, u"interface"_s);
    EXPECT_TRUE(confirm->isEnabled());
    saveInBothSchemes(*rename, u"rename-everywhere"_s);
    QTest::mouseClick(confirm, Qt::LeftButton);
    // The rename was started from "api", yet the card's own "API" has become "interface" as well:
    // tags are matched without regard to letter case when renaming everywhere. The chips are read
    // with no wait, so the section must have been refreshed by the time the click returns.
    EXPECT_EQ(tags.shownTags(), (QStringList{u"interface"_s, u"backend"_s}));
    // The fixture settles before the files are read, as the checks below look at what is on disk
    // and not at the model's copy.
    f.settle();
    EXPECT_EQ(labelsOnDisk(f, mine.id), QStringList{u"interface,backend"_s});
    EXPECT_EQ(labelsOnDisk(f, sibling.id), QStringList{u"interface,backend"_s});
    EXPECT_EQ(labelsOnDisk(f, outside.id), QStringList{u"api,backend"_s});

    // Delete "backend" everywhere, through a suggestion of it.
    tags.cancelAdding();
    // The sibling's card already has "backend", and this asks for the same tag in another
    // spelling. After the deletion the card must be left with "interface" alone, so neither
    // spelling may survive.
    boards.addLabel(other.id, u"Backend"_s);
    // A tag that is on the card is not offered to it. Taking "backend" off here brings it back as
    // a suggestion, whose context menu is needed for the deletion.
    tags.removeButtonFor(u"backend"_s)->click();
    EXPECT_EQ(tags.shownTags(), QStringList{u"interface"_s});
    QTest::mouseClick(tags.addButton(), Qt::LeftButton);
    ASSERT_TRUE(tags.suggestionChip(u"backend"_s));
    chooseFromContextMenu(tags.suggestionChip(u"backend"_s), QPoint(6, 6), u"Delete everywhere\u2026"_s);
    auto *remove = topLevel<QMessageBox>(u"deleteTagEverywhere"_s);
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->text(), u"Delete \u201Cbackend\u201D from every card?"_s);
    // A click lands where the box's buttons are once it is shown and laid
    // out; before that (later on a busy machine) it may reach Cancel.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(remove, scaledMs(5000)));
    QTest::mouseClick(buttonWithText(remove, u"Delete everywhere"_s), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(labelsOnDisk(f, sibling.id), QStringList{u"interface"_s});
    EXPECT_EQ(labelsOnDisk(f, outside.id), QStringList{u"api,backend"_s});

    // Return on blanks adds nothing and closes the field; Escape drops the text.
    QTest::keyClicks(tags.labelField(), u"   "_s);
    // The field is still open from before the message box, now holding three spaces. That nothing
    // was added shows in the final tag list, which has no blank entry.
    QTest::keyClick(tags.labelField(), Qt::Key_Return);
    EXPECT_FALSE(tags.showsLabelField());
    QTest::mouseClick(tags.addButton(), Qt::LeftButton);
    // Escape is the field's own shortcut: it acts only once the field has the
    // keyboard focus, which comes back with the window's activation after the
    // message box closed (later on a busy machine).
    ASSERT_TRUE(eventually([&] { return tags.labelField()->hasFocus(); }));
    QTest::keyClicks(tags.labelField(), u" design "_s);
    QTest::keyClick(tags.labelField(), Qt::Key_Escape);
    EXPECT_FALSE(tags.showsLabelField());
    QTest::mouseClick(tags.addButton(), Qt::LeftButton);
    // The same text is typed as before Escape. If Escape had kept it, the tag would come out
    // doubled, and if it had added it, this would be a duplicate. Return trims the spaces at both
    // ends, so " design " becomes "design".
    QTest::keyClicks(tags.labelField(), u" design "_s);
    QTest::keyClick(tags.labelField(), Qt::Key_Return);
    EXPECT_EQ(tags.shownTags(), (QStringList{u"interface"_s, u"design"_s}));
    saveInBothSchemes(host.window, u"tags"_s);
}

// Follows attachments from arrival to removal. Chips, thumbnails and file deletions may lag behind
// the action that causes them, so those are waited for with a deadline, and the checks that depend
// on them come after.
TEST(CardAttachmentsSection, FilesArriveByTheDialogAndByADropShowAThumbnailAndGoWhenRemoved)
{
    Kit::setAnimationsEnabled(false);
    BoardsFixture f;
    PersistedBoard board = linkedBoard(u"App"_s, u"/work/app"_s);
    Card card = boardCard(board.columns[0].id, u"Login page"_s);
    board.cards << card;
    f.stored(board);
    BoardsViewModel &boards = f.start();
    TempWorkspace files;
    const QString notes = files.root() + u"/notes.txt"_s;
    const QString shot = files.root() + u"/shot.png"_s;
    // The colon is there on purpose: the chip must show the file's name unaltered, as the list of
    // names further down expects.
    const QString dropped = files.root() + u"/design:v2.txt"_s;
    for (const auto &[path, data] : QList<std::pair<QString, QByteArray>>{
             {notes, "remember the milk\n"},
             {shot, encoded(halves(QSize(120, 80), Qt::red, Qt::blue), "PNG")},
             {dropped, "colour: teal\n"}}) {
        // The QFile is local to the loop body, so it is closed and its data flushed at the end of
        // each turn, before anything tries to attach the file.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    Host<CardAttachmentsSection> host(boards, card.id);
    CardAttachmentsSection &section = *host.section;
    EXPECT_TRUE(section.hint()->isVisible());
    saveInBothSchemes(host.window, u"empty"_s);

    QTest::mouseClick(section.attachButton(), Qt::LeftButton);
    auto *picker = topLevel<QFileDialog>(u"attachImporter"_s);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->fileMode(), QFileDialog::ExistingFiles);
    // The names typed below have no path, so they are resolved against this directory.
    picker->setDirectory(files.root());
    // Two files at once, as typed into the dialog's name field.
    auto *nameField = picker->findChild<QLineEdit *>(u"fileNameEdit"_s);
    ASSERT_TRUE(nameField);
    // Qt's own file dialog reads several quoted names, separated by spaces, as several files. The
    // field is found by the object name Qt gives it, so this relies on Qt's widget dialog and not
    // the system's native one.
    nameField->setText(u"\"notes.txt\" \"shot.png\""_s);
    // QFileDialog declares accept as protected, so the slot is invoked by name through the
    // meta-object.
    QMetaObject::invokeMethod(picker, "accept");
    ASSERT_TRUE(eventually([&] { return section.chips().size() == 2; }, std::chrono::seconds(10)));

    // A drop of local files is taken; one with none is refused.
    QMimeData web;
    web.setUrls({QUrl(u"https://example.com/a.png"_s)});
    // The event keeps a pointer to the mime data and does not own it, so the data is declared
    // first and outlives both events that use it.
    QDragEnterEvent refused(QPoint(20, 20), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&section, &refused);
    EXPECT_FALSE(refused.isAccepted());
    QDropEvent refusedDrop(QPointF(20, 20), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&section, &refusedDrop);
    EXPECT_FALSE(refusedDrop.isAccepted());
    QMimeData local;
    local.setUrls({QUrl::fromLocalFile(dropped)});
    // The enter event has to go first, as in a real drag: Qt passes a drop on to the widget that
    // accepted the enter.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &local, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&section, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &local, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&section, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(eventually([&] { return section.chips().size() == 3; }, std::chrono::seconds(10)));

    QStringList names;
    CardDetail::AttachmentChip *image = nullptr;
    for (CardDetail::AttachmentChip *chip : section.chips()) {
        names << chip->attachment().name;
        if (chip->attachment().isImage)
            image = chip;
        EXPECT_EQ(chip->menuEntries(), (QStringList{u"Open"_s, u"Show in File Manager"_s, u"Remove"_s}));
    }
    // The chips stand in order of arrival: the two picked files as they were typed, then the
    // dropped one. The removal below relies on this when it takes the first chip for the note.
    EXPECT_EQ(names, (QStringList{u"notes.txt"_s, u"shot.png"_s, u"design:v2.txt"_s}));
    ASSERT_TRUE(image);
    // The chip appears before its picture does, so the thumbnail gets a wait of its own.
    EXPECT_TRUE(eventually([&] { return image->hasThumbnail(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(section.hint()->isVisible());
    saveInBothSchemes(host.window, u"attached"_s);

    // Removing the note takes its chip and its stored file.
    CardDetail::AttachmentChip *note = section.chips().first();
    // The path is copied before the removal, because the chip may not be there to ask afterwards.
    // The file URL is optional and has a value here, as the file lies where the card keeps its
    // attachments.
    const QString stored = *note->fileURL();
    EXPECT_TRUE(QFile::exists(stored));
    QTest::mouseClick(note->removeButton(), Qt::LeftButton);
    // The chip must be gone as soon as the click returns, while the file may be deleted later and
    // is waited for.
    EXPECT_EQ(section.chips().size(), 2);
    EXPECT_TRUE(eventually([&] { return !QFile::exists(stored); }, std::chrono::seconds(10)));
    // The image chip kept its thumbnail: it was not made again.
    EXPECT_TRUE(section.chips().first()->hasThumbnail());
    f.settle();
    const auto onDisk = f.onDisk(board.id);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->cards.first().resolvedAttachments().size(), 2);
}

// A record in a board file can name any path. One that climbs out of the card's folder still gets
// a chip, so that a person can remove it, but the chip gives no file location and no way to open
// or show the file.
TEST(CardAttachmentsSection, AStoredNameLeavingTheCardsFolderOffersOnlyRemove)
{
    BoardsFixture f;
    PersistedBoard board = linkedBoard(u"App"_s, u"/work/app"_s);
    Card card = boardCard(board.columns[0].id, u"Edited by hand"_s);
    // "../x" leads one level above the card's folder. The record also claims to be an image of
    // 2048 bytes, so the missing thumbnail below is not owed to the file type.
    card.attachments = QList<CardAttachment>{storedAttachmentOf(u"x.png"_s, u"../x"_s, 2048, true)};
    board.cards << card;
    f.stored(board);
    BoardsViewModel &boards = f.start();
    Host<CardAttachmentsSection> host(boards, card.id);
    // Fatal on purpose: calling first() on an empty list is undefined.
    ASSERT_EQ(host.section->chips().size(), 1);
    CardDetail::AttachmentChip *chip = host.section->chips().first();
    EXPECT_EQ(chip->fileURL(), std::nullopt);
    EXPECT_EQ(chip->menuEntries(), QStringList{u"Remove"_s});
    EXPECT_FALSE(chip->hasThumbnail());
}

// The chip draws its remove button while the button rests: exactly as the
// button's own paint draws it, in both schemes; hovered or focused the
// button shows its panel or ring, and at rest again the chip's look is back.
TEST(CardAttachmentsSection, AChipDrawsItsRestingRemoveButtonAsTheButtonDrawsItselfAndItsHoverAndFocusComeAndGo)
{
    BoardsFixture f;
    PersistedBoard board = linkedBoard(u"App"_s, u"/work/app"_s);
    Card card = boardCard(board.columns[0].id, u"With a note"_s);
    card.attachments = QList<CardAttachment>{storedAttachmentOf(u"notes.txt"_s, u"notes.txt"_s, 12, false)};
    board.cards << card;
    f.stored(board);
    BoardsViewModel &boards = f.start();
    Host<CardAttachmentsSection> host(boards, card.id);
    ASSERT_EQ(host.section->chips().size(), 1);
    CardDetail::AttachmentChip *chip = host.section->chips().first();
    QToolButton *remove = chip->removeButton();
    // A widget has keyboard focus just while its window is active, so the focus checks below would
    // time out without this.
    host.window.activateWindow();
    ASSERT_TRUE(eventually([&] { return QApplication::activeWindow() == &host.window; }));
    // Away from the chip, so that nothing is hovered to begin with.
    QCursor::setPos(host.window.mapToGlobal(QPoint(host.window.width() - 2, host.window.height() - 2)));
    ASSERT_TRUE(eventually([&] { return !remove->underMouse(); }));

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Kit::applyScheme(&host.window, scheme);
        // Lets the events queued by the scheme change run first, so that the image below shows the
        // new scheme.
        QCoreApplication::processEvents();
        const QImage resting = chip->grab().toImage();
        // The button painting itself, as any button does.
        remove->setUpdatesEnabled(true);
        const QImage ownPaint = chip->grab().toImage();
        // Restores the resting state. Left on, the button would go on painting itself and the
        // hover checks would not start from the chip's drawing.
        remove->setUpdatesEnabled(false);
        EXPECT_EQ(resting, ownPaint) << "the chip draws the resting button otherwise than the button does";

        QTest::mouseMove(remove, remove->rect().center());
        ASSERT_TRUE(eventually([&] { return remove->underMouse(); }));
        // The image is grabbed anew at each try, because the repaint may come after the pointer is
        // already counted as over the button.
        EXPECT_TRUE(eventually([&] { return chip->grab().toImage() != resting; })) << "no hover panel";
        QTest::mouseMove(&host.window, QPoint(host.window.width() - 2, host.window.height() - 2));
        ASSERT_TRUE(eventually([&] { return !remove->underMouse(); }));
        EXPECT_TRUE(eventually([&] { return chip->grab().toImage() == resting; })) << "the hover panel stays";

        // The hover has ended and the resting look is back before focus is given, so a difference
        // from the resting image can be owed to the focus alone. The reason passed is that of the
        // Tab key, as for a person moving by keyboard.
        remove->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(eventually([&] { return remove->hasFocus(); }));
        EXPECT_TRUE(eventually([&] { return chip->grab().toImage() != resting; })) << "no focus ring";
        host.window.setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(eventually([&] { return !remove->hasFocus(); }));
        // Besides checking the ring, this leaves the chip at rest, which the next scheme's
        // reference image depends on.
        EXPECT_TRUE(eventually([&] { return chip->grab().toImage() == resting; })) << "the ring stays";
    }
}

// Takes one description through placeholder, editing, saving and cancelling. The host refreshes
// the section on model changes even while the editor is open, which is how the outside edit puts
// the draft to the test.
TEST(CardDescriptionSection, AWordIsMadeBoldWithTheToolbarAndSavedWhileADraftSurvivesAnOutsideEdit)
{
    Kit::setAnimationsEnabled(false);
    BoardsFixture f;
    PersistedBoard board = linkedBoard(u"App"_s, u"/work/app"_s);
    Card card = boardCard(board.columns[0].id, u"Login page"_s);
    // Blanks and a line break alone count as no description, so the placeholder is shown and not
    // an empty rendered text.
    card.description = u"  \n "_s;
    board.cards << card;
    f.stored(board);
    BoardsViewModel &boards = f.start();
    Host<CardDescriptionSection> host(boards, card.id);
    CardDescriptionSection &section = *host.section;
    EXPECT_TRUE(section.placeholder()->isVisible());
    EXPECT_FALSE(section.rendered()->isVisible());
    saveInBothSchemes(host.window, u"placeholder"_s);

    QTest::mouseClick(section.placeholder(), Qt::LeftButton);
    ASSERT_TRUE(section.editingDescription());
    EXPECT_TRUE(eventually([&] { return section.editor()->hasFocus(); }, std::chrono::seconds(5)));
    // The stored blanks are selected so that typing replaces them. Otherwise they would remain in
    // the draft and the exact comparisons below would fail.
    section.editor()->selectAll();
    QTest::keyClicks(section.editor(), u"Make the button stand out"_s);
    // An agent edits the card meanwhile: the draft stays.
    boards.setCardDescription(card.id, u"From the agent"_s);
    EXPECT_EQ(section.draftDescription(), u"Make the button stand out"_s);
    QTextCursor cursor = section.editor()->textCursor();
    // Counting from 0, "Make the button " takes up positions 0 to 15, so "stand" runs from 16 to
    // 20. The first call sets the anchor at 16, and the second moves the cursor to 21, just past
    // the "d", leaving the anchor behind.
    cursor.setPosition(16);
    cursor.setPosition(21, QTextCursor::KeepAnchor);
    section.editor()->setTextCursor(cursor);
    auto *bold = section.toolbar()->findChild<QToolButton *>(u"bold"_s);
    ASSERT_TRUE(bold);
    QTest::mouseClick(bold, Qt::LeftButton);
    EXPECT_EQ(section.draftDescription(), u"Make the button **stand** out"_s);
    saveInBothSchemes(host.window, u"editing"_s);
    QTest::mouseClick(host.window.findChild<QPushButton *>(u"saveDescription"_s), Qt::LeftButton);
    EXPECT_FALSE(section.editingDescription());
    EXPECT_TRUE(section.rendered()->isVisible());
    EXPECT_EQ(section.rendered()->markdown(), u"Make the button **stand** out"_s);
    f.settle();
    // The saved draft has replaced the agent's text: the later write wins, and the two are not
    // merged.
    EXPECT_EQ(f.onDisk(board.id)->cards.first().description, u"Make the button **stand** out"_s);
    saveInBothSchemes(host.window, u"saved"_s);

    // Cancel drops a draft; the next edit starts from the stored text.
    QTest::mouseClick(host.window.findChild<QPushButton *>(u"editDescription"_s), Qt::LeftButton);
    // This text is there to be thrown away. Both the model's card and the draft of the next edit
    // must be without " now".
    QTest::keyClicks(section.editor(), u" now"_s);
    QTest::mouseClick(host.window.findChild<QPushButton *>(u"cancelDescription"_s), Qt::LeftButton);
    EXPECT_EQ(f.cachedCard(card.id).description, u"Make the button **stand** out"_s);
    QTest::mouseClick(host.window.findChild<QPushButton *>(u"editDescription"_s), Qt::LeftButton);
    EXPECT_EQ(section.draftDescription(), u"Make the button **stand** out"_s);
    // Shift+Return breaks the line, Return saves.
    section.editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(section.editor(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(section.editor(), u"second"_s);
    QTest::keyClick(section.editor(), Qt::Key_Return);
    EXPECT_FALSE(section.editingDescription());
    // Shift+Return put in the one line break before "second". The plain Return saved without
    // adding another, so the text ends right after the word.
    EXPECT_EQ(f.cachedCard(card.id).description, u"Make the button **stand** out\nsecond"_s);
}
