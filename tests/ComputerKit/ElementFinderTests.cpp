/*
 * Checks how on-screen controls are scored against a search text, filtered by role, narrowed to
 * one target and written out as text. The first tests build their elements by hand and need no
 * desktop. The later ones start real programs, poll the accessibility tree until enough of it is
 * there, and feed the result to the same calls. The usual path is that matches() ranks the
 * candidates and pickTarget() then chooses one or explains why it cannot. Tests that need a
 * display, a session bus or a program skip themselves when it is absent.
 */
#include "ComputerKit/ElementFinder.h"
#include "DesktopApps.h"
#include "support/TempWorkspace.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// The point is the middle of the control, not its corner, and is what the rendered texts print
// after "at". Value, subrole and identifier stay unset unless a test fills them in.
ScreenElement control(const QString &role, const QString &label, int x = 10, int y = 10, bool enabled = true)
{
    return ScreenElement{.role = role, .label = label, .enabled = enabled, .x = x, .y = y, .width = 40, .height = 20};
}

// Turns both outcomes into one string, so a refusal and a pick can be compared in the same way. An
// unexpected pick then shows its label in the failure output and does not throw from std::get.
QString messageOf(const ElementFinder::TargetOutcome &outcome)
{
    if (const auto *error = std::get_if<ElementError>(&outcome))
        return error->message;
    return u"(picked “%1”)"_s.arg(std::get<ScreenElement>(outcome).label);
}

} // namespace

TEST(ElementFinderScore, ExactPrefixAndContainedMatchesWithRoleAndEnabledBonus)
{
    struct Case {
        ScreenElement element;
        const char *needle;
        int expected;
    };
    ScreenElement invoiceField = control(u"AXTextField"_s, u"Invoice number"_s);
    ScreenElement typedField = control(u"AXTextField"_s, QString());
    typedField.value = u"invoice"_s;
    ScreenElement sliderValue = control(u"AXSlider"_s, QString());
    sliderValue.value = u"50"_s;
    ScreenElement byIdentifier = control(u"AXButton"_s, u"Go"_s);
    // The label "Go" has nothing of "save" in it, so the score of 75 comes from the identifier,
    // which begins with it.
    byIdentifier.identifier = u"save-button"_s;
    // On an enabled button an exact match gives 115 and a prefix match 75, forty points apart. The
    // same prefix match on static text gives 65, ten less than on a button. Zero means no match.
    // Labels are compared without regard to case or surrounding blanks, so "  OK \n" is an exact
    // match for "ok".
    const Case cases[] = {
        {control(u"AXButton"_s, u"Save"_s), "save", 115},
        {control(u"AXStaticText"_s, u"Save changes?"_s), "save", 65},
        {control(u"AXButton"_s, u"Autosave"_s, 10, 10, false), "save", 40},
        {invoiceField, "invoice", 75},
        {typedField, "invoice", 0},      // what was typed is no name
        {sliderValue, "50", 115},        // other values do match
        {byIdentifier, "save", 75},
        {control(u"AXButton"_s, u"  OK \n"_s), "ok", 115},
        {control(u"AXButton"_s, u"Open"_s), "save", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ElementFinder::score(c.element, QString::fromUtf8(c.needle)), c.expected)
            << c.element.role.toStdString() << " " << c.element.label.toStdString() << " / " << c.needle;
}

TEST(ElementFinderRoleFilter, WordsStandForRoleSets)
{
    using Set = QSet<QString>;
    EXPECT_EQ(ElementFinder::roleFilter(u"tab"_s), Set{u"AXRadioButton"_s});
    // Case and surrounding blanks do not matter for the plain words, and one word can open up to
    // several roles.
    EXPECT_EQ(ElementFinder::roleFilter(u" Button "_s), (Set{u"AXButton"_s, u"AXPopUpButton"_s, u"AXMenuButton"_s}));
    EXPECT_EQ(ElementFinder::roleFilter(u"search field"_s),
              (Set{u"AXTextField"_s, u"AXTextArea"_s, u"AXComboBox"_s, u"AXSearchField"_s}));
    // A text that already carries the AX prefix is taken as it stands.
    EXPECT_EQ(ElementFinder::roleFilter(u"AXColorWell"_s), Set{u"AXColorWell"_s});
    // A word without an entry gets the prefix and a capital first letter. Capitals inside the word
    // are not restored, so the result differs from the role in the line above.
    EXPECT_EQ(ElementFinder::roleFilter(u"colorwell"_s), Set{u"AXColorwell"_s});
    EXPECT_EQ(ElementFinder::roleFilter(QString()), Set{u"AX"_s});
}

TEST(ElementFinderMatches, RanksBestFirstAndFiltersByRoleOrSubrole)
{
    ScreenElement search = control(u"AXTextField"_s, u"Search mail"_s);
    // The role stays a plain text field and only the subrole tells that it is for searching, which
    // the subrole filter below depends on.
    search.subrole = u"AXSearchField"_s;
    // The weaker match stands first, so the ranking has to reorder the list to pass.
    const QList<ScreenElement> elements{
        control(u"AXStaticText"_s, u"Save changes?"_s),
        control(u"AXButton"_s, u"Save"_s),
        search,
    };
    const auto ranked = ElementFinder::matches(u"  SAVE "_s, std::nullopt, elements);
    // Stops the test on a wrong size, since the next lines index into the list.
    ASSERT_EQ(ranked.size(), 2);
    EXPECT_EQ(ranked[0].label, u"Save"_s);
    EXPECT_EQ(ranked[1].label, u"Save changes?"_s);

    // A blank text matches nothing, not everything.
    EXPECT_TRUE(ElementFinder::matches(u"   "_s, std::nullopt, elements).isEmpty());
    // "Save changes?" contains the text as well, but static text is not in the role set for
    // button.
    EXPECT_EQ(ElementFinder::matches(u"save"_s, u"button"_s, elements), QList<ScreenElement>{elements[1]});
    // A role filter also accepts the subrole; the unfiltered list checks the role alone.
    EXPECT_EQ(ElementFinder::matches(u"search"_s, u"AXSearchField"_s, elements), QList<ScreenElement>{search});
    EXPECT_EQ(ElementFinder::describeList(elements, std::nullopt, u"AXSearchField"_s, 60), QString());
}

// Percent signs in a label are the label's own: the coordinates after it stay as found.
TEST(ElementFinderPickTarget, AnAmbiguousMatchListsLabelsWithPercentSignsAsTheyRead)
{
    // These labels contain what QString::arg takes for place markers. If the message were built by
    // chained arg() calls, a label such as "%1 %2 %3 %4" would swallow the coordinates meant for
    // the places after it.
    for (const QString &label : {u"https%3A%2F%2Fexample.com"_s, u"%1 %2 %3 %4"_s, u"100%"_s, u"%%1"_s, u"%L1"_s}) {
        // The text "go" is in none of the labels, and both links carry the same one, so their
        // scores tie and both get listed.
        const QList<ScreenElement> tied{control(u"AXLink"_s, label, 604, 12), control(u"AXLink"_s, label, 700, 40)};
        // The expected text is joined with + and not with arg(), so it cannot suffer the
        // substitution it is meant to detect.
        EXPECT_EQ(messageOf(ElementFinder::pickTarget(tied, u"go"_s)),
                  u"\u201Cgo\u201D is ambiguous \u2014 2 matches: \u201C"_s + label + u"\u201D (link) at (604, 12); \u201C"_s
                      + label + u"\u201D (link) at (700, 40). Refine the element text/role, or click by x,y."_s)
            << label.toStdString();
    }
}

TEST(ElementFinderPickTarget, NoMatchDisabledAmbiguousAndOne)
{
    // The message quotes the text as it was given, blanks included.
    EXPECT_EQ(messageOf(ElementFinder::pickTarget({}, u"   "_s)),
              u"no control matching “   ” — use list_elements to see what's targetable, or click by x,y from the latest screenshot."_s);
    // A sole match is still refused when disabled, with a message of its own, so that it is not
    // mistaken for a missing control.
    EXPECT_EQ(messageOf(ElementFinder::pickTarget({control(u"AXButton"_s, u"Send"_s, 1, 1, false)}, u"send"_s)),
              u"“Send” (button) is disabled — it can't be clicked right now."_s);

    // The two buttons differ only in position, so the coordinates in the message are the only way
    // to tell them apart.
    const QList<ScreenElement> twoOk{control(u"AXButton"_s, u"OK"_s, 400, 300), control(u"AXButton"_s, u"OK"_s, 520, 300)};
    EXPECT_EQ(messageOf(ElementFinder::pickTarget(ElementFinder::matches(u"ok"_s, std::nullopt, twoOk), u"ok"_s)),
              u"“ok” is ambiguous — 2 matches: “OK” (button) at (400, 300); “OK” (button) at (520, 300). Refine the element text/role, or click by x,y."_s);

    QList<ScreenElement> seven;
    for (int i = 0; i < 7; ++i)
        seven.append(control(u"AXButton"_s, u"OK"_s, i, 0));
    // Seven equal candidates exceed what the message lists: it counts all 7 but spells out only 5.
    const QString sevenMessage = messageOf(ElementFinder::pickTarget(seven, u"ok"_s));
    EXPECT_TRUE(sevenMessage.contains(u"7 matches"_s)) << sevenMessage.toStdString();
    EXPECT_EQ(sevenMessage.count(u"(button) at"_s), 5);

    // A better match than the rest is picked even when lesser ones tie.
    const QList<ScreenElement> ranked = ElementFinder::matches(
        u"save"_s, std::nullopt,
        {control(u"AXButton"_s, u"Autosave"_s), control(u"AXButton"_s, u"Save"_s), control(u"AXButton"_s, u"Autosave"_s)});
    // "Save" is an exact match, while the two "Autosave" buttons merely contain the text, so the
    // top score is held by one element alone.
    EXPECT_EQ(messageOf(ElementFinder::pickTarget(ranked, u"save"_s)), u"(picked “Save”)"_s);
}

TEST(ElementFinderElement, KeepsUsableElementsOnly)
{
    // The position and size pass by default, so each refusal below comes from the one thing that
    // its line changes.
    const auto values = [](const QString &role, std::optional<QString> title, QSizeF size = {40, 20}) {
        return AccessibleValues{.role = role, .title = std::move(title), .position = QPointF(10, 2), .size = size};
    };
    // One reason for each line: a width of 1 is too thin, static text without words says nothing,
    // a group is no kept kind even with a title, a button without position and size has no place
    // to click, and a width of 1e12 does not fit in an int.
    EXPECT_FALSE(ElementFinder::element(values(u"AXButton"_s, u"Thin"_s, {1, 20})));
    EXPECT_FALSE(ElementFinder::element(values(u"AXStaticText"_s, std::nullopt)));
    EXPECT_FALSE(ElementFinder::element(values(u"AXGroup"_s, u"Panel"_s)));
    EXPECT_FALSE(ElementFinder::element(AccessibleValues{.role = u"AXButton"_s, .title = u"Nowhere"_s}));
    EXPECT_FALSE(ElementFinder::element(values(u"AXButton"_s, u"Huge"_s, {1e12, 20})));

    // Unlike static text, a button without a name is kept, because it can still be reached by its
    // coordinates.
    const auto unnamed = ElementFinder::element(values(u"AXButton"_s, std::nullopt));
    ASSERT_TRUE(unnamed);
    // The point is the middle of the frame: 10 + 40 / 2 = 30 and 2 + 20 / 2 = 12.
    EXPECT_EQ(ElementFinder::describeList({*unnamed}, std::nullopt, std::nullopt, 60),
              u"• (unlabeled) — button at (30, 12)"_s);

    // The label falls back from title to placeholder, description and value; both are cut to 80 characters.
    AccessibleValues field{.role = u"AXTextField"_s, .description = u"Describes"_s, .value = QString(100, u'x'),
                           .enabled = false, .position = QPointF(0.5, 0.5), .size = QSizeF(9.9, 9.9),
                           .placeholder = u"Invoice number"_s};
    const auto element = ElementFinder::element(field);
    ASSERT_TRUE(element);
    // No title is set and a description is, so this shows that the placeholder comes before the
    // description.
    EXPECT_EQ(element->label, u"Invoice number"_s);
    EXPECT_EQ(element->value, QString(80, u'x'));
    EXPECT_FALSE(element->enabled);
    // Fractions are dropped, not rounded: 9.9 becomes 9, and the middle at 0.5 + 9.9 / 2 = 5.45
    // becomes 5.
    EXPECT_EQ(std::tuple(element->x, element->y, element->width, element->height), std::tuple(5, 5, 9, 9));
    field.placeholder.reset();
    field.description.reset();
    // With placeholder and description gone, the value is the last text left to serve as a label,
    // and it is cut in the same way.
    EXPECT_EQ(ElementFinder::element(field)->label, QString(80, u'x'));
}

TEST(ElementFinderDescribe, ScreenAndListRenderingsInReadingOrderWithFooters)
{
    // The positions are set around the 1440 by 900 screen used below: "Right" lies beyond its
    // right edge, "Left" has a negative x, and "Corner" sits exactly on the limit, which still
    // counts as on screen.
    const QList<ScreenElement> elements{
        control(u"AXButton"_s, u"Right"_s, 1500, 300),
        control(u"AXButton"_s, u"Left"_s, -5, 10),
        control(u"AXButton"_s, u"Corner"_s, 1440, 900),
        control(u"AXStaticText"_s, u"Title"_s, 700, 5),
        control(u"AXCheckBox"_s, u"Off"_s, 20, 900, false),
    };
    // Reading order goes by y and then by x: "Title" at y 5 comes first, then the two at y 900,
    // with x 20 before x 1440. A disabled control stays in the list and is marked.
    EXPECT_EQ(ElementFinder::describeScreen(elements, QSize(1440, 900), 120),
              u"• “Title” — text at (700, 5)\n• “Off” — checkbox, disabled at (20, 900)\n• “Corner” — button at (1440, 900)"_s);
    // No elements give an empty string, without a heading or footer.
    EXPECT_EQ(ElementFinder::describeScreen({}, std::nullopt, 120), QString());

    // 130 elements against a cap of 120 leave the 10 that the footer reports. Without a screen
    // size nothing is dropped for its position.
    QList<ScreenElement> many;
    for (int i = 0; i < 130; ++i)
        many.append(control(u"AXButton"_s, u"B%1"_s.arg(i), i, i));
    EXPECT_TRUE(ElementFinder::describeScreen(many, std::nullopt, 120)
                    .endsWith(u"\n… and 10 more on screen (cap 120) — scroll or filter with list_elements."_s));
    // 75 elements against a cap of 60 leave 15 for the footer.
    const QString listed = ElementFinder::describeList(many.first(75), std::nullopt, std::nullopt, 60);
    EXPECT_TRUE(listed.endsWith(u"\n… and 15 more — pass element:<text> to filter."_s));
    // Sixty rows need 59 line breaks between them, and the footer brings one more.
    EXPECT_EQ(listed.count(u'\n'), 60);

    // Unfiltered lists are the interactive elements in reading order, filtered ones in score order.
    EXPECT_EQ(ElementFinder::describeList(elements, std::nullopt, std::nullopt, 60),
              u"• “Left” — button at (-5, 10)\n• “Right” — button at (1500, 300)\n"
              "• “Off” — checkbox, disabled at (20, 900)\n• “Corner” — button at (1440, 900)"_s);
    // As a search text, "text" is looked for in the names, and no label here contains it. The next
    // line passes the same word as a role instead.
    EXPECT_EQ(ElementFinder::describeList(elements, u"text"_s, std::nullopt, 60), QString());
    // Static text is not interactive and so is absent from the unfiltered list above. Asking for
    // its role brings it in.
    EXPECT_EQ(ElementFinder::describeList(elements, std::nullopt, u"text"_s, 60), u"• “Title” — text at (700, 5)"_s);
    // "Right" begins with the letter and "Corner" only contains it, while the other three labels
    // have no r at all.
    EXPECT_EQ(ElementFinder::describeList(elements, u"r"_s, std::nullopt, 60),
              u"• “Right” — button at (1500, 300)\n• “Corner” — button at (1440, 900)"_s);
    // A blank text is still a filter, one that matches nothing. Only an absent text gives the full
    // list.
    EXPECT_EQ(ElementFinder::describeList(elements, u"  "_s, std::nullopt, 60), QString());
}

TEST(ScreenElementDisplayRole, ShortWordsForRoles)
{
    // Some roles have a word of their own, such as stepper for AXIncrementor. AXColorWell just
    // loses its prefix and its capitals, and a role without the prefix passes unchanged.
    const std::pair<const char *, const char *> cases[] = {
        {"AXButton", "button"}, {"AXIncrementor", "stepper"}, {"AXDisclosureTriangle", "disclosure"},
        {"AXColorWell", "colorwell"}, {"AXStaticText", "text"}, {"custom", "custom"},
    };
    for (const auto &[role, word] : cases)
        EXPECT_EQ(ScreenElement{.role = QString::fromUtf8(role)}.displayRole(), QString::fromUtf8(word)) << role;
    // The subrole supplies the word here in place of the role. The extra parentheses keep the
    // comma between the braces from splitting the macro's arguments.
    EXPECT_EQ((ScreenElement{.role = u"AXTextField"_s, .subrole = u"AXSearchField"_s}.displayRole()), u"search field"_s);
}

// Real applications on the test display, read through the accessibility bus.
class ElementFinderDesktop : public ::testing::Test {
protected:
    // The elements once `ready` holds of them: a big window's tree fills in
    // over a while, later on a busy machine.
    template<typename Ready>
    static QList<ScreenElement> elementsWhen(const QString &appName, Ready ready)
    {
        QList<ScreenElement> found;
        // The verdict of eventually() is not passed on. If the condition never holds, the caller
        // gets whatever was read last, perhaps nothing, so each test has to assert what it needs.
        eventually([&] {
            const auto outcome = ElementFinder::elements(appName);
            // An error, for instance while the window is not up yet, leaves the previous list in
            // place for the next check.
            if (const auto *list = std::get_if<QList<ScreenElement>>(&outcome))
                found = *list;
            return ready(found);
        });
        return found;
    }
    // The count is a lower bound that tells when to stop polling, not the exact number expected.
    static QList<ScreenElement> elementsOf(const QString &appName, qsizetype atLeast = 1)
    {
        return elementsWhen(appName, [atLeast](const QList<ScreenElement> &found) { return found.size() >= atLeast; });
    }
    // Ranks and picks in one go. No match, a tie and a disabled control all end as an empty
    // optional, so use messageOf() where the reason matters.
    static std::optional<ScreenElement> only(const QList<ScreenElement> &elements, const QString &role, const QString &label)
    {
        const auto outcome = ElementFinder::pickTarget(ElementFinder::matches(label, role, elements), label);
        if (const auto *element = std::get_if<ScreenElement>(&outcome))
            return *element;
        return std::nullopt;
    }
};

TEST_F(ElementFinderDesktop, ZenityEntryAndFormsDialogs)
{
    // GTEST_SKIP returns from the function it stands in, so this check belongs in the test body,
    // ahead of the first program start.
    if (const auto missing = missingDesktop({u"zenity"_s}))
        GTEST_SKIP() << missing->toStdString();
    {
        // The block ends this dialog before the next one starts. Both go by the same application
        // name, so a lookup with two of them open could read the wrong one.
        DesktopApp zenity(u"zenity"_s, {u"--entry"_s, u"--text=Customer name"_s, u"--entry-text=Ada"_s});
        const auto elements = elementsOf(u"Zenity"_s, 4);
        const auto ok = only(elements, u"button"_s, u"ok"_s);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(ok->enabled);
        EXPECT_GT(ok->width, 2);
        const auto field = std::find_if(elements.cbegin(), elements.cend(),
                                        [](const ScreenElement &e) { return e.role == u"AXTextField"_s; });
        // Stops the test before the iterator is dereferenced below.
        ASSERT_NE(field, elements.cend());
        EXPECT_EQ(field->value, u"Ada"_s);
        // The typed text does not make the field match.
        EXPECT_TRUE(ElementFinder::matches(u"Ada"_s, u"field"_s, elements).isEmpty());
    }
    {
        DesktopApp zenity(u"zenity"_s, {u"--forms"_s, u"--add-entry=First"_s, u"--add-password=Secret"_s,
                                         u"--add-entry=Last"_s});
        const auto elements = elementsOf(u"zenity"_s, 8);
        const QString screen = ElementFinder::describeScreen(elements, std::nullopt, 120);
        EXPECT_TRUE(screen.contains(u"“First” — text"_s)) << screen.toStdString();
        EXPECT_TRUE(screen.contains(u"“Secret” — text"_s)) << screen.toStdString();
        // The password entry keeps the role of a text field and differs only in its subrole. One
        // of the three entries may have it.
        const auto secure = std::count_if(elements.cbegin(), elements.cend(), [](const ScreenElement &e) {
            return e.subrole == u"AXSecureTextField"_s && e.role == u"AXTextField"_s;
        });
        EXPECT_EQ(secure, 1);
    }
}

TEST_F(ElementFinderDesktop, PasswordValueIsNeverRead)
{
    if (const auto missing = missingDesktop())
        GTEST_SKIP() << missing->toStdString();
    // zenity cannot preset a password; this window holds one.
    DesktopApp window(builtTestProgram(QStringLiteral("pellox-test-qt-window")), {});
    const auto elements = elementsOf(u"pellox-test-window"_s, 5);
    // Without this, an empty list would pass the loop below with nothing checked.
    ASSERT_FALSE(elements.isEmpty());
    for (const ScreenElement &element : elements) {
        EXPECT_FALSE(element.label.contains(u"hunter2"_s));
        // An absent value is the wanted outcome, so it is read as empty text and not treated as a
        // failure.
        EXPECT_FALSE(element.value.value_or(QString()).contains(u"hunter2"_s));
    }
    EXPECT_TRUE(ElementFinder::matches(u"hunter2"_s, std::nullopt, elements).isEmpty());
    // The checks above would also pass if the password field had not been read at all. This one
    // shows that it is in the list, marked as secure and without a value.
    EXPECT_TRUE(std::any_of(elements.cbegin(), elements.cend(), [](const ScreenElement &e) {
        return e.role == u"AXTextField"_s && e.subrole == u"AXSecureTextField"_s && !e.value;
    }));
}

TEST_F(ElementFinderDesktop, ZenityListRowsAreCells)
{
    if (const auto missing = missingDesktop({u"zenity"_s}))
        GTEST_SKIP() << missing->toStdString();
    DesktopApp zenity(u"zenity"_s, {u"--list"_s, u"--column=Fruit"_s, u"apple"_s, u"pear"_s, u"plum"_s});
    const auto elements = elementsOf(u"zenity"_s, 5);
    // The word row has to cover AXCell for this to find anything, since that is the role the entry
    // turns out to have.
    const auto pear = only(elements, u"row"_s, u"pear"_s);
    ASSERT_TRUE(pear);
    EXPECT_EQ(pear->role, u"AXCell"_s);
    EXPECT_EQ(ElementFinder::matches(u"p"_s, u"row"_s, elements).size(), 3); // apple by containment
}

TEST_F(ElementFinderDesktop, QtWindowPlaceholderAmbiguityAndDisabledButton)
{
    if (const auto missing = missingDesktop())
        GTEST_SKIP() << missing->toStdString();
    DesktopApp window(builtTestProgram(QStringLiteral("pellox-test-qt-window")), {});
    const auto elements = elementsOf(u"pellox-test-window"_s, 5);
    const auto invoice = ElementFinder::matches(u"invoice"_s, u"field"_s, elements);
    ASSERT_FALSE(invoice.isEmpty());
    EXPECT_EQ(invoice.first().role, u"AXTextField"_s);

    const QString ambiguous = messageOf(ElementFinder::pickTarget(ElementFinder::matches(u"ok"_s, u"button"_s, elements), u"ok"_s));
    // Only the beginning is compared, because the coordinates that follow depend on the window's
    // layout.
    EXPECT_TRUE(ambiguous.startsWith(u"“ok” is ambiguous — 2 matches: “OK” (button) at ("_s)) << ambiguous.toStdString();
    EXPECT_EQ(messageOf(ElementFinder::pickTarget(ElementFinder::matches(u"send"_s, std::nullopt, elements), u"send"_s)),
              u"“Send” (button) is disabled — it can't be clicked right now."_s);
    EXPECT_TRUE(only(elements, u"checkbox"_s, u"remember"_s));
}

TEST_F(ElementFinderDesktop, WidgetFactoryTabsSlidersAndDisabledWidgets)
{
    if (const auto missing = missingDesktop({u"gtk3-widget-factory"_s}))
        GTEST_SKIP() << missing->toStdString();
    DesktopApp factory(u"gtk3-widget-factory"_s, {});
    // The page switcher's "Page 2" and four notebooks' "page 2" tabs tie. The
    // tree is read until they and the "Menu" check box are all in it.
    const auto elements = elementsWhen(u"gtk3-widget-factory"_s, [](const QList<ScreenElement> &found) {
        // The conditions cover what is asserted below. The element count alone could be reached
        // while some tied tabs are still to come, and the message would then name fewer than 5
        // matches.
        return found.size() >= 40 && ElementFinder::matches(u"Page 2"_s, u"tab"_s, found).size() >= 5
            && !ElementFinder::matches(u"Menu"_s, u"checkbox"_s, found).isEmpty();
    });
    const QString tabs = messageOf(ElementFinder::pickTarget(ElementFinder::matches(u"Page 2"_s, u"tab"_s, elements), u"Page 2"_s));
    EXPECT_TRUE(tabs.startsWith(u"“Page 2” is ambiguous — 5 matches: "_s)) << tabs.toStdString();
    EXPECT_TRUE(only(elements, u"checkbox"_s, u"Menu"_s));
    const auto sliders = ElementFinder::describeList(elements, std::nullopt, u"slider"_s, 60);
    EXPECT_GE(sliders.count(u"— slider"_s), 3) << sliders.toStdString();
    EXPECT_TRUE(sliders.contains(u"slider, disabled"_s)) << sliders.toStdString();
    // Text and role are given together here, and an element has to satisfy both.
    const auto checks = ElementFinder::describeList(elements, u"checkbutton"_s, u"checkbox"_s, 60);
    EXPECT_TRUE(checks.contains(u"checkbox, disabled"_s)) << checks.toStdString();
    // Only the first page is on screen: the other pages' widgets are not read.
    for (const ScreenElement &element : elements)
        EXPECT_NE(element.role, u"AXMenuBar"_s);
}

TEST_F(ElementFinderDesktop, MousepadMenuBarIsSkipped)
{
    if (const auto missing = missingDesktop({u"mousepad"_s}))
        GTEST_SKIP() << missing->toStdString();
    DesktopApp mousepad(u"mousepad"_s, {});
    const auto elements = elementsOf(u"mousepad"_s, 1);
    // Proves that the editor's text area was read, so the loop below cannot pass on an empty list.
    EXPECT_TRUE(std::any_of(elements.cbegin(), elements.cend(), [](const ScreenElement &e) { return e.role == u"AXTextArea"_s; }));
    for (const ScreenElement &element : elements)
        EXPECT_NE(element.role, u"AXMenuItem"_s) << element.label.toStdString();
}

TEST_F(ElementFinderDesktop, ApplicationsAreFoundByWholeNameInAnyCase)
{
    if (const auto missing = missingDesktop({u"zenity"_s, u"xterm"_s}))
        GTEST_SKIP() << missing->toStdString();
    DesktopApp zenity(u"zenity"_s, {u"--info"_s, u"--text=Hello"_s});
    // A started process may not have its window yet, so the lookup is repeated until it finds one.
    ASSERT_TRUE(eventually([] { return ElementFinder::pid(u"ZENITY"_s).has_value(); }));
    // Comparing with the started process shows that the lookup found this dialog and not another
    // one of the same name.
    EXPECT_EQ(ElementFinder::pid(u"zenity"_s), zenity.pid());
    // The beginning of a name is not enough.
    EXPECT_FALSE(ElementFinder::pid(u"zen"_s));

    const auto missingApp = ElementFinder::elements(u"No Such App"_s);
    // std::get throws on the wrong alternative, so the kind of outcome is asserted first.
    ASSERT_TRUE(std::holds_alternative<ElementError>(missingApp));
    EXPECT_EQ(std::get<ElementError>(missingApp).message,
              u"“No Such App” has no on-screen windows — open_app it first (and check the exact app name)."_s);

    // xterm has windows but nothing on the accessibility bus.
    DesktopApp xterm(u"xterm"_s, {});
    // The lookup by name succeeds although the controls cannot be read. Finding an application and
    // reading its tree are separate steps, and the second has its own error text, checked below.
    ASSERT_TRUE(eventually([] { return ElementFinder::pid(u"xterm"_s).has_value(); }));
    const auto unreadable = ElementFinder::elements(u"xterm"_s);
    ASSERT_TRUE(std::holds_alternative<ElementError>(unreadable));
    EXPECT_TRUE(std::get<ElementError>(unreadable).message.startsWith(u"“xterm” does not show its controls"_s));
}
