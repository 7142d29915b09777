/*
 * Checks that Modality values survive the trip to raw strings and JSON and back, and that text not
 * matching exactly is refused: the raw-value lookup returns an empty optional, the JSON readers
 * throw DecodeError.
 */
#include "ModelKit/Modality.h"
#include "Support/Error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <gtest/gtest.h>

using namespace pellox;
using namespace Qt::StringLiterals;

TEST(Modality, RawValuesMatchExactly)
{
    EXPECT_EQ(allModalities(), (QList<Modality>{Modality::text, Modality::image, Modality::video, Modality::audio}));
    for (Modality modality : allModalities()) {
        EXPECT_EQ(modalityFromRawValue(toString(modality)), modality);
        EXPECT_EQ(modalityFromJson(toJson(modality)), modality);
    }
    EXPECT_EQ(toString(Modality::image), u"image"_s);
    for (const QString &text : {u"Image"_s, u"TEXT"_s, u" text"_s, u""_s, u"picture"_s})
        EXPECT_EQ(modalityFromRawValue(text), std::nullopt) << text.toStdString();
}

TEST(Modality, SetsRoundTripAsArraysOfRawStrings)
{
    const QSet<Modality> modalities{Modality::image, Modality::text};
    // The set has no order and is written with image first, but the array comes out in the order
    // of allModalities, so the JSON is stable.
    EXPECT_EQ(toJson(modalities), QJsonValue(QJsonArray{u"text"_s, u"image"_s}));
    EXPECT_EQ(modalitiesFromJson(toJson(modalities)), modalities);
    EXPECT_EQ(modalitiesFromJson(QJsonArray{}), QSet<Modality>{});
}

TEST(Modality, UnknownValuesFailWithoutSubstitutes)
{
    EXPECT_THROW(modalityFromJson(QJsonValue(u"Image"_s)), DecodeError);
    EXPECT_THROW(modalityFromJson(QJsonValue(1)), DecodeError);
    EXPECT_THROW(modalitiesFromJson(QJsonValue(u"text"_s)), DecodeError);
    // One unknown name fails the whole array instead of being skipped.
    EXPECT_THROW(modalitiesFromJson(QJsonArray{u"text"_s, u"smell"_s}), DecodeError);
}
