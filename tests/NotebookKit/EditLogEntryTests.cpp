/*
 * Checks the stored JSON form of edit log entries, the errors for malformed ones, the texts of the
 * two enumerations and the equality operator. The tests are mostly tables: a row gives a JSON text
 * or a small change, and the loop applies it to a fresh value and compares the outcome. Stored
 * cases run in both directions, through fromJson and toJson, and all entries share one fixed id
 * and UTC times, so the expected values don't depend on the machine's time zone. Equality has a
 * test of its own, since the other comparisons of entries rest on it.
 */
#include "NotebookKit/EditLogEntry.h"

#include "Support/Error.h"
#include "support/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

using pellox::test::jsonObject;

namespace {

using Author = EditLogEntry::Author;
using Kind = EditLogEntry::Kind;

// Months count from 1 as in QDate. The fixed UTC spec makes the result the same instant on
// machines in different time zones.
QDateTime utc(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// The same id as in the JSON texts below, so that an expected entry can be written without parsing
// it again. The lower-case spelling in one row must read as this value too.
const QUuid kId = QUuid::fromString(u"6F9619FF-8B86-D011-B42D-00CF4FC964FF"_s);

struct StoredCase {
    const char *name;
    QString json;        // the stored form as the session file holds it
    EditLogEntry entry;  // what it stands for
    // False for rows whose text spells a value in a way that writing does not, such as null for an
    // absent optional, a lower-case id or a time with an offset. Such rows are still read and
    // compared as entries.
    bool writesBackTheSame = true;
};

TEST(EditLogEntry, StoredFormReadsAndWritesAsDocumented)
{
    // The last two rows hold the subtle values. 9007199254740993 is 2^53 + 1, the first whole
    // number a double can't hold, so a baseVersion that passed through a double would come back as
    // 9007199254740992. The time 09:14:05+02:00 is the same instant as 07:14:05 UTC, and a
    // baseVersion of -1 is read as it stands. The unknown key "reviewed" ends up in the entry's
    // last field.
    const std::vector<StoredCase> cases = {
        {"agent modify with two hunks",
         uR"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","file":"src/app.py","author":"agent",
              "timestamp":"2026-12-17T07:14:05Z","kind":"modify",
              "hunks":[{"before":"a\nb","after":"a\nc","startLine":3},
                       {"before":"","after":"tail","startLine":40}],
              "baseVersion":2,"note":"edit_file"})"_s,
         {kId, u"src/app.py"_s, Author::agent, utc(2026, 12, 17, 7, 14, 5), Kind::modify,
          {{u"a\nb"_s, u"a\nc"_s, 3}, {u""_s, u"tail"_s, 40}}, std::nullopt, 2, u"edit_file"_s}},
        {"user create without optional keys",
         uR"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","file":"notes.md","author":"user",
              "timestamp":"2025-01-02T03:04:05Z","kind":"create",
              "hunks":[{"before":"","after":"# Notes","startLine":1}],"baseVersion":0})"_s,
         {kId, u"notes.md"_s, Author::user, utc(2025, 1, 2, 3, 4, 5), Kind::create, {{u""_s, u"# Notes"_s, 1}},
          std::nullopt, 0, std::nullopt}},
        {"rename with empty hunks",
         uR"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","file":"new/b.txt","author":"agent",
              "timestamp":"2026-12-17T07:14:05Z","kind":"rename","hunks":[],"renamedFrom":"old/a.txt",
              "baseVersion":0,"note":"move_file"})"_s,
         {kId, u"new/b.txt"_s, Author::agent, utc(2026, 12, 17, 7, 14, 5), Kind::rename, {}, u"old/a.txt"_s, 0,
          u"move_file"_s}},
        {"delete keeps tabs, line feeds and non-ASCII text",
         uR"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","file":"données/é.txt","author":"subagent",
              "timestamp":"2026-12-17T07:14:05Z","kind":"delete",
              "hunks":[{"before":"\tcafé\n日本語\n\n🙂","after":"","startLine":1}],
              "baseVersion":0,"note":"delete_file"})"_s,
         {kId, u"données/é.txt"_s, Author::subagent, utc(2026, 12, 17, 7, 14, 5), Kind::delete_,
          {{u"\tcafé\n日本語\n\n🙂"_s, u""_s, 1}}, std::nullopt, 0, u"delete_file"_s}},
        {"null optionals read as absent, unknown keys kept",
         uR"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","file":"x","author":"external",
              "timestamp":"2026-12-17T07:14:05Z","kind":"modify","hunks":[],"baseVersion":9007199254740993,
              "renamedFrom":null,"note":null,"reviewed":true})"_s,
         {kId, u"x"_s, Author::external, utc(2026, 12, 17, 7, 14, 5), Kind::modify, {}, std::nullopt,
          9007199254740993LL, std::nullopt, QJsonObject{{u"reviewed"_s, true}}},
         false},
        {"lower-case id and an offset date",
         uR"({"id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff","file":"x","author":"agent",
              "timestamp":"2026-12-17T09:14:05+02:00","kind":"modify","hunks":[],"baseVersion":-1})"_s,
         {kId, u"x"_s, Author::agent, utc(2026, 12, 17, 7, 14, 5), Kind::modify, {}, std::nullopt, -1, std::nullopt},
         false},
    };
    for (const StoredCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject stored = jsonObject(c.json);
        const EditLogEntry read = EditLogEntry::fromJson(stored);
        EXPECT_EQ(read, c.entry);
        // Checked on its own as well, so that a lost digit in a large number shows up as two plain
        // numbers in the failure message.
        EXPECT_EQ(read.baseVersion, c.entry.baseVersion);
        // Writes the expected entry and not the one just read, so a mistake in reading can't
        // cancel out the same mistake in writing.
        const QJsonObject written = c.entry.toJson();
        if (c.writesBackTheSame) {
            EXPECT_EQ(written, stored) << QJsonDocument(written).toJson().toStdString();
        }
        // Holds for all rows, including those whose text is not reproduced: what toJson writes
        // must read back as an equal entry.
        EXPECT_EQ(EditLogEntry::fromJson(written), c.entry);
    }
}

TEST(EditLogEntry, AbsentOptionalsAreLeftOutNotNull)
{
    const EditLogEntry entry{kId, u"a.txt"_s, Author::user, utc(2026, 1, 1, 0, 0, 0), Kind::modify, {},
                             std::nullopt, 0, std::nullopt};
    const QJsonObject written = entry.toJson();
    // Uses contains because a key stored as null would still be there, and reading such a key
    // gives no value, so a round trip alone would not show the difference.
    EXPECT_FALSE(written.contains(u"renamedFrom"_s));
    EXPECT_FALSE(written.contains(u"note"_s));
    // An empty hunk list is written as [] and not left out, since reading fails when "hunks" is
    // missing.
    EXPECT_EQ(written.value(u"hunks"_s), QJsonValue(QJsonArray()));
    // The stored id is in capitals and has no braces, unlike the default text of QUuid::toString.
    EXPECT_EQ(written.value(u"id"_s).toString(), u"6F9619FF-8B86-D011-B42D-00CF4FC964FF"_s);
}

TEST(EditLogEntry, MalformedEntriesFailWholeNamingTheKey)
{
    const QJsonObject valid = jsonObject(
        uR"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","file":"a","author":"agent",
             "timestamp":"2026-12-17T07:14:05Z","kind":"modify",
             "hunks":[{"before":"x","after":"y","startLine":1}],"baseVersion":0})"_s);
    // If the starting entry were already unreadable, the rows below would throw for the wrong
    // reason, so the test stops here.
    ASSERT_NO_THROW(EditLogEntry::fromJson(valid));

    // Each row replaces or removes one top-level key of the valid entry. The key changed and the
    // key named in the error differ when the fault lies inside a hunk: there "hunks" is replaced,
    // but the message has to name "startLine".
    const struct {
        const char *name;
        QString key;
        QJsonValue value;  // undefined removes the key
        QString named;     // text the error must name
    } cases[] = {
        {"no hunks", u"hunks"_s, QJsonValue::Undefined, u"hunks"_s},
        {"hunks not an array", u"hunks"_s, QJsonObject(), u"hunks"_s},
        {"hunk not an object", u"hunks"_s, QJsonArray{1}, u"hunks"_s},
        {"hunk without startLine", u"hunks"_s, QJsonArray{QJsonObject{{u"before"_s, u""_s}, {u"after"_s, u""_s}}},
         u"startLine"_s},
        {"hunk startLine as text", u"hunks"_s,
         QJsonArray{QJsonObject{{u"before"_s, u""_s}, {u"after"_s, u""_s}, {u"startLine"_s, u"3"_s}}}, u"startLine"_s},
        {"author in capitals", u"author"_s, u"Agent"_s, u"author"_s},
        {"unknown author", u"author"_s, u"robot"_s, u"author"_s},
        {"kind in capitals", u"kind"_s, u"MODIFY"_s, u"kind"_s},
        {"unknown kind", u"kind"_s, u"edit"_s, u"kind"_s},
        {"malformed id", u"id"_s, u"not-a-uuid"_s, u"id"_s},
        {"malformed date", u"timestamp"_s, u"yesterday"_s, u"timestamp"_s},
        {"date as a number", u"timestamp"_s, 1700000000, u"timestamp"_s},
        {"no file", u"file"_s, QJsonValue::Undefined, u"file"_s},
        {"null file", u"file"_s, QJsonValue::Null, u"file"_s},
        {"no baseVersion", u"baseVersion"_s, QJsonValue::Undefined, u"baseVersion"_s},
        {"fractional baseVersion", u"baseVersion"_s, 1.5, u"baseVersion"_s},
        {"baseVersion as text", u"baseVersion"_s, u"1"_s, u"baseVersion"_s},
        {"note as a number", u"note"_s, 7, u"note"_s},
        {"renamedFrom as an array", u"renamedFrom"_s, QJsonArray{u"a"_s}, u"renamedFrom"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts again from the valid entry, so changes don't pile up from row to row and the
        // error can only come from this one.
        QJsonObject broken = valid;
        if (c.value.isUndefined())
            broken.remove(c.key);
        else
            broken.insert(c.key, c.value);
        try {
            EditLogEntry::fromJson(broken);
            ADD_FAILURE() << "read without error";
        } catch (const DecodeError &error) {
            // Looks for the key inside the message instead of comparing it whole, so the wording
            // around the key may change.
            EXPECT_TRUE(error.description().contains(c.named)) << error.what();
        }
    }
}

TEST(EditLogEntry, EnumerationTextsConvertExactly)
{
    const struct {
        Author author;
        QString text;
    } authors[] = {{Author::user, u"user"_s}, {Author::agent, u"agent"_s}, {Author::subagent, u"subagent"_s},
                   {Author::external, u"external"_s}};
    for (const auto &a : authors) {
        EXPECT_EQ(toString(a.author), a.text);
        EXPECT_EQ(editAuthorFromRawValue(a.text), a.author);
        EXPECT_EQ(editAuthorFromRawValue(a.text.toUpper()), std::nullopt);
    }
    // The enumerator is called delete_ because delete is a C++ keyword, but the stored text is
    // plain "delete".
    const struct {
        Kind kind;
        QString text;
    } kinds[] = {{Kind::create, u"create"_s}, {Kind::modify, u"modify"_s}, {Kind::delete_, u"delete"_s},
                 {Kind::rename, u"rename"_s}};
    for (const auto &k : kinds) {
        EXPECT_EQ(toString(k.kind), k.text);
        EXPECT_EQ(editKindFromRawValue(k.text), k.kind);
        // A leading space makes the text unknown: " create" gives no kind, because nothing is
        // trimmed before the comparison.
        EXPECT_EQ(editKindFromRawValue(u" "_s + k.text), std::nullopt);
    }
    for (const QString &other : {u""_s, u"any"_s, u"User"_s})
        EXPECT_EQ(editAuthorFromRawValue(other), std::nullopt) << other.toStdString();
}

TEST(EditLogEntry, EqualityComparesEveryFieldAndTextsAsUnicode)
{
    // The file name and the hunk hold é as the single code point U+00E9. Rows below replace it
    // with e followed by U+0301, which is canonically the same text and has to compare equal.
    const EditLogEntry base{kId, u"caf\u00e9.txt"_s, Author::agent, utc(2026, 12, 17, 7, 14, 5), Kind::modify,
                            {{u"\u00e9"_s, u"b"_s, 1}}, std::nullopt, 1, u"edit_file"_s};
    // Times compare as instants: moved to an offset of 3600 seconds, 07:14:05Z reads
    // 08:14:05+01:00 and stays equal, while one added millisecond makes the entries differ. A note
    // that is empty and a note that is absent both differ from "edit_file".
    const struct {
        const char *name;
        std::function<void(EditLogEntry &)> change;
        bool equal;
    } cases[] = {
        {"different id", [](EditLogEntry &e) { e.id = QUuid::createUuid(); }, false},
        {"timestamp one millisecond later", [](EditLogEntry &e) { e.timestamp = e.timestamp.addMSecs(1); }, false},
        {"same instant in another zone",
         [](EditLogEntry &e) { e.timestamp = e.timestamp.toOffsetFromUtc(3600); }, true},
        {"empty note instead of a note", [](EditLogEntry &e) { e.note = u""_s; }, false},
        {"no note", [](EditLogEntry &e) { e.note.reset(); }, false},
        {"renamedFrom set", [](EditLogEntry &e) { e.renamedFrom = u"x"_s; }, false},
        {"hunk starts elsewhere", [](EditLogEntry &e) { e.hunks[0].startLine = 2; }, false},
        {"file name decomposed", [](EditLogEntry &e) { e.file = u"cafe\u0301.txt"_s; }, true},
        {"hunk text decomposed", [](EditLogEntry &e) { e.hunks[0].before = u"e\u0301"_s; }, true},
        {"author differs", [](EditLogEntry &e) { e.author = Author::user; }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EditLogEntry changed = base;
        c.change(changed);
        EXPECT_EQ(changed == base, c.equal);
    }
}

} // namespace
