#pragma once

#include "support/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <gtest/gtest.h>

namespace pellox::test {

// Reads the hand-written JSON into the expected record, and writes the record
// back to exactly the same object (no extra keys, no nulls).
template<typename Record>
void expectRoundTrip(const char *json, const Record &expected)
{
    const auto compact = [](const QJsonObject &object) {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    const QJsonObject object = jsonObject(json);
    const Record decoded = Record::fromJson(object);
    EXPECT_TRUE(decoded == expected) << json;
    EXPECT_EQ(compact(expected.toJson()), compact(object)) << json;
}

} // namespace pellox::test
