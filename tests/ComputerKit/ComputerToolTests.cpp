/*
 * Drives the computer tool through its JSON arguments and compares the texts, error flags, safety
 * classes and approval summaries that come back. Most tests give the tool a session with a stubbed
 * focus probe and element source, so a call that passes the argument checks ends in a known error.
 * The others check the session's own typing and scrolling rules, a Wayland environment and the
 * shared shortcut risk center. Most texts are compared literally, so rewording a message in the
 * tool means changing it here as well.
 */
#include "ComputerKit/ComputerPermissions.h"
#include "ComputerKit/ComputerTool.h"
#include "ComputerKit/DesktopSession.h"
#include "ComputerKit/ShortcutRiskCenter.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "ToolKit/ToolError.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace pellox;
using namespace pellox::test;
using namespace Qt::StringLiterals;

namespace {

// A session whose element source says what it was asked, so that no call of
// these tests reaches the desktop.
std::shared_ptr<DesktopSession> offlineSession(QStringList *asked = nullptr)
{
    // The focus probe always answers that nothing has focus, so typing without a target is refused
    // as well.
    return std::make_shared<DesktopSession>(
        30, [] { return FocusVerdict::noFocus(); },
        [asked](QString app) -> QCoro::Task<ElementFinder::ElementsOutcome> {
            // Only the pointer is captured, so the caller's list must outlive the session. The app
            // name is taken by value, which gives the coroutine its own copy for as long as it
            // runs.
            if (asked)
                asked->append(app);
            // An error and not an empty list: its message comes out as "computer error: no
            // elements here", which the session failure test looks for.
            co_return ElementError{u"no elements here"_s};
        });
}

// Runs the tool's coroutine to its end and hands back a plain result. A ToolError thrown by the
// call passes through here, which the switched-off test relies on.
ToolResult run(ComputerTool &tool, const QString &arguments)
{
    return runTask(tool.execute(arguments, ToolContext(QDir::tempPath())));
}

TEST(ComputerTool, EveryRefusalTextLeavesTheDesktopAlone)
{
    // The second argument switches desktop control on, so the refusals below come from the
    // arguments and not from the switch.
    ComputerTool tool(offlineSession(), true);
    // An empty name, app or text counts as missing, but an empty element for type_text still
    // counts as given and asks for the app. The path cases bound the shape from both sides: one
    // part is too few, four are too many. With both an element and x,y, the element rule decides,
    // so double_click still wants an app. The value 1e300 is valid JSON but fits no integer, so it
    // has to be refused before any conversion. Several unknown keys are named in sorted order,
    // whatever their order in the call.
    const std::vector<std::pair<QString, QString>> cases = {
        {uR"({"action":"run_shortcut"})"_s, u"run_shortcut needs a 'name'"_s},
        {uR"({"action":"run_shortcut","name":""})"_s, u"run_shortcut needs a 'name'"_s},
        {uR"({"action":"open_app"})"_s, u"open_app needs an 'app'"_s},
        {uR"({"action":"menu_click","path":"File > Save"})"_s, u"menu_click needs an 'app'"_s},
        {uR"({"action":"menu_click","app":"mousepad","path":"File"})"_s,
         u"menu_click needs a 'path' shaped \"Menu > Item\" or \"Menu > Submenu > Item\" (e.g. \"File > Save\")"_s},
        {uR"({"action":"menu_click","app":"mousepad","path":"A > B > C > D"})"_s,
         u"menu_click needs a 'path' shaped \"Menu > Item\" or \"Menu > Submenu > Item\" (e.g. \"File > Save\")"_s},
        {uR"({"action":"list_menus"})"_s, u"list_menus needs an 'app'"_s},
        {uR"({"action":"click","element":"OK"})"_s, u"element click needs 'app'"_s},
        {uR"({"action":"double_click","element":"OK","x":1,"y":2})"_s, u"element double_click needs 'app'"_s},
        {uR"({"action":"click","x":10})"_s,
         u"click needs 'element' (a control's label — preferred) or 'x'+'y' (screen points from a screenshot)"_s},
        {uR"({"action":"click","x":1e300,"y":5})"_s,
         u"'x' and 'y' must be screen points (whole numbers within the display's range)"_s},
        {uR"({"action":"key_combo"})"_s, u"key_combo needs a 'combo' (e.g. \"ctrl+f\")"_s},
        {uR"({"action":"key_combo","combo":"ctrl+hyper+a"})"_s,
         u"unrecognized combo 'ctrl+hyper+a' — "_s + KeyCombo::help},
        {uR"({"action":"type_text"})"_s, u"type_text needs 'text'"_s},
        {uR"({"action":"type_text","text":"hi","element":""})"_s, u"type_text with 'element' needs 'app'"_s},
        {uR"({"action":"scroll","direction":"up"})"_s, u"scroll needs an 'app'"_s},
        {uR"({"action":"scroll","app":"xterm"})"_s, u"scroll needs a 'direction' (up, down, top, or bottom)"_s},
        {uR"({"action":"list_elements"})"_s, u"list_elements needs an 'app'"_s},
        {uR"({"action":"read_screen","app":""})"_s, u"read_screen needs an 'app'"_s},
        {uR"({"action":"set_clipboard","text":""})"_s, u"set_clipboard needs 'text'"_s},
        {uR"({"action":"Click"})"_s,
         u"unknown action 'Click' (shortcuts_list/run_shortcut/screenshot/read_screen/click/double_click/scroll/"
         "open_app/key_combo/list_menus/list_elements/menu_click/get_selected_text/type_text/set_clipboard/"
         "get_clipboard)"_s},
        {uR"({"action":"screenshot","foo":1})"_s,
         u"unknown parameter 'foo' — the call was NOT run. Supported parameters: action, name, input, app, element, "
         "role, combo, menu, direction, path, text, submit, x, y. Re-issue using only those."_s},
        {uR"({"action":"screenshot","foo":1,"bar":2})"_s,
         u"unknown parameters 'bar', 'foo' — the call was NOT run. Supported parameters: action, name, input, app, "
         "element, role, combo, menu, direction, path, text, submit, x, y. Re-issue using only those."_s},
        // Shortcuts have no counterpart here.
        {uR"({"action":"shortcuts_list"})"_s, u"computer error: Shortcuts are not available on this system"_s},
        {uR"({"action":"run_shortcut","name":"Play Rain Sounds","input":"x"})"_s,
         u"computer error: Shortcuts are not available on this system"_s},
    };
    for (const auto &[arguments, text] : cases) {
        // The cases share the same assertion lines, so the trace is what tells which arguments
        // failed.
        SCOPED_TRACE(arguments.toStdString());
        const ToolResult result = run(tool, arguments);
        EXPECT_EQ(result.modelFacingText, text);
        EXPECT_TRUE(result.isError);
        // This holds for the two shortcut refusals too, although their arguments are well formed.
        EXPECT_TRUE(result.isRecoverableError);
        EXPECT_FALSE(result.logDetail.has_value());
    }
}

TEST(ComputerTool, SwitchedOffRefusesEveryCallAfterTheKeyCheck)
{
    int resolved = 0;
    // Counts how often the tool asks for its session and switch. Two calls give 2, so the answer
    // is fetched anew for each call and a changed setting takes effect on the next one.
    ComputerTool tool([&resolved]() -> QCoro::Task<ComputerTool::Resolved> {
        ++resolved;
        // A session is supplied and only the flag is false, so the refusal cannot be blamed on a
        // missing session.
        co_return ComputerTool::Resolved{offlineSession(), false};
    });
    const QString off = u"Desktop control is off. Ask the user to enable it in Settings (Ctrl+,) ▸ General ▸ "
                        "Desktop control, then retry."_s;
    // A known action and a made-up one get the same text, which shows that the switch is checked
    // before the action name.
    for (const QString &arguments : {uR"({"action":"shortcuts_list"})"_s, uR"({"action":"nonsense"})"_s}) {
        const ToolResult result = run(tool, arguments);
        EXPECT_EQ(result.modelFacingText, off);
        EXPECT_TRUE(result.isError);
    }
    EXPECT_EQ(resolved, 2);
    // Unknown keys are refused before the switch is even read.
    EXPECT_TRUE(run(tool, uR"({"action":"screenshot","Bar":1})"_s).modelFacingText.startsWith(u"unknown parameter 'Bar'"_s));
    EXPECT_EQ(resolved, 2);
    // Arguments that do not decode fail the call itself.
    EXPECT_THROW(run(tool, uR"({"x":1})"_s), ToolError);
    // There is no coercion: the string "1" for x is a decoding failure, as is the absent action
    // above. Both throw, whereas an unknown action name decodes and comes back as an error result.
    EXPECT_THROW(run(tool, uR"({"action":"click","x":"1"})"_s), ToolError);
}

TEST(ComputerTool, SessionFailuresKeepTheDetailAndTheHint)
{
    QStringList asked;
    ComputerTool tool(offlineSession(&asked), true);
    const ToolResult read = run(tool, uR"({"action":"read_screen","app":"Notes"})"_s);
    EXPECT_EQ(read.modelFacingText, u"computer error: no elements here"_s);
    // The whole list is compared, so a second lookup or a changed spelling of the name would fail
    // here.
    EXPECT_EQ(asked, QStringList{u"Notes"_s});

    // The hint goes after the error's own words, joined by a dash, so the first cause stays
    // readable. Texts that call for no hint come back unchanged, as the last line shows.
    EXPECT_EQ(ComputerTool::withAccessibilityHint(u"Not Allowed to send"_s),
              u"Not Allowed to send — turn on the desktop's assistive technologies (Settings ▸ Accessibility) for "
              "this app."_s);
    EXPECT_TRUE(ComputerTool::withAccessibilityHint(u"error 10021"_s).endsWith(u"for this app."_s));
    EXPECT_EQ(ComputerTool::withAccessibilityHint(u"no such menu"_s), u"no such menu"_s);
}

TEST(ComputerTool, AWaylandSessionHasNoDesktopControl)
{
    // The override has to last until the final call has run, so it covers the whole test and not a
    // block.
    const ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    // Unlike the other tool tests, this one uses a session without stubs. If the refusal did not
    // come first, a key press or click below could reach a real desktop.
    ComputerTool tool(std::make_shared<DesktopSession>(), true);
    const QString refusal = u"computer error: "_s + ComputerPermissions::waylandRefusal();
    // The list mixes screen, keyboard, pointer, application, element and clipboard actions, so a
    // new code path that forgets the Wayland check in one of these groups shows up.
    for (const QString &arguments :
         {uR"({"action":"screenshot"})"_s, uR"({"action":"key_combo","combo":"ctrl+s"})"_s,
          uR"({"action":"click","x":1,"y":2})"_s, uR"({"action":"open_app","app":"Mousepad"})"_s,
          uR"({"action":"read_screen","app":"Mousepad"})"_s, uR"({"action":"get_clipboard"})"_s}) {
        SCOPED_TRACE(arguments.toStdString());
        const ToolResult result = run(tool, arguments);
        EXPECT_EQ(result.modelFacingText, refusal);
        EXPECT_TRUE(result.isError);
    }
}

TEST(ComputerTool, UnknownKeysAreSortedPlainly)
{
    // The key foo stands first in the JSON but last in the result, and the supported key action is
    // left out.
    EXPECT_EQ(ComputerTool::unknownArgKeys(uR"({"action":"screenshot","foo":1,"Bar":2})"_s),
              (QStringList{u"Bar"_s, u"foo"_s}));
    // An array or broken JSON has no keys to report. An empty list therefore does not mean that
    // the arguments are well formed.
    EXPECT_TRUE(ComputerTool::unknownArgKeys(uR"(["action"])"_s).isEmpty());
    EXPECT_TRUE(ComputerTool::unknownArgKeys(u"not json"_s).isEmpty());
}

TEST(ComputerTool, SafetyOfEachCall)
{
    // The rating function is asked by shortcut name and answers critical for anything but one
    // name, so a gated run_shortcut can only come from that name arriving unchanged.
    ComputerTool rated(offlineSession(), true, [](const QString &name) {
        return name == u"Play Rain Sounds"_s ? SafetyClass::gated : SafetyClass::critical;
    });
    // Without a rating function no shortcut can be rated, and run_shortcut falls back to critical.
    ComputerTool unrated(offlineSession(), true);
    struct Case {
        QString arguments;
        SafetyClass withRating;
        SafetyClass withoutRating;
    };
    // The rating changes a single row: "Play Rain Sounds" is gated with it and critical without
    // it. The three reading actions are gated either way, and typing or setting the clipboard is
    // critical either way. "Screenshot" with a capital and a numeric action are not recognized, so
    // they end as critical. safety() has to give an answer for such arguments too, not throw.
    const std::vector<Case> cases = {
        {uR"({"action":"screenshot"})"_s, SafetyClass::gated, SafetyClass::gated},
        {uR"({"action":"list_elements","app":"x"})"_s, SafetyClass::gated, SafetyClass::gated},
        {uR"({"action":"get_selected_text"})"_s, SafetyClass::gated, SafetyClass::gated},
        {uR"({"action":"run_shortcut","name":"Play Rain Sounds"})"_s, SafetyClass::gated, SafetyClass::critical},
        {uR"({"action":"run_shortcut","name":"Unlock Front Door"})"_s, SafetyClass::critical, SafetyClass::critical},
        {uR"({"action":"run_shortcut","name":""})"_s, SafetyClass::critical, SafetyClass::critical},
        {uR"({"action":"type_text","text":"x"})"_s, SafetyClass::critical, SafetyClass::critical},
        {uR"({"action":"set_clipboard","text":"x"})"_s, SafetyClass::critical, SafetyClass::critical},
        {uR"({"action":"Screenshot"})"_s, SafetyClass::critical, SafetyClass::critical},
        {uR"({"action":1})"_s, SafetyClass::critical, SafetyClass::critical},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.toStdString());
        EXPECT_EQ(rated.safety(c.arguments), c.withRating);
        EXPECT_EQ(unrated.safety(c.arguments), c.withoutRating);
    }
}

TEST(ComputerTool, ApprovalSummaries)
{
    ComputerTool tool(offlineSession(), true);
    // Longer than a summary shows: the first 60 of these 100 characters are kept, with no ellipsis
    // added.
    const QString hundred = QString(100, u'i');
    // Gaps in the arguments are filled in, not refused. An absent shortcut name reads as a
    // question mark and an empty one as empty quotes, while type_text shows empty quotes for an
    // absent text. Fractions are dropped, so 12.9 becomes 12, and a point without y reads as a
    // lone question mark. If an element and a point are both given, the element is named. Submit
    // adds the Return part only when true. An unknown or absent action has no summary at all.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {uR"({"action":"shortcuts_list"})"_s, u"List your Shortcuts"_s},
        {uR"({"action":"run_shortcut","name":""})"_s, u"Run your Shortcut “”"_s},
        {uR"({"action":"run_shortcut"})"_s, u"Run your Shortcut “?”"_s},
        {uR"({"action":"run_shortcut","name":"N","input":")"_s + hundred + uR"("})"_s,
         u"Run your Shortcut “N” with: "_s + QString(60, u'i')},
        {uR"({"action":"open_app","app":"Mousepad"})"_s, u"Open the app “Mousepad”"_s},
        {uR"({"action":"click","element":"OK","x":1,"y":2,"app":"A"})"_s, u"Click “OK” in “A”"_s},
        {uR"({"action":"click","x":12.9,"y":40})"_s, u"Click at (12, 40)"_s},
        {uR"({"action":"double_click","x":12.9})"_s, u"Double-click at ?"_s},
        {uR"({"action":"key_combo","combo":"ctrl+s","app":""})"_s, u"Press ctrl+s in “”"_s},
        {uR"({"action":"list_menus","menu":"File"})"_s, u"List the “File” menu of “?”"_s},
        {uR"({"action":"list_menus","app":"A"})"_s, u"List the menus of “A”"_s},
        {uR"({"action":"scroll","app":"A"})"_s, u"Scroll ? in “A”"_s},
        {uR"({"action":"menu_click","path":"File > New"})"_s, u"Click “File > New” in the app"_s},
        {uR"({"action":"type_text","text":"hello","x":3,"y":4,"submit":true})"_s,
         u"Type “hello” into the frontmost app (clicking (3, 4) to focus first) and press Return"_s},
        {uR"({"action":"type_text","app":"A","element":"Search","submit":false})"_s,
         u"Type “” into “A” (focusing “Search” first)"_s},
        {uR"({"action":"get_clipboard"})"_s, u"Read the clipboard"_s},
        {uR"({"action":"Click"})"_s, std::nullopt},
        {uR"({"x":1})"_s, std::nullopt},
    };
    for (const auto &[arguments, summary] : cases) {
        SCOPED_TRACE(arguments.toStdString());
        EXPECT_EQ(tool.approvalSummary(arguments), summary);
    }
}

TEST(DesktopSessionRules, BlindTypingAndScrollPlans)
{
    // An empty optional means that typing may go ahead. An unknown verdict passes like a text
    // field does, so only a definite finding blocks the keystrokes.
    EXPECT_EQ(DesktopSession::blindTypingRefusal(FocusVerdict::textInput(), std::nullopt), std::nullopt);
    EXPECT_EQ(DesktopSession::blindTypingRefusal(FocusVerdict::unknown(), u"A"_s), std::nullopt);
    EXPECT_EQ(DesktopSession::blindTypingRefusal(FocusVerdict::noFocus(), std::nullopt),
              u"nothing in the frontmost app has keyboard focus — the keystrokes would beep off the window instead of "
              "typing; click the field to focus it and type in ONE action: re-issue type_text with x,y set to the "
              "field's coordinates from the LATEST screenshot."_s);
    // With an app given, the text quotes its name in place of "the frontmost app", and the role of
    // the focused control is passed on as it is.
    EXPECT_EQ(DesktopSession::blindTypingRefusal(FocusVerdict::nonText(u"AXButton"_s), u"Notes"_s),
              u"keyboard focus in “Notes” is on AXButton, not a text field — the keystrokes would beep instead of "
              "typing; click the field to focus it and type in ONE action: re-issue type_text with x,y set to the "
              "field's coordinates from the LATEST screenshot."_s);

    // The sign of the first number carries the direction, positive for up and top. Case and
    // surrounding blanks are ignored, so " TOP" equals "top", but an unknown word gives no plan.
    EXPECT_EQ(DesktopSession::scrollPlan(u" TOP"_s), (std::pair{25, 20}));
    EXPECT_EQ(DesktopSession::scrollPlan(u"bottom\t"_s), (std::pair{-25, 20}));
    EXPECT_EQ(DesktopSession::scrollPlan(u"Up"_s), (std::pair{10, 1}));
    EXPECT_EQ(DesktopSession::scrollPlan(u"down"_s), (std::pair{-10, 1}));
    EXPECT_EQ(DesktopSession::scrollPlan(u"sideways"_s), std::nullopt);
}

TEST(DesktopSessionInput, ElementTargetWithoutAppTypesNothing)
{
    // Only the focus probe is stubbed here, so the calls below have to be refused before any
    // element lookup.
    DesktopSession session(30, [] { return FocusVerdict::noFocus(); });
    // Both a point and an element are given, and the probe reports no focus. The error still
    // speaks of the missing app, so that check comes before the focus check.
    const ActionResult result = runTask(session.typeText(u"x"_s, false, std::nullopt, QPoint(1, 2),
                                                         DesktopSession::ElementTarget{u"Search"_s}));
    EXPECT_EQ(result.error, u"element targeting needs 'app'"_s);
    EXPECT_EQ(result.detail, (QMap<QString, QString>{{u"action"_s, u"type_text"_s}, {u"path"_s, u"element"_s}}));

    // With no app, point or element there is nothing to click first, and the focus verdict alone
    // decides.
    const ActionResult blind = runTask(session.typeText(u"x"_s, false, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_TRUE(blind.error->startsWith(u"nothing in the frontmost app has keyboard focus"_s));
    EXPECT_EQ(blind.detail.value(u"focus"_s), u"noFocus"_s);

    // The direction that scrollPlan() turns down becomes an error here, with an empty detail,
    // unlike the typing refusals above.
    const ActionResult badScroll = runTask(session.scroll(u"sideways"_s, 1, 2, std::nullopt));
    EXPECT_EQ(badScroll.error, u"scroll 'direction' must be up, down, top, or bottom"_s);
    EXPECT_TRUE(badScroll.detail.isEmpty());
}

TEST(ShortcutRiskCenter, WarmsOnceAndLeavesTheCacheEmpty)
{
    // This object is shared by the whole process, so the test asserts only what holds whether or
    // not something warmed it earlier.
    ShortcutRiskCenter &center = ShortcutRiskCenter::shared();
    center.warm();
    center.warm();
    EXPECT_TRUE(center.warmStarted());
    // An empty optional means that no rating is known for the name, even after warming.
    EXPECT_EQ(center.cache().risk(u"Play Rain Sounds"_s), std::nullopt);
}

} // namespace
