#pragma once

// A transcript's rows as plain values (kind, title, body), for comparing
// what a turn wrote with what it should have.
#include "AppModel/Session/TranscriptModel.h"

#include <QList>
#include <QString>
#include <ostream>

namespace pellox::test {

using Kind = TranscriptItem::Kind;

struct Row {
    Kind kind;
    QString title;
    QString body;

    bool operator==(const Row &) const = default;
    friend void PrintTo(const Row &row, std::ostream *out)
    {
        *out << toString(row.kind).toStdString() << " \"" << row.title.toStdString() << "\": \""
             << row.body.toStdString() << '"';
    }
};

inline QList<Row> rowsOf(const TranscriptModel &transcript)
{
    QList<Row> out;
    for (const TranscriptItem &item : transcript.items())
        out.append(Row{item.kind, item.title, item.body});
    return out;
}

} // namespace pellox::test
