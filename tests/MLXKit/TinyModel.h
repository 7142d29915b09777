#pragma once

#include "ReferenceRun.h"
#include "support/TempWorkspace.h"
#include "support/mlx/FakeEngine.h"

#include <QJsonArray>
#include <QJsonObject>
#include <vector>

namespace pellox::test {

// How tiny-model.py writes its model.
struct TinyModelKind {
    const char *name = "";
    bool quantized = false;
    // "bf16" or "f32", for what is not quantised.
    const char *dtype = "bf16";
    bool tie = true;
};

// What the numpy reference computed for a prompt.
struct TinyModelReference {
    std::vector<float> prefill{};
    std::vector<std::vector<float>> decode{};
    QList<int> greedy{};
};

inline std::vector<float> floats(const QJsonValue &array)
{
    std::vector<float> values;
    for (const QJsonValue &v : array.toArray())
        values.push_back(float(v.toDouble()));
    return values;
}

// Writes the tiny random model of `kind` (with the small test tokenizer) into
// `relative` and answers the reference run for `prompt`, the tokens `feed`
// fed one by one after it, and `greedy` greedily generated tokens.
inline TinyModelReference writeTinyModel(const TempWorkspace &workspace, const QString &relative, const TinyModelKind &kind,
                                         const QList<int> &prompt, const QList<int> &feed = {}, int greedy = 0)
{
    const QString folder = writeModelFolder(workspace, relative);
    QJsonArray promptJson, feedJson;
    for (const int id : prompt)
        promptJson.append(id);
    for (const int id : feed)
        feedJson.append(id);
    const QJsonObject input{
        {QStringLiteral("directory"), folder},
        {QStringLiteral("quantized"), kind.quantized},
        {QStringLiteral("dtype"), QLatin1String(kind.dtype)},
        {QStringLiteral("tie"), kind.tie},
        {QStringLiteral("prompt"), promptJson},
        {QStringLiteral("feed"), feedJson},
        {QStringLiteral("greedy"), greedy},
    };
    const QJsonObject output = runReference(QStringLiteral("/usr/bin/python3"), QStringLiteral("tiny-model.py"),
                                            QJsonDocument(input)).object();
    TinyModelReference reference{.prefill = floats(output.value(QStringLiteral("prefill")))};
    for (const QJsonValue &step : output.value(QStringLiteral("decode")).toArray())
        reference.decode.push_back(floats(step));
    for (const QJsonValue &id : output.value(QStringLiteral("greedy")).toArray())
        reference.greedy.append(id.toInt());
    return reference;
}

} // namespace pellox::test
