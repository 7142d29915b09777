#pragma once

#include "support/LoopbackHttpServer.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <utility>

namespace pellox::test {

// One recorded model-service reply under tests/data/ModelKit/model-streams:
// the raw bytes and the sidecar's `expected` (what a correct client reads).
struct Recording {
    QString name;
    QByteArray body;
    QJsonObject sidecar;
    QJsonObject expected;
};

// Every recording in the given folders of model-streams (for example
// "streams/anthropic"), whose bodies end in `suffix`, in name order.
inline QList<Recording> loadRecordings(const QStringList &folders, const QString &suffix = QStringLiteral(".sse"))
{
    QList<Recording> all;
    for (const QString &folder : folders) {
        const QDir dir(testData(QStringLiteral("ModelKit/model-streams/") + folder));
        for (const QString &file : dir.entryList({u'*' + suffix}, QDir::Files, QDir::Name)) {
            QFile body(dir.filePath(file));
            QFile sidecarFile(dir.filePath(file.chopped(suffix.size()) + QStringLiteral(".json")));
            EXPECT_TRUE(body.open(QIODevice::ReadOnly) && sidecarFile.open(QIODevice::ReadOnly)) << file.toStdString();
            const QJsonObject sidecar = QJsonDocument::fromJson(sidecarFile.readAll()).object();
            all.append({folder + u'/' + file, body.readAll(), sidecar,
                        sidecar.value(QLatin1String("expected")).toObject()});
        }
    }
    return all;
}

// Where the replay tests cut a reply: at every event boundary and at three
// points inside each event (just after its first field's name and colon, in
// the middle of its first data line's value, just before its closing blank
// line), sorted, each once, between 1 and size - 1. These are the states a
// reader passes through between and inside events, without re-reading the
// reply once per byte (n²/2 bytes for a reply of n).
inline QList<qsizetype> eventCutPoints(const QByteArray &body)
{
    QList<qsizetype> points;
    bool inEvent = false;
    bool dataSeen = false;
    for (qsizetype at = 0; at < body.size();) {
        const qsizetype newline = body.indexOf('\n', at);
        const qsizetype end = newline < 0 ? body.size() : newline;
        const qsizetype next = newline < 0 ? body.size() : newline + 1;
        QByteArrayView line = QByteArrayView(body).sliced(at, end - at);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty()) {
            if (inEvent)
                points << at << next;
            inEvent = false;
            dataSeen = false;
        } else {
            const qsizetype colon = line.indexOf(':');
            if (!inEvent && colon >= 0)
                points << at + colon + 1;
            inEvent = true;
            if (!dataSeen && line.startsWith("data:")) {
                dataSeen = true;
                const qsizetype value = line.startsWith("data: ") ? 6 : 5;
                points << at + value + (line.size() - value) / 2;
            }
        }
        at = next;
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    points.removeIf([&](qsizetype point) { return point <= 0 || point >= body.size(); });
    return points;
}

// A streamed reply sent in the pieces that end at `cuts` (then the rest).
inline ScriptedResponse inPieces(const QByteArray &body, const QList<qsizetype> &cuts)
{
    ScriptedResponse response = ScriptedResponse::eventStream(body, int(body.size()));
    response.chunks.clear();
    qsizetype from = 0;
    QList<qsizetype> ends = cuts;
    ends.append(body.size());
    for (const qsizetype end : ends) {
        response.chunks.append({body.mid(from, end - from)});
        from = end;
    }
    return response;
}

// The same reply with CRLF line ends, cut between every CR and its LF: the
// harshest framing a server can send.
inline ScriptedResponse crlfCutBetweenCRAndLF(const QByteArray &body)
{
    QByteArray crlf = body;
    crlf.replace("\n", "\r\n");
    QList<qsizetype> cuts;
    for (qsizetype at = crlf.indexOf('\r'); at >= 0; at = crlf.indexOf('\r', at + 1))
        cuts.append(at + 1);
    return inPieces(crlf, cuts);
}

// The ways a recorded reply is served in the replay tests, each with the
// words that name it in a failure: whole, one byte at a time, and CRLF-cut.
inline QList<std::pair<std::string, ScriptedResponse>> httpServings(const QByteArray &body)
{
    return {{" whole", ScriptedResponse::eventStream(body, int(body.size()))},
            {" one byte at a time", ScriptedResponse::eventStream(body, 1)},
            {" CRLF cut", crlfCutBetweenCRAndLF(body)}};
}

} // namespace pellox::test
