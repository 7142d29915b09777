/*
 * Drives real windows through the computer tool, with the JSON arguments a model would send, and
 * checks both the reply and the effect on the application. Tests start a program, wait until its
 * window or controls can be used, make their calls, and then look at its output file, its controls
 * or the clipboard. The desktop is shared state: focus, clipboard and open windows last from one
 * call to the next, so the order of the steps matters. Anything an application does in answer to a
 * key or click is polled for, as it happens in another process.
 */
#include "ComputerKit/ComputerTool.h"
#include "ComputerKit/DesktopSession.h"
#include "ComputerKit/ElementFinder.h"
#include "ComputerKit/WindowList.h"
#include "../DesktopApps.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "ToolKit/UntrustedFraming.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// Each call gets a new tool and session, so nothing learnt by one call helps the next; only the
// desktop carries state between them. Arguments are passed as raw JSON, and texts put into them by
// the tests must hold no quote or backslash.
ToolResult call(const QString &arguments)
{
    ComputerTool tool(std::make_shared<DesktopSession>(), true);
    return runTask(tool.execute(arguments, ToolContext(QDir::tempPath())), std::chrono::seconds(60));
}

// Text read from the desktop reaches the model inside this wrapper. Building the expectation with
// the same function keeps the wrapper's wording out of the tests.
QString framed(const QString &text)
{
    return UntrustedFraming::wrap(text);
}

bool hasWindow(const QString &className)
{
    for (const WindowList::Window &window : WindowList::windows()) {
        // A window has several class names and programs differ in how they capitalise them, so one
        // match in any case is enough. Windows that exist but aren't on screen don't count.
        if (window.onScreen && window.classNames.contains(className, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The controls of an application, for messages when something was not found.
QString controlsOf(const QString &app)
{
    return call(uR"({"action":"list_elements","app":")"_s + app + uR"("})"_s).modelFacingText;
}

// Waits until the application's control can be read (a window shows before
// its accessible tree answers in full).
bool controlsReadable(const QString &app, const QString &label, const QString &role)
{
    // The outcome holds something other than a list when the application can't be read; that
    // counts as not ready yet, like a list without the control.
    return eventually([&] {
        const auto outcome = ElementFinder::elements(app);
        const auto *elements = std::get_if<QList<ScreenElement>>(&outcome);
        return elements && !ElementFinder::matches(label, role, *elements).isEmpty();
    });
}

TEST(ComputerDesktop, TypesIntoAZenityEntryByElementAndSubmits)
{
    if (const auto missing = missingDesktop({u"zenity"_s}))
        GTEST_SKIP() << missing->toStdString();
    TempWorkspace ws;
    DesktopApp zenity(u"zenity"_s, {u"--entry"_s, u"--title=Ask"_s, u"--text=Your name"_s},
                      {.standardOutputFile = ws.path(u"zenity.out"_s)});
    ASSERT_TRUE(controlsReadable(u"zenity"_s, u"Your name"_s, u"field"_s));

    // The entry is known by the prompt that labels it.
    const ToolResult typed =
        call(uR"({"action":"type_text","app":"zenity","element":"Your name","text":"Ada Lovelace","submit":true})"_s);
    // The list of controls is itself a tool call, but it is streamed and so made only when the
    // assertion fails.
    ASSERT_FALSE(typed.isError) << typed.modelFacingText.toStdString() << "\n" << controlsOf(u"zenity"_s).toStdString();
    EXPECT_EQ(typed.modelFacingText, u"[type_text] typed into zenity (focused “Your name” (text field)) and pressed Return"_s);
    ASSERT_TRUE(typed.logDetail);
    // "element" means the field was found by name and focused first; the xterm test further down
    // gets "blind".
    EXPECT_EQ(typed.logDetail->value(u"path"_s), u"element"_s);
    EXPECT_TRUE(typed.logDetail->value(u"resolved"_s).startsWith(u"Your name|"_s));
    // This call submitted the text and so closed the dialog. The next test types without
    // submitting and does find fieldAfter in the log.
    EXPECT_FALSE(typed.logDetail->contains(u"fieldAfter"_s));

    EXPECT_TRUE(eventually([&] { return !zenity.running(); }));
    // Zenity adds the newline when it prints the entry.
    EXPECT_EQ(ws.read(u"zenity.out"_s), "Ada Lovelace\n");
}

TEST(ComputerDesktop, FocusesAFieldByItsNameThenTypes)
{
    if (const auto missing = missingDesktop())
        GTEST_SKIP() << missing->toStdString();
    // The name the window goes by, which differs from the program's file name,
    // pellox-test-qt-window; look-ups and replies use this one.
    const QString app = u"pellox-test-window"_s;
    DesktopApp window(builtTestProgram(QStringLiteral("pellox-test-qt-window")), {});
    ASSERT_TRUE(controlsReadable(app, u"Invoice number"_s, u"field"_s));

    // The password field has the focus; the click on the named field moves it.
    const ToolResult typed = call(
        uR"({"action":"type_text","app":"pellox-test-window","element":"Invoice number","role":"field","text":"INV-2026-07"})"_s);
    ASSERT_FALSE(typed.isError) << typed.modelFacingText.toStdString();
    EXPECT_EQ(typed.modelFacingText, u"[type_text] typed into pellox-test-window (focused “Invoice number” (text field))"_s);
    // Read back from the focused field after typing, which shows that the text went to the named
    // field and not to the password field that had the focus.
    EXPECT_EQ(typed.logDetail->value(u"fieldAfter"_s), u"INV-2026-07"_s);

    // Also sets up the refusal below, as the click leaves the focus on the check box.
    const ToolResult clicked = call(uR"({"action":"click","app":"pellox-test-window","element":"Remember me"})"_s);
    ASSERT_FALSE(clicked.isError) << clicked.modelFacingText.toStdString();
    EXPECT_TRUE(clicked.modelFacingText.startsWith(u"[click] clicked “Remember me” (checkbox) at ("_s))
        << clicked.modelFacingText.toStdString();
    // Focus now on a check box: typing blind is refused, nothing is typed.
    const ToolResult blind = call(uR"({"action":"type_text","app":"pellox-test-window","text":"lost"})"_s);
    EXPECT_TRUE(blind.isError);
    EXPECT_EQ(blind.modelFacingText,
              u"computer error: keyboard focus in “pellox-test-window” is on AXCheckBox, not a text field — the "
              "keystrokes would beep instead of typing; click the field to focus it and type in ONE action: re-issue "
              "type_text with x,y set to the field's coordinates from the LATEST screenshot."_s);
    // The same label as the focus verdict's logLabel(): a nonText verdict is what stops the
    // typing.
    EXPECT_EQ(blind.logDetail->value(u"focus"_s), u"nonText(AXCheckBox)"_s);
}

// A label holding percent signs reaches the model as it reads, with the
// coordinates of the control it names.
TEST(ComputerDesktop, LabelsWithPercentSignsKeepTheirCoordinates)
{
    if (const auto missing = missingDesktop())
        GTEST_SKIP() << missing->toStdString();
    const QString app = u"pellox-test-window"_s;
    DesktopApp window(builtTestProgram(QStringLiteral("pellox-test-qt-window")), {u"--percent-labels"_s});
    // Both labels hold what QString::arg() takes for place markers: %3, %2 and %1. In a reply
    // built by chained arg() calls, a label put in early would have its own markers filled with
    // the coordinates that follow.
    const QString link = u"https%3A%2F%2Fexample.com"_s;
    const QString pair = u"%1 of %2"_s;
    ASSERT_TRUE(controlsReadable(app, link, u"button"_s));
    ASSERT_TRUE(controlsReadable(app, pair, u"button"_s));
    const auto outcome = ElementFinder::elements(app);
    ASSERT_TRUE(std::holds_alternative<QList<ScreenElement>>(outcome));
    // Read once, before the calls. The tool looks the controls up again for itself, so the
    // coordinates agree only while the window stays where it is.
    const QList<ScreenElement> elements = std::get<QList<ScreenElement>>(outcome);
    const auto at = [](const ScreenElement &element) {
        return u" at ("_s + QString::number(element.x) + u", "_s + QString::number(element.y) + u')';
    };

    const QList<ScreenElement> links = ElementFinder::matches(link, u"button"_s, elements);
    // Exactly one button may carry this label, or the click would be refused as ambiguous like the
    // one below.
    ASSERT_EQ(links.size(), 1);
    const ToolResult clicked = call(uR"({"action":"click","app":"pellox-test-window","element":")"_s + link + u"\"}"_s);
    ASSERT_FALSE(clicked.isError) << clicked.modelFacingText.toStdString();
    EXPECT_EQ(clicked.modelFacingText, u"[click] clicked \u201C"_s + link + u"\u201D (button)"_s + at(links.first())
                                           + u" in pellox-test-window \u2014 screenshot to verify the result"_s);

    const QList<ScreenElement> pairs = ElementFinder::matches(pair, u"button"_s, elements);
    // Two buttons share this label. The tool then clicks neither and lists both with their own
    // coordinates, so that the model can choose.
    ASSERT_EQ(pairs.size(), 2);
    const ToolResult ambiguous =
        call(uR"({"action":"click","app":"pellox-test-window","role":"button","element":")"_s + pair + u"\"}"_s);
    EXPECT_TRUE(ambiguous.isError);
    for (const ScreenElement &element : pairs)
        EXPECT_TRUE(ambiguous.modelFacingText.contains(u"\u201C"_s + pair + u"\u201D (button)"_s + at(element)))
            << ambiguous.modelFacingText.toStdString();
}

TEST(ComputerDesktop, SelectsAllAndReadsTheSelection)
{
    if (const auto missing = missingDesktop({u"zenity"_s}))
        GTEST_SKIP() << missing->toStdString();
    DesktopApp zenity(u"zenity"_s, {u"--entry"_s, u"--text=Note"_s, u"--entry-text=select me, then read"_s});
    // The window is enough here, since a key combination goes to the application and needs no
    // control to be found.
    ASSERT_TRUE(eventually([] { return hasWindow(u"zenity"_s); }));

    // "cmd" stands for Ctrl, so this is the usual Ctrl+A; the reply repeats the combination as it
    // was written.
    const ToolResult pressed = call(uR"({"action":"key_combo","app":"zenity","combo":"cmd+a"})"_s);
    ASSERT_FALSE(pressed.isError) << pressed.modelFacingText.toStdString();
    EXPECT_EQ(pressed.modelFacingText, u"[key_combo] pressed cmd+a in zenity"_s);
    ToolResult selected;
    // The key press returns before the application has changed its selection, so the read is
    // repeated until the text matches. The request names no application.
    EXPECT_TRUE(eventually([&] {
        selected = call(uR"({"action":"get_selected_text"})"_s);
        return selected.modelFacingText == framed(u"[selected text]\nselect me, then read"_s);
    })) << selected.modelFacingText.toStdString();
    EXPECT_FALSE(selected.isError);
}

TEST(ComputerDesktop, ClipboardRoundTripAndPasteIntoAnotherApplication)
{
    if (const auto missing = missingDesktop({u"zenity"_s}))
        GTEST_SKIP() << missing->toStdString();
    const QString text = u"clip ✓ «text» 漢字"_s;
    const ToolResult set = call(uR"({"action":"set_clipboard","text":")"_s + text + uR"("})"_s);
    ASSERT_FALSE(set.isError) << set.modelFacingText.toStdString();
    EXPECT_EQ(set.modelFacingText, u"[set_clipboard] copied to the clipboard"_s);
    // A second session reads the text, so the clipboard has to outlive the session that set it.
    EXPECT_EQ(call(uR"({"action":"get_clipboard"})"_s).modelFacingText, framed(u"[clipboard]\n"_s + text));

    // Another program reads what this one owns.
    TempWorkspace ws;
    DesktopApp zenity(u"zenity"_s, {u"--entry"_s, u"--text=Paste here"_s}, {.standardOutputFile = ws.path(u"out"_s)});
    ASSERT_TRUE(eventually([] { return hasWindow(u"zenity"_s); }));
    const ToolResult pasted = call(uR"({"action":"key_combo","app":"zenity","combo":"ctrl+v"})"_s);
    ASSERT_FALSE(pasted.isError) << pasted.modelFacingText.toStdString();
    // The paste is answered from this process's event loop, which eventually() runs.
    QCoreApplication::processEvents();
    const ToolResult submitted = call(uR"({"action":"key_combo","app":"zenity","combo":"return"})"_s);
    ASSERT_FALSE(submitted.isError) << submitted.modelFacingText.toStdString();
    EXPECT_TRUE(eventually([&] { return !zenity.running(); }));
    EXPECT_EQ(QString::fromUtf8(ws.read(u"out"_s)), text + u'\n');
}

TEST(ComputerDesktop, TypesTextNoKeyProducesIntoAnXterm)
{
    if (const auto missing = missingDesktop({u"xterm"_s}))
        GTEST_SKIP() << missing->toStdString();
    TempWorkspace ws;
    // The path is the first argument after the script of "sh -c" and so becomes $0, which spares
    // quoting it within the script. Since head stops after one line, the Return that submits the
    // text also ends the shell, and xterm with it.
    const QString file = ws.path(u"typed.txt"_s);
    DesktopApp xterm(u"xterm"_s, {u"-u8"_s, u"-e"_s, u"/bin/sh"_s, u"-c"_s, u"head -n 1 > \"$0\""_s, file},
                     {.environment = {{u"LC_ALL"_s, u"C.UTF-8"_s}}});
    ASSERT_TRUE(eventually([] { return hasWindow(u"xterm"_s); }));

    // Mixes characters that a keyboard layout may lack with ones that need Shift. They arrive
    // intact only because xterm runs with -u8 and a UTF-8 locale.
    const QString text = u"café Straße 漢字 😀 x=1+2"_s;
    const ToolResult typed =
        call(uR"({"action":"type_text","app":"xterm","text":")"_s + text + uR"(","submit":true})"_s);
    ASSERT_FALSE(typed.isError) << typed.modelFacingText.toStdString();
    EXPECT_EQ(typed.modelFacingText, u"[type_text] typed into xterm and pressed Return"_s);
    // Xterm exposes no controls, so the focus verdict is unknown. Unlike nonText, that doesn't
    // stop the typing; the log just records that it went ahead blind.
    EXPECT_EQ(typed.logDetail->value(u"path"_s), u"blind"_s);
    EXPECT_TRUE(eventually([&] { return !xterm.running(); }));
    EXPECT_EQ(QString::fromUtf8(ws.read(u"typed.txt"_s)), text + u'\n');
}

TEST(ComputerDesktop, MenusOfAGtkEditor)
{
    if (const auto missing = missingDesktop({u"mousepad"_s}))
        GTEST_SKIP() << missing->toStdString();
    TempWorkspace ws;
    // With HOME in the workspace the editor neither reads nor changes the user's own settings, and
    // without its server it stays a process of its own that this test can end.
    DesktopApp mousepad(u"mousepad"_s, {u"--disable-server"_s}, {.environment = {{u"HOME"_s, ws.root()}}});
    // Before its window shows, open_app would start a second editor.
    ASSERT_TRUE(eventually([] { return hasWindow(u"mousepad"_s); }));
    // The editor builds its menus after its window shows.
    ToolResult menus;
    EXPECT_TRUE(eventually([&] {
        menus = call(uR"({"action":"list_menus","app":"mousepad"})"_s);
        // Only the beginning is compared, as the menus after Edit may differ between versions of
        // the editor.
        return menus.modelFacingText.startsWith(u"[list_menus] menus of mousepad: File · Edit"_s);
    })) << menus.modelFacingText.toStdString();
    const ToolResult file = call(uR"({"action":"list_menus","app":"mousepad","menu":"File"})"_s);
    EXPECT_TRUE(file.modelFacingText.startsWith(u"[list_menus] items of “File” in mousepad: New · "_s))
        << file.modelFacingText.toStdString();

    // Counts controls of any role with this label, so one tab may count more than once. That is
    // why the check below asks for more than before, not for exactly one more.
    auto tabs = [] {
        const auto outcome = ElementFinder::elements(u"mousepad"_s);
        const auto *elements = std::get_if<QList<ScreenElement>>(&outcome);
        return elements ? ElementFinder::matches(u"Untitled"_s, std::nullopt, *elements).size() : 0;
    };
    const qsizetype before = tabs();
    const ToolResult clicked = call(uR"({"action":"menu_click","app":"mousepad","path":"File > New"})"_s);
    ASSERT_FALSE(clicked.isError) << clicked.modelFacingText.toStdString();
    EXPECT_EQ(clicked.modelFacingText, u"[menu_click] clicked File > New in mousepad"_s);
    EXPECT_TRUE(eventually([&] { return tabs() > before; })) << controlsOf(u"mousepad"_s).toStdString();

    const ToolResult missingItem = call(uR"({"action":"menu_click","app":"mousepad","path":"File > Nope"})"_s);
    EXPECT_TRUE(missingItem.isError);
    // When only the item is wrong, the reply has four lines: the error, the menus of the
    // application, the items of the menu that was found, and a hint.
    const QStringList lines = missingItem.modelFacingText.split(u'\n');
    ASSERT_EQ(lines.size(), 4) << missingItem.modelFacingText.toStdString();
    EXPECT_EQ(lines.at(0), u"computer error: no such menu item “Nope” in “File” of mousepad"_s);
    EXPECT_TRUE(lines.at(1).startsWith(u"Menus of mousepad: File · Edit"_s));
    EXPECT_TRUE(lines.at(2).startsWith(u"“File” contains: "_s) && lines.at(2).contains(u"New"_s));
    EXPECT_EQ(lines.at(3), u"(use list_menus to inspect a menu, or key_combo if a shortcut exists)"_s);

    const ToolResult missingMenu = call(uR"({"action":"menu_click","app":"mousepad","path":"Nope > New"})"_s);
    const QStringList menuLines = missingMenu.modelFacingText.split(u'\n');
    // One line fewer than above, as there is no menu whose items could be listed.
    ASSERT_EQ(menuLines.size(), 3) << missingMenu.modelFacingText.toStdString();
    EXPECT_EQ(menuLines.at(0), u"computer error: no such menu “Nope” in the menu bar of mousepad"_s);
}

TEST(ComputerDesktop, OpensAnApplicationByItsDesktopEntryAndRaisesItWhenRunning)
{
    if (const auto missing = missingDesktop({u"mousepad"_s}))
        GTEST_SKIP() << missing->toStdString();
    const ToolResult opened = call(uR"({"action":"open_app","app":"Mousepad"})"_s);
    ASSERT_FALSE(opened.isError) << opened.modelFacingText.toStdString();
    EXPECT_EQ(opened.modelFacingText, u"[open_app] launched Mousepad"_s);
    // The reply carries no process number, so it is taken from the window list; the test needs it
    // to end the editor.
    std::optional<qint32> pid;
    EXPECT_TRUE(eventually([&] {
        for (const WindowList::Window &window : WindowList::windows()) {
            if (window.classNames.contains(u"mousepad"_s, Qt::CaseInsensitive))
                pid = window.pid;
        }
        return pid.has_value();
    }));
    // Already running: raised, not started again.
    const ToolResult again = call(uR"({"action":"open_app","app":"mousepad"})"_s);
    EXPECT_FALSE(again.isError);
    // The number of windows tells raising from starting again, since a second editor would add a
    // window.
    int windows = 0;
    for (const WindowList::Window &window : WindowList::windows())
        windows += window.classNames.contains(u"mousepad"_s, Qt::CaseInsensitive) ? 1 : 0;
    EXPECT_EQ(windows, 1);
    // It was started detached, as the user's own: the test ends it itself.
    if (pid)
        ::kill(pid_t(*pid), SIGKILL);
    // Waits for the window to go, so that a later test doesn't take it for one of its own.
    EXPECT_TRUE(eventually([] { return !hasWindow(u"mousepad"_s); }));
}

TEST(ComputerDesktop, ScreenshotOfTheRootWindow)
{
    if (const auto missing = missingDesktop())
        GTEST_SKIP() << missing->toStdString();
    // A solid root window, as no window covers its bottom-right corner.
    Display *display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const unsigned long colour = 0x336699;
    XSetWindowBackground(display, DefaultRootWindow(display), colour);
    // Setting the background paints nothing by itself; clearing the window does. XSync then waits
    // until the server has done both, so the colour is there before the screenshot is taken.
    XClearWindow(display, DefaultRootWindow(display));
    XSync(display, False);
    // Read while the display is still open, as the macros look into its structure.
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    XCloseDisplay(display);

    const ToolResult shot = call(uR"({"action":"screenshot"})"_s);
    ASSERT_FALSE(shot.isError) << shot.modelFacingText.toStdString();
    EXPECT_TRUE(shot.modelFacingText.startsWith(u"[screenshot] the user's desktop (%1×%2)\n"_s.arg(width).arg(height)))
        << shot.modelFacingText.toStdString();
    ASSERT_TRUE(shot.images && shot.images->size() == 1);
    const QString url = shot.images->first();
    ASSERT_TRUE(url.startsWith(u"data:image/png;base64,"_s));
    // 22 is the length of the prefix checked above, "data:image/png;base64,", so decoding starts
    // at the first character of the image data.
    const QImage image = QImage::fromData(QByteArray::fromBase64(url.mid(22).toLatin1()), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(width, height));
    // pixel() returns alpha in the top eight bits; the mask leaves red, green and blue to compare
    // with 0x336699. The last column and row are width - 1 and height - 1.
    EXPECT_EQ(image.pixel(width - 1, height - 1) & 0xffffff, colour);
    ASSERT_TRUE(shot.outputs && shot.outputs->size() == 1);
}

} // namespace
