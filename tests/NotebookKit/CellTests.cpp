/*
 * Checks how cell kinds and languages convert between their C++ values and their stored form. The
 * tests walk tables of cases, and SCOPED_TRACE adds the row's input to a failure message. Kinds go
 * both ways through toJson and fromJson, and input that can't be read must end in a DecodeError,
 * while an unknown language gives an empty optional.
 */
#include "NotebookKit/Cell.h"

#include "Support/Error.h"
#include "support/JsonText.h"
#include "support/Printers.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <vector>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace pellox {

// Readable failure messages: kinds print as their stored JSON.
static void PrintTo(const CellKind &kind, std::ostream *os)
{
    *os << QJsonDocument(kind.toJson()).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace pellox

using pellox::test::jsonObject;

TEST(CellKind, StoredFormIsOneMemberNamedAfterTheCase)
{
    // A kind without a payload is stored with an empty object, while custom keeps its text under
    // "_0". An empty text is still a payload, so custom with "" has to survive the round trip.
    const std::vector<std::pair<CellKind, QString>> cases = {
        {CellKind::code(), uR"j({"code":{}})j"_s},
        {CellKind::markdown(), uR"j({"markdown":{}})j"_s},
        {CellKind::richDoc(), uR"j({"richDoc":{}})j"_s},
        {CellKind::diff(), uR"j({"diff":{}})j"_s},
        {CellKind::subagents(), uR"j({"subagents":{}})j"_s},
        {CellKind::custom(u"whiteboard"_s), uR"j({"custom":{"_0":"whiteboard"}})j"_s},
        {CellKind::custom(u""_s), uR"j({"custom":{"_0":""}})j"_s},
    };
    for (const auto &[kind, json] : cases) {
        SCOPED_TRACE(json.toStdString());
        EXPECT_EQ(kind.toJson(), jsonObject(json));
        EXPECT_EQ(CellKind::fromJson(jsonObject(json)), kind);
    }
}

TEST(CellKind, ReadingTakesTheOneMemberThatNamesACase)
{
    const QString oneKey = u"Invalid number of keys found, expected one."_s;
    struct Case {
        QString json;
        std::optional<CellKind> kind;  // none: reading fails
        QString error = {};            // the description, when it is fixed
    };
    // Only names of known cases count: custom beside "unknown" is one match and reads, while code
    // beside markdown is two and "Code" is none, and both fail with the same text.
    const std::vector<Case> cases = {
        {uR"j({"code":{}})j"_s, CellKind::code()},
        {uR"j({"code":{},"collapsed":true})j"_s, CellKind::code()},
        {uR"j({"diff":{"_0":"ignored","x":1}})j"_s, CellKind::diff()},
        {uR"j({"custom":{"_0":"chart","extra":2},"unknown":{}})j"_s, CellKind::custom(u"chart"_s)},
        {uR"j({"code":{},"markdown":{}})j"_s, std::nullopt, oneKey},
        {uR"j({"richDoc":{},"subagents":{},"diff":{}})j"_s, std::nullopt, oneKey},
        {uR"j({"notebook":{}})j"_s, std::nullopt, oneKey},
        {uR"j({"Code":{}})j"_s, std::nullopt, oneKey},
        {uR"j({})j"_s, std::nullopt, oneKey},
        {uR"j({"code":true})j"_s, std::nullopt},
        {uR"j({"markdown":null})j"_s, std::nullopt},
        {uR"j({"custom":{}})j"_s, std::nullopt},
        {uR"j({"custom":{"_0":5}})j"_s, std::nullopt},
        {uR"j({"custom":"chart"})j"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        if (c.kind) {
            const CellKind read = CellKind::fromJson(jsonObject(c.json));
            // Compares value alone, because the kind read here may carry extra members that one
            // built by a factory function lacks.
            EXPECT_EQ(read.value, c.kind->value);
            // Members beside the case are a newer version's: kept as read.
            EXPECT_EQ(read.toJson(), jsonObject(c.json));
            continue;
        }
        try {
            CellKind::fromJson(jsonObject(c.json));
            ADD_FAILURE() << "read without error";
        } catch (const DecodeError &error) {
            // Rows with a known name but a bad payload leave error empty, so for them the
            // exception type is the whole check.
            if (!c.error.isEmpty()) {
                EXPECT_EQ(error.description(), c.error);
            }
        }
    }
    EXPECT_THROW(CellKind::fromJson(QJsonValue(u"code"_s)), DecodeError);
}

TEST(Language, RawValuesAreExact)
{
    const std::vector<std::pair<QString, std::optional<Language>>> cases = {
        {u"python"_s, Language::python}, {u"r"_s, Language::r},     {u"swift"_s, Language::swift},
        {u"shell"_s, Language::shell},   {u"Python"_s, std::nullopt}, {u"R"_s, std::nullopt},
        {u"javascript"_s, std::nullopt}, {u""_s, std::nullopt},     {u"python "_s, std::nullopt},
    };
    for (const auto &[raw, language] : cases) {
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(languageFromRawValue(raw), language);
        // Texts that match no language have nothing to convert back.
        if (language) {
            EXPECT_EQ(toString(*language), raw);
        }
    }
}
