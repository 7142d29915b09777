/*
 * Drives the markdown editor and its toolbar in a shown window and checks the text, the selection
 * and the callbacks that follow. The toolbar and the editor know each other just through one
 * controller: a button acts on the controller, which edits the text view registered with it. Edits
 * by key or button come back through textEdited into the host's document and are counted through
 * onTextChanged, while setText from outside does neither. Tests and table cases build a host of
 * their own, so the counts start at zero.
 */
#include "AppUI/Notebook/MarkdownEditorController.h"
#include "AppUI/Notebook/MarkdownTextEditor.h"
#include "AppUI/Notebook/MarkdownToolbar.h"
#include "support/Deadlines.h"
#include "support/Printers.h"
#include "support/app/Screenshots.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// The card detail view's arrangement: one controller, the toolbar above the
// editor, the document held by the parent and written back on every change.
struct EditorHost {
    QWidget window;
    MarkdownEditorController controller;
    MarkdownToolbar *toolbar = nullptr;
    MarkdownTextEditor *editor = nullptr;
    QString document;
    int changes = 0;
    int submits = 0;

    EditorHost()
    {
        auto *column = new QVBoxLayout(&window);
        toolbar = new MarkdownToolbar(&controller, &window);
        editor = new MarkdownTextEditor(&controller, &window);
        column->addWidget(toolbar);
        column->addWidget(editor);
        QObject::connect(editor, &MarkdownTextEditor::textEdited, [this](const QString &text) { document = text; });
        // Counted apart from the document written back above, so a test can tell one edit reported
        // twice from a correct result.
        controller.onTextChanged = [this] { ++changes; };
        window.resize(520, 240);
        window.show();
        editor->setFocus();
        // EXPECT and not ASSERT, because ASSERT returns from the function, which GoogleTest does
        // not support in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, test::scaledMs(5000)));
    }

    void select(int start, int end)
    {
        // textCursor() returns a copy, so the change takes effect just when it is set back. The
        // caret ends up at end with the anchor at start, and the tests on the caret's place rely
        // on that.
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    }
    // Qt gives line breaks in a selection as U+2029, not as a newline, which is why the expected
    // selections below contain it.
    QString selected() const { return editor->textCursor().selectedText(); }
    // Finds the button by its object name and gives null when there is none.
    QToolButton *button(const QString &help) const { return toolbar->findChild<QToolButton *>(help); }
};

TEST(MarkdownEditor, TypingWritesBackEveryChangeAndAnOutsideChangeKeepsTheCaret)
{
    EditorHost host;
    QTest::keyClicks(host.editor, u"ab"_s);
    EXPECT_EQ(host.document, u"ab"_s);
    EXPECT_EQ(host.changes, 2); // once per keystroke

    // The same text from outside touches nothing: the selection stays.
    host.select(0, 1);
    host.editor->setText(u"ab"_s);
    EXPECT_EQ(host.selected(), u"a"_s);

    // A longer text: the caret at the old end of the selection; not counted as an edit.
    host.select(1, 2);
    host.editor->setText(u"abcdef"_s);
    EXPECT_EQ(host.editor->textCursor().position(), 2);
    EXPECT_FALSE(host.editor->textCursor().hasSelection());
    EXPECT_EQ(host.changes, 2);
    EXPECT_EQ(host.document, u"ab"_s);
    // A shorter one: the caret at its end.
    host.select(5, 6);
    // The caret stood at 6, past the end of the new text, so it is brought back to 2, the length
    // of "xy".
    host.editor->setText(u"xy"_s);
    EXPECT_EQ(host.editor->textCursor().position(), 2);
}

TEST(MarkdownEditor, ReturnSubmitsUnlessShiftIsHeldOrNoCallbackIsSet)
{
    struct Case {
        const char *name;
        bool callback;
        Qt::KeyboardModifiers modifiers;
        QString text;
        int submits;
    };
    // Return is taken from the text in the first case alone; in the other two it reaches the
    // editor as a new line.
    const Case cases[] = {
        {"with a callback", true, Qt::NoModifier, u"hi"_s, 1},
        {"with a callback and Shift", true, Qt::ShiftModifier, u"hi\n"_s, 0},
        {"without a callback", false, Qt::NoModifier, u"hi\n"_s, 0},
    };
    for (const Case &c : cases) {
        EditorHost host;
        if (c.callback)
            host.editor->setOnSubmit([&host] { ++host.submits; });
        QTest::keyClicks(host.editor, u"hi"_s);
        QTest::keyClick(host.editor, Qt::Key_Return, c.modifiers);
        EXPECT_EQ(host.editor->text(), c.text) << c.name;
        EXPECT_EQ(host.document, c.text) << c.name;
        EXPECT_EQ(host.submits, c.submits) << c.name;
    }
}

TEST(MarkdownEditor, EachToolbarButtonFormatsTheSelectionAndJoinsTheUndoHistory)
{
    struct Case {
        QString help;
        QString text;
        int start, end;
        QString after;
        QString selected;
    };
    // With nothing selected in an empty text a placeholder goes in and is left selected. In the
    // numbered list the selection from 0 to 5 ends at the start of the last, empty line: that line
    // gets no number, while the empty one in the middle becomes "2. ".
    const Case cases[] = {
        {u"bold"_s, u"say hi"_s, 4, 6, u"say **hi**"_s, u"**hi**"_s},
        {u"bold"_s, QString(), 0, 0, u"**bold**"_s, u"bold"_s},
        {u"italic"_s, QString(), 0, 0, u"_italic_"_s, u"italic"_s},
        {u"code"_s, QString(), 0, 0, u"`code`"_s, u"code"_s},
        {u"bullet list"_s, u"a\nb"_s, 0, 3, u"- a\n- b"_s, u"- a\u2029- b"_s},
        {u"numbered list"_s, u"a\n\nc\n"_s, 0, 5, u"1. a\n2. \n3. c\n"_s, u"1. a\u20292. \u20293. c\u2029"_s},
        {u"quote"_s, u"q"_s, 0, 0, u"> q"_s, u"> q"_s},
        {u"link"_s, QString(), 0, 0, u"[link text](url)"_s, u"link text"_s},
        {u"code block"_s, QString(), 0, 0, u"```\ncode\n```"_s, u"code"_s},
    };
    for (const Case &c : cases) {
        EditorHost host;
        host.editor->setText(c.text);
        host.select(c.start, c.end);
        ASSERT_NE(host.button(c.help), nullptr) << c.help.toStdString();
        EXPECT_EQ(host.button(c.help)->toolTip(), c.help);
        host.button(c.help)->click();
        EXPECT_EQ(host.editor->text(), c.after) << c.help.toStdString();
        EXPECT_EQ(host.document, c.after) << c.help.toStdString();
        EXPECT_EQ(host.selected(), c.selected) << c.help.toStdString();
        EXPECT_EQ(host.changes, 1) << c.help.toStdString(); // once per edit, not per replaced piece
        // Typing replaces a selected placeholder; undo takes the formatting back.
        if (c.start == c.end && c.text.isEmpty()) {
            QTest::keyClicks(host.editor, u"X"_s);
            EXPECT_FALSE(host.editor->text().contains(c.selected)) << c.help.toStdString();
            // Typing and formatting may be undone in one step or in two; the loop stops as soon as
            // the first text is back.
            for (int step = 0; step < 2 && host.editor->text() != c.text; ++step)
                host.editor->undo();
            EXPECT_EQ(host.editor->text(), c.text) << c.help.toStdString();
        }
    }
}

TEST(MarkdownEditor, TheHeadingMenuPrefixesTheLineAndTheToolbarIsInertWithoutAnEditor)
{
    EditorHost host;
    host.editor->setText(u"# Title"_s);
    // The caret stands after the "# ", yet the prefix goes to the start of the line, and the old
    // mark is kept as text.
    host.select(2, 2);
    auto *heading = host.button(u"Heading"_s);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->toolTip(), u"Heading"_s);
    QStringList items;
    for (QAction *action : heading->menu()->actions())
        items << action->text();
    EXPECT_EQ(items, (QStringList{u"H1"_s, u"H2"_s, u"H3"_s}));
    heading->menu()->actions().at(1)->trigger();
    EXPECT_EQ(host.editor->text(), u"## # Title"_s);
    test::saveScreenshot(host.window, u"markdown-editor"_s);

    // The controller empties when the editor goes; the buttons then do nothing.
    delete host.editor;
    EXPECT_EQ(host.controller.textView, nullptr);
    host.button(u"bold"_s)->click();
    heading->menu()->actions().at(0)->trigger();
    // The one change is the H2 from before the delete; setText was not counted, and neither click
    // after it added to the count.
    EXPECT_EQ(host.changes, 1);
}

} // namespace
