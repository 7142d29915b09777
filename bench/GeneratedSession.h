#pragma once

// The session gen_session.py writes (bench/json), carried over into our stored
// form; shared by the session benchmarks so that they measure the same file.

#include "SessionStore/PersistedSession.h"
#include "Support/JsonFile.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

namespace pellox::bench {

using namespace Qt::StringLiterals;

inline QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'766'000'000 + seconds, Qt::UTC);
}

// Runs gen_session.py (in benchDir/json) to write `out`, about `mb` MB; false when it fails.
inline bool generateSession(const QString &benchDir, const QString &out, double mb)
{
    QProcess generator;
    generator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    generator.setStandardOutputFile(QProcess::nullDevice());
    generator.start(u"/usr/bin/python3"_s, {benchDir + u"/json/gen_session.py"_s, out, u"--mb"_s, QString::number(mb)});
    return generator.waitForFinished(-1) && generator.exitStatus() == QProcess::NormalExit && generator.exitCode() == 0;
}

// What the large-session benchmarks share: their options (--runs, --mb) and
// their input, the generated session written into `scratch`; none (with a
// line on standard error) when generating failed.
struct GeneratedInput {
    int runs = 0;
    QString mb; // as given
    QString path;
};

inline std::optional<GeneratedInput> generatedInput(const QCoreApplication &app, const QTemporaryDir &scratch,
                                                    const QString &defaultRuns, const QString &benchDir)
{
    QCommandLineParser parser;
    parser.addOption({u"runs"_s, u"Timed runs."_s, u"n"_s, defaultRuns});
    parser.addOption({u"mb"_s, u"Size of the generated session."_s, u"mb"_s, u"10"_s});
    parser.addHelpOption();
    parser.process(app);
    const QString path = scratch.filePath(u"generated.json"_s);
    if (!generateSession(benchDir, path, parser.value(u"mb"_s).toDouble())) {
        std::fprintf(stderr, "generating the input failed\n");
        return std::nullopt;
    }
    return GeneratedInput{parser.value(u"runs"_s).toInt(), parser.value(u"mb"_s), path};
}

// The generator's session in our stored form: its messages become the
// history, each with a one-line transcript row cut at a character boundary,
// never inside a surrogate pair (a lone surrogate is written as an escape
// simdjson refuses, and the load would fall back to Qt's parser).
inline PersistedSession fromGenerated(const QString &path)
{
    const QJsonObject generated = JsonFile::readObject(path);
    PersistedSession session{
        .id = QUuid::createUuidV5(QUuid(), generated.value(u"id"_s).toString()),
        .title = generated.value(u"title"_s).toString(),
        .createdAt = at(0),
        .updatedAt = at(3600),
        .model = generated.value(u"settings"_s).toObject().value(u"model"_s).toString(),
        .backend = u"openrouter"_s,
        .reasoningEffort = u"high"_s,
        .workingDirectory = generated.value(u"workspace"_s).toString(),
        .tags = QStringList{u"bench"_s},
    };
    for (const QJsonValue &value : generated.value(u"messages"_s).toArray()) {
        const QJsonObject m = value.toObject();
        const QString role = m.value(u"role"_s).toString();
        ChatMessage message;
        if (role == u"tool") {
            message.role = ChatMessage::Role::tool;
            message.content = m.value(u"output"_s).toString();
            message.toolCallID = m.value(u"toolCallId"_s).toString();
        } else {
            message.role = role == u"user" ? ChatMessage::Role::user : ChatMessage::Role::assistant;
            QStringList parts;
            for (const QJsonValue &part : m.value(u"content"_s).toArray())
                parts.append(part.toObject().value(u"text"_s).toString());
            message.content = parts.join(u'\n');
            if (m.contains(u"toolCalls"_s)) {
                QList<ToolCallRequest> calls;
                for (const QJsonValue &call : m.value(u"toolCalls"_s).toArray()) {
                    const QJsonObject c = call.toObject();
                    calls.append({.id = c.value(u"id"_s).toString(), .name = c.value(u"name"_s).toString(),
                                  .argumentsJSON = c.value(u"arguments"_s).toString()});
                }
                message.toolCalls = calls;
            }
        }
        session.transcript.append({.role = role == u"tool" ? u"result"_s : role,
                                   .title = m.value(u"id"_s).toString(),
                                   .body = Text::leftGraphemes(message.content.section(u'\n', 0, 0), 120),
                                   .isError = m.value(u"isError"_s).toBool()});
        session.history.append(std::move(message));
    }
    return session;
}

// A small saved session: a few messages, as most sessions in a long list are.
inline PersistedSession smallSession(int index)
{
    const QString n = QString::number(index);
    return {
        .id = QUuid::createUuidV5(QUuid(), n),
        .title = u"Session "_s + n + u" — fix the build"_s,
        .createdAt = at(index),
        .updatedAt = at(index * 7 % 100'000),
        .model = u"vendor/model-large"_s,
        .backend = u"openrouter"_s,
        .history = {{.role = ChatMessage::Role::user, .content = u"Please look at test "_s + n},
                    {.role = ChatMessage::Role::assistant, .content = u"Looking at it now."_s}},
        .transcript = {{.role = u"user"_s, .title = u"You"_s, .body = u"Please look at test "_s + n}},
        .workingDirectory = u"/home/user/projects/p"_s + QString::number(index % 40),
        .tags = QStringList{u"work"_s},
        .prBranch = u"fix/"_s + n,
    };
}

// A saved session of `messages` messages as a working session has them: the
// user's questions, the agent's replies of a paragraph or two and its tool
// calls with their results, each with its transcript row (about 0.9 KB of
// file a message).
inline PersistedSession workedSession(int index, int messages)
{
    PersistedSession session = smallSession(index);
    session.history.clear();
    session.transcript.clear();
    const QString n = QString::number(index);
    const QString reply = u"The failing test reads the fixture before the build writes it, so the order of the "
                          u"steps matters more than the code. I moved the generation step ahead of the test target, "
                          u"kept the cache key the same, and checked that a clean checkout passes too. "_s;
    for (int m = 0; m < messages; ++m) {
        const QString k = QString::number(m);
        ChatMessage message;
        QString row;
        QString role;
        switch (m % 4) {
        case 0:
            message = {.role = ChatMessage::Role::user,
                       .content = u"Step "_s + k + u" of session "_s + n
                           + u": please look at why the invoice totals differ between the two reports, and fix "
                             u"whatever is wrong in the summing code without changing its public interface."_s};
            role = u"user"_s;
            break;
        case 1:
            message = {.role = ChatMessage::Role::assistant,
                       .content = u"Let me read the summing code first."_s,
                       .toolCalls = QList<ToolCallRequest>{
                           {.id = u"call_"_s + n + u"_"_s + k,
                            .name = u"read_file"_s,
                            .argumentsJSON = u"{\"path\": \"src/report/totals_"_s + k + u".py\"}"_s}}};
            role = u"assistant"_s;
            break;
        case 2:
            message = {.role = ChatMessage::Role::tool,
                       .content = u"def total(rows):\n    return sum(r.amount for r in rows if r.kind != 'refund')\n"_s
                           .repeated(10),
                       .toolCallID = u"call_"_s + n + u"_"_s + QString::number(m - 1)};
            role = u"result"_s;
            break;
        default:
            message = {.role = ChatMessage::Role::assistant, .content = reply.repeated(4) + u"("_s + k + u")"_s};
            role = u"assistant"_s;
            break;
        }
        session.transcript.append(
            {.role = role, .title = u"m"_s + k, .body = Text::leftGraphemes(message.content.section(u'\n', 0, 0), 120)});
        session.history.append(std::move(message));
    }
    return session;
}

} // namespace pellox::bench
