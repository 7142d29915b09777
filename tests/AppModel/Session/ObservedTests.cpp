// The observation rule of view-model properties: who is told about which assignment.
#include "AppModel/Session/Observed.h"

#include "AppModel/Session/Attachment.h"
#include "AppModel/Session/TranscriptItem.h"

#include <QList>
#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

// A stand-in for a view model: one counter per notifying signal.
struct Properties {
    int told = 0;
    QString lastTold{};
    void changed() { ++told; }
    void changedTo(const QString &value)
    {
        ++told;
        lastTold = value;
    }
};

// Has no operator==, so the task rows below can only compare the shared_ptr itself: two handles
// differ by address, not by content.
struct Handle {}; // a running task, held by shared_ptr

// Runs one assignment against a fresh owner, so the result belongs to that assignment alone. The
// assigned type is deduced apart from T, which lets a row assign a QLatin1StringView to a QString,
// or nullopt and nullptr to an optional and a shared_ptr.
template<typename T, typename U>
int toldOnAssign(T initial, U &&assigned)
{
    Properties owner;
    T storage = std::move(initial);
    assignObserved(&owner, &Properties::changed, storage, std::forward<U>(assigned));
    return owner.told;
}

} // namespace

TEST(Observed, AssignmentTellsOnlyOnChange)
{
    const auto task = std::make_shared<Handle>();
    const auto other = std::make_shared<Handle>();
    const Attachment attachment{.name = u"a.txt"_s, .content = u"x"_s, .bytes = 1};
    // Same name, content and bytes as the attachment above, yet the table expects a list holding
    // it to count as changed: equality rests on more than these three fields.
    const Attachment twin{.name = u"a.txt"_s, .content = u"x"_s, .bytes = 1};
    const std::function<void()> callback = [] {};

    // The assignments run while this array is being filled. Two std::function objects cannot be
    // compared with ==, so the callback rows tell even from none to none, and wrapping the
    // callback in an optional does not alter that.
    const struct {
        const char *what;
        int told;
    } cases[] = {
        {"equal text", toldOnAssign(u"a"_s, u"a"_s)},
        {"different text", toldOnAssign(u"a"_s, u"b"_s)},
        {"text from Latin-1, equal", toldOnAssign(u"a"_s, QLatin1StringView("a"))},
        {"equal int", toldOnAssign(3, 3)},
        {"different bool", toldOnAssign(false, true)},
        {"two absent optionals", toldOnAssign(std::optional<int>{}, std::optional<int>{})},
        {"absent to present", toldOnAssign(std::optional<int>{}, std::optional<int>{0})},
        {"present to absent", toldOnAssign(std::optional<int>{0}, std::nullopt)},
        {"equal present optionals", toldOnAssign(std::optional<QString>{u"x"_s}, std::optional<QString>{u"x"_s})},
        {"equal attachment list", toldOnAssign(QList<Attachment>{attachment}, QList<Attachment>{attachment})},
        {"attachment list, same file again", toldOnAssign(QList<Attachment>{attachment}, QList<Attachment>{twin})},
        {"callback, the same one", toldOnAssign(callback, callback)},
        {"callback, none to none", toldOnAssign(std::function<void()>{}, std::function<void()>{})},
        {"optional callback, absent to absent",
         toldOnAssign(std::optional<std::function<void()>>{}, std::optional<std::function<void()>>{})},
        {"rows without equality", toldOnAssign(QList<TranscriptItem>{}, QList<TranscriptItem>{})},
        {"task handle, the same task", toldOnAssign(task, task)},
        {"task handle, another task", toldOnAssign(task, other)},
        {"task handle, none to none", toldOnAssign(std::shared_ptr<Handle>{}, std::shared_ptr<Handle>{})},
        {"task handle, cleared", toldOnAssign(task, nullptr)},
    };
    // Matched to the rows by position: index 10, the twin attachment, expects 1. The static_assert
    // catches a missing number but not two swapped ones, so a new row and its number must go in at
    // the same index.
    const int expected[] = {0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1};
    static_assert(std::size(cases) == std::size(expected));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].told, expected[i]) << cases[i].what;
}

TEST(Observed, StoresTheValueEitherWay)
{
    Properties owner;
    QString text = u"a"_s;
    // The return value says whether the owner was told: true for a to b, false for the second b
    // below, which leaves the counter at 1.
    EXPECT_TRUE(assignObserved(&owner, &Properties::changedTo, text, u"b"_s));
    EXPECT_EQ(text, u"b"_s);
    EXPECT_EQ(owner.lastTold, u"b"_s) << "a signal with an argument gets the new value";
    EXPECT_FALSE(assignObserved(&owner, &Properties::changedTo, text, u"b"_s));
    EXPECT_EQ(owner.told, 1);

    int calls = 0;
    std::function<void()> hook;
    // Calling the hook afterwards shows that a value without equality is really stored. The ASSERT
    // comes first because calling an empty std::function throws.
    assignObserved(&owner, &Properties::changed, hook, [&calls] { ++calls; });
    ASSERT_TRUE(hook);
    hook();
    EXPECT_EQ(calls, 1);
}

TEST(Observed, InPlaceChangesAlwaysTell)
{
    Properties owner;
    QList<QString> list{u"a"_s};
    // The lambda edits the stored list through a reference. The append and the self-assignment
    // both count, hence 2 at the end.
    changeObserved(&owner, &Properties::changed, list, [](QList<QString> &l) { l.append(u"b"_s); });
    changeObserved(&owner, &Properties::changed, list, [](QList<QString> &l) { l[0] = l[0]; }); // no real change
    EXPECT_EQ(list, (QList<QString>{u"a"_s, u"b"_s}));
    EXPECT_EQ(owner.told, 2);
}

namespace {

// Q_OBJECT in a .cpp file needs the generated .moc include at the end of the file; without it the
// signals have no definition to link to.
class Composer : public QObject {
    Q_OBJECT
public:
    void setInput(const QString &value) { assignObserved(this, &Composer::inputChanged, m_input, value); }
    void setBusy(bool value) { assignObserved(this, &Composer::busyChanged, m_busy, value); }

Q_SIGNALS:
    void inputChanged(const QString &input);
    void busyChanged();

private:
    QString m_input;
    // Starting at false is what makes the first setBusy(false) in the test below silent.
    bool m_busy = false;
};

} // namespace

TEST(Observed, QtSignalsAreEmittedOnChange)
{
    Composer composer;
    // A spy records from its construction on, so both must exist before the first setter call.
    QSignalSpy input(&composer, &Composer::inputChanged);
    QSignalSpy busy(&composer, &Composer::busyChanged);
    composer.setInput(u"a"_s);
    composer.setInput(u"a"_s);
    composer.setInput(u"ab"_s);
    composer.setBusy(false);
    composer.setBusy(true);
    // Of a, a, ab the repeat is silent, which leaves 2 emissions. The ASSERT stops the test before
    // at(1) could read past the recorded ones.
    ASSERT_EQ(input.count(), 2);
    EXPECT_EQ(input.at(1).at(0).toString(), u"ab"_s);
    EXPECT_EQ(busy.count(), 1);
}

#include "ObservedTests.moc"
