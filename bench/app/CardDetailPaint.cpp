// The card sheet of a card holding 500 comments, 2,000 events, 30 tags and
// 20 attachments, on 20 boards of 1,000 cards of one project: its first paint
// against the sheet of an empty card (the anchor); a keystroke in its
// composer, in its tag field (the project's tags re-ranked each time) and an
// agent's edit of the card (a rename), each to the end of its paint, against
// a keystroke in a bare QLineEdit in a dialog, in one run. Also the composer's
// keystrokes while the rest of the thread comes in after the first paint, and
// the longest the GUI thread is busy meanwhile; the longest it is busy showing
// a fresh sheet against showing a bare dialog of its size. Prints one line per figure:
//   <variant> <what> <n> median-ms <m> p95-ms <p> max-ms <x>
// Goals: first paint at most 100 ms and 2x the anchor; keystrokes, edit and the stall at show at most 16 ms.
// Build and run (on a display: inside the test environment):
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release --target pellox-bench-card-detail
//   scripts/test-env.sh build/release/bench/pellox-bench-card-detail [--runs 7] [--show-only] [--repaint-only] [--show-paint-only]
//       [--screenshots DIR]
#include "PaintTiming.h"
#include "../GuiStall.h"

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppUI/CardDetail/CardAttachmentsSection.h"
#include "AppUI/CardDetail/CardDescriptionSection.h"
#include "AppUI/CardDetail/CardDetailSections.h"
#include "AppUI/CardDetail/CardLabelsSection.h"
#include "AppUI/CardDetail/CardDetailView.h"
#include "AppUI/Kit/Theme.h"
#include "BoardKit/Comment.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <functional>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

constexpr int kBoards = 20;
constexpr int kCards = 1000;
constexpr int kKeys = 200;

struct Seeded {
    QUuid big;
    QUuid empty;
};

Seeded seed(BoardsViewModel &boards)
{
    Seeded ids;
    for (int b = 0; b < kBoards; ++b) {
        PersistedBoard board;
        board.id = QUuid::createUuid();
        board.title = u"Board %1"_s.arg(b);
        board.createdAt = QDateTime::currentDateTimeUtc();
        board.updatedAt = board.createdAt;
        board.linkedDirectories = {u"/home/me/project"_s};
        board.columns = {Column{.id = QUuid::createUuid(), .title = u"Todo"_s, .order = 0},
                         Column{.id = QUuid::createUuid(), .title = u"Doing"_s, .order = 1}};
        for (int c = 0; c < kCards; ++c) {
            Card card;
            card.id = QUuid::createUuid();
            card.title = u"Card %1 of board %2"_s.arg(c).arg(b);
            card.columnID = board.columns[c % 2].id;
            card.order = c;
            card.targetDirectory = u"/home/me/project"_s;
            // The project's tags the tag field suggests from.
            card.labels = QStringList{u"area-%1"_s.arg(c % 150), u"kind-%1"_s.arg((c + b) % 12)};
            board.cards << card;
        }
        if (b == kBoards - 1) {
            Card &big = board.cards[kCards / 2];
            for (int i = 0; i < 500; ++i) {
                const bool agent = i % 2;
                Comment comment = Comment::make(QUuid::createUuid(), agent ? Comment::Author::pellox : Comment::Author::user,
                                                agent ? u"Done with step %1: the **parser** now handles `nested` cases.\n\n- one\n- two"_s.arg(i)
                                                      : u"@pellox please look at item %1"_s.arg(i),
                                                QDateTime::currentDateTimeUtc());
                big.comments << comment;
            }
            for (int i = 0; i < 2000; ++i)
                big.events << CardEvent::make(QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                              i % 3 ? CardEvent::Actor::pellox : CardEvent::Actor::user,
                                              i % 2 ? CardEvent::Kind::ranTurn : CardEvent::Kind::commented,
                                              u"Event %1 with a detail of ordinary length"_s.arg(i));
            QStringList labels;
            for (int i = 0; i < 30; ++i)
                labels << u"tag-%1"_s.arg(i);
            big.labels = labels;
            QList<CardAttachment> attachments;
            for (int i = 0; i < 20; ++i)
                attachments << CardAttachment{.id = QUuid::createUuid(), .name = u"file-%1.txt"_s.arg(i), .fileName = u"file-%1.txt"_s.arg(i)};
            big.attachments = attachments;
            ids.big = big.id;
            ids.empty = board.cards[1].id;
        }
        boards.replaceInCache(board);
    }
    return ids;
}

// Milliseconds from building the sheet to its first paint.
// Lets the sheet's comment thread come in whole, for at most `limitMs`.
void waitForWholeThread(CardDetailView &sheet, qint64 limitMs)
{
    QElapsedTimer filling;
    filling.start();
    while (!sheet.commentsSection()->complete() && filling.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double openOnce(BoardsViewModel &boards, const QUuid &cardID)
{
    bench::PaintProbe probe;
    QElapsedTimer timer;
    timer.start();
    CardDetailView sheet(boards, cardID, {});
    sheet.resize(720, 800);
    sheet.installEventFilter(&probe);
    sheet.show();
    while (!probe.painted && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = timer.nsecsElapsed() / 1e6;
    sheet.hide();
    QCoreApplication::processEvents();
    return ms;
}

// Each of `keys` key presses to the end of the next paint of `painted`,
// cycling through typing `typed` and deleting it again, so each key changes
// the text.
std::vector<double> typeAndErase(QWidget *field, QWidget *painted, const QString &typed, int keys)
{
    bench::PaintProbe probe;
    painted->installEventFilter(&probe);
    field->setFocus();
    QCoreApplication::processEvents();
    std::vector<double> samples;
    for (int i = 0; i < keys; ++i) {
        const int step = i % (2 * typed.size());
        if (step >= typed.size())
            samples.push_back(bench::keyToPaint(field, probe, Qt::Key_Backspace, QString()));
        else
            samples.push_back(bench::keyToPaint(field, probe, typed.at(step).toUpper().unicode(), QString(typed.at(step))));
    }
    painted->removeEventFilter(&probe);
    return samples;
}

// From a fresh sheet, without typing: the longest stretch the GUI thread is
// busy showing and first painting it, then while its thread fills in. Then
// the first of those stretches again over `runs` fresh sheets, each shown
// once its predecessor has gone, for a figure steadier than one sample.
void showStall(BoardsViewModel &boards, const QUuid &cardID, int runs)
{
    const auto stallAtShow = [&](double *fillStall) {
        CardDetailView sheet(boards, cardID, {});
        sheet.resize(720, 800);
        bench::PaintProbe painted;
        sheet.installEventFilter(&painted);
        const double shown = bench::longestStall([&] { sheet.show(); }, [&] { return painted.painted; });
        if (fillStall)
            *fillStall = bench::longestGap([&] { return sheet.commentsSection()->complete(); });
        sheet.hide();
        QCoreApplication::processEvents();
        return shown;
    };
    // The anchor: a bare dialog of the sheet's size with one label, a window
    // as fresh as each sheet is, so the same backing store is made and filled.
    std::vector<double> bare;
    for (int i = 0; i < runs; ++i) {
        QDialog dialog;
        (new QVBoxLayout(&dialog))->addWidget(new QLabel(u"Card 500 of board 19"_s, &dialog));
        dialog.resize(720, 800);
        bench::PaintProbe painted;
        dialog.installEventFilter(&painted);
        bare.push_back(bench::longestStall([&] { dialog.show(); }, [&] { return painted.painted; }));
        dialog.hide();
        QCoreApplication::processEvents();
    }
    bench::report("bare-dialog", "longest-stall-at-show", bare);
    double fillStall = 0;
    const double shownStall = stallAtShow(&fillStall);
    std::printf("full-card-sheet longest-stall-ms show-and-first-paint %.1f filling-after-it %.1f\n", shownStall,
                fillStall);
    std::vector<double> stalls;
    for (int i = 0; i < runs; ++i)
        stalls.push_back(stallAtShow(nullptr));
    bench::report("full-card-sheet", "longest-stall-at-show", stalls);
}

// Keystrokes in the composer from the big sheet's first paint until its
// thread has every row, and the longest stretch the GUI thread was busy then.
void typeWhileFilling(BoardsViewModel &boards, const QUuid &cardID, int runs)
{
    bench::PaintProbe shown;
    CardDetailView sheet(boards, cardID, {});
    sheet.resize(720, 800);
    sheet.installEventFilter(&shown);
    sheet.show();
    QElapsedTimer timer;
    timer.start();
    while (!shown.painted && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    CardCommentsSection *comments = sheet.commentsSection();
    QPlainTextEdit *composer = sheet.composerBar()->field();
    bench::PaintProbe probe;
    composer->viewport()->installEventFilter(&probe);
    composer->setFocus();
    std::vector<double> keys;
    const qint64 filling = timer.nsecsElapsed();
    for (int i = 0; !comments->complete() && timer.elapsed() < 10000; ++i)
        keys.push_back(bench::keyToPaint(composer, probe, Qt::Key_A + i % 26, QString(QChar(u'a' + i % 26))));
    const double filled = (timer.nsecsElapsed() - filling) / 1e6;
    composer->viewport()->removeEventFilter(&probe);
    if (!keys.empty())
        bench::report("full-card-sheet", "composer-keys-while-filling", keys);
    std::printf("full-card-sheet thread-filled-after-first-paint-ms %.1f rows %d\n", filled, comments->rowCount());

    showStall(boards, cardID, runs);
}

// What the big card's sections other than its comments cost in a first
// paint: each built, filled and painted alone in a dialog of the sheet's size.
void sectionsAlone(BoardsViewModel &boards, const QUuid &cardID, int runs)
{
    const BoardsViewModel::CardPlace place = *boards.card(cardID);
    const auto measure = [runs](const char *what, const std::function<QWidget *(QWidget *)> &make) {
        std::vector<double> samples;
        for (int i = 0; i < runs; ++i) {
            QDialog host;
            host.resize(720, 800);
            bench::PaintProbe probe;
            QElapsedTimer timer;
            timer.start();
            (new QVBoxLayout(&host))->addWidget(make(&host));
            host.installEventFilter(&probe);
            host.show();
            while (!probe.painted && timer.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            samples.push_back(timer.nsecsElapsed() / 1e6);
        }
        bench::report("section-alone", what, samples);
    };
    measure("empty-dialog", [](QWidget *host) { return new QWidget(host); });
    measure("tags-30", [&](QWidget *host) { return new CardLabelsSection(boards, cardID, host); });
    measure("description-and-20-attachments", [&](QWidget *host) {
        auto *column = new QWidget(host);
        auto *stack = new QVBoxLayout(column);
        stack->addWidget(new CardDescriptionSection(boards, cardID, column));
        stack->addWidget(new CardAttachmentsSection(boards, cardID, column));
        return column;
    });
    measure("activity-2000", [&](QWidget *host) {
        auto *activity = new CardActivitySection(host);
        activity->refresh(place);
        return activity;
    });
}

} // namespace

namespace bench {

// One whole paint of a shown window, every widget of it painted as an
// expose paints it, into an image of its own; a function of its own, so
// that a profiler can count it alone:
//   valgrind --tool=callgrind --toggle-collect='bench::paintWhole*' ... --repaint-only
[[gnu::noinline]] QPixmap paintWhole(QWidget &window)
{
    return window.grab();
}

// A fresh window shown, laid out, and painted whole once, without the event
// loop: what a show costs apart from the timers that come after it, the
// same count every run under a profiler:
//   valgrind --tool=callgrind --toggle-collect='bench::showAndPaintWhole*' ... --show-paint-only
[[gnu::noinline]] QPixmap showAndPaintWhole(QWidget &window)
{
    window.show();
    QCoreApplication::sendPostedEvents();
    return window.grab();
}

} // namespace bench

namespace {

// Fresh sheets of the big card, one after another, each shown and painted
// whole once (bench::showAndPaintWhole); the first in the process is cold,
// with nothing laid out or drawn before.
void showAndPaintSheets(BoardsViewModel &boards, const QUuid &cardID, int runs)
{
    for (int i = 0; i < runs; ++i) {
        CardDetailView sheet(boards, cardID, {});
        sheet.resize(720, 800);
        QElapsedTimer timer;
        timer.start();
        const QPixmap painted = bench::showAndPaintWhole(sheet);
        std::printf("full-card-sheet show-and-whole-paint %s ms %.3f\n", i == 0 ? "cold" : "again",
                    timer.nsecsElapsed() / 1e6);
        sheet.hide();
        QCoreApplication::processEvents();
    }
}

// The whole sheet of the big card, its thread in and scrolled to the top,
// painted again `runs` times: the paint alone, without the layout of a show.
void repaintSheet(BoardsViewModel &boards, const QUuid &cardID, int runs)
{
    CardDetailView sheet(boards, cardID, {});
    sheet.resize(720, 800);
    bench::showAndSettle(sheet, 200);
    // Long enough for a profiler's pace too: every run paints the same sheet.
    waitForWholeThread(sheet, 300000);
    bench::showAndSettle(sheet, 200);
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QPixmap painted = bench::paintWhole(sheet);
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::report("full-card-sheet", "whole-repaint", samples);
    std::printf("full-card-sheet whole-repaint-of rows %d\n", sheet.commentsSection()->rowCount());
}

// The big card's sheet with its whole thread in, light and dark, as PNGs.
void saveScreenshots(BoardsViewModel &boards, const QUuid &cardID, const QString &folder)
{
    QDir().mkpath(folder);
    CardDetailView sheet(boards, cardID, {});
    sheet.resize(720, 800);
    bench::showAndSettle(sheet, 200);
    waitForWholeThread(sheet, 10000);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Kit::applyScheme(&sheet, scheme);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QString name = scheme == ColorScheme::dark ? u"big-card-dark.png"_s : u"big-card-light.png"_s;
        sheet.grab().save(QDir(folder).filePath(name));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"runs"_s, u"First paints timed per variant."_s, u"n"_s, u"7"_s});
    parser.addOption({u"show-only"_s, u"Only the first paints and the stall at show (for profiling)."_s});
    parser.addOption({u"show-paint-only"_s, u"Only fresh sheets of the big card shown and painted whole once each, the first cold (for profiling)."_s});
    parser.addOption({u"repaint-only"_s, u"Only whole repaints of the big card's shown sheet (for profiling)."_s});
    parser.addOption({u"screenshots"_s, u"Saves the big card's sheet, light and dark, into this folder."_s, u"folder"_s});
    parser.addHelpOption();
    parser.process(app);
    const int runs = std::max(1, parser.value(u"runs"_s).toInt());
    Kit::installStyle();
    Kit::setAnimationsEnabled(false);
    BoardsViewModel boards(nullptr);
    const Seeded ids = seed(boards);

    if (parser.isSet(u"show-paint-only"_s)) {
        showAndPaintSheets(boards, ids.big, runs);
        return 0;
    }
    std::vector<double> big;
    std::vector<double> empty;
    for (int i = 0; i < runs; ++i) {
        empty.push_back(openOnce(boards, ids.empty));
        big.push_back(openOnce(boards, ids.big));
    }
    bench::report("empty-card-sheet", "first-paint", empty);
    bench::report("full-card-sheet", "first-paint", big);
    if (parser.isSet(u"screenshots"_s)) {
        saveScreenshots(boards, ids.big, parser.value(u"screenshots"_s));
        return 0;
    }
    if (parser.isSet(u"repaint-only"_s)) {
        repaintSheet(boards, ids.big, runs);
        return 0;
    }
    if (parser.isSet(u"show-only"_s)) {
        showStall(boards, ids.big, runs);
        return 0;
    }
    sectionsAlone(boards, ids.big, runs);

    CardDetailView sheet(boards, ids.big, {});
    sheet.resize(720, 800);
    if (!bench::showAndSettle(sheet, 500))
        return 1;
    // These figures are for the sheet with its whole thread in; the keys while it comes in are below.
    waitForWholeThread(sheet, 10000);
    QPlainTextEdit *composer = sheet.composerBar()->field();
    bench::report("full-card-sheet", "composer-keys", bench::typeKeys(composer, composer->viewport(), kKeys));

    // The tag field: each key re-ranks the project's tags shown under it.
    auto *tags = sheet.findChild<CardLabelsSection *>();
    tags->startAdding();
    QCoreApplication::processEvents();
    bench::report("full-card-sheet", "tag-field-keys", typeAndErase(tags->labelField(), tags->labelField(), u"area-1"_s, kKeys));
    tags->cancelAdding();

    // An agent's edit: the rename lands in the cache, the sheet refreshes and repaints its title.
    auto *title = sheet.findChild<QLabel *>(u"cardTitle"_s);
    bench::PaintProbe probe;
    title->installEventFilter(&probe);
    std::vector<double> edits;
    for (int i = 0; i < 100; ++i) {
        probe.painted = false;
        QElapsedTimer timer;
        timer.start();
        boards.renameCard(ids.big, u"Renamed by the agent %1"_s.arg(i));
        while (!probe.painted && timer.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        edits.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::report("full-card-sheet", "agent-edit", edits);
    sheet.hide();

    typeWhileFilling(boards, ids.big, runs);

    QDialog bare;
    auto *line = new QLineEdit(&bare);
    (new QVBoxLayout(&bare))->addWidget(line);
    bare.resize(720, 800);
    if (!bench::showAndSettle(bare, 200))
        return 1;
    bench::report("bare-line-edit-dialog", "keys", bench::typeKeys(line, line, kKeys));
    return 0;
}
