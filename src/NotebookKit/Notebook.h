#pragma once

#include "NotebookKit/Cell.h"
#include "Support/FieldValue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace pellox {

struct NotebookMetadata {
    // The layout this version writes; a higher one was written by a newer version.
    static constexpr qint64 kCurrentSchemaVersion = 1;

    qint64 schemaVersion = kCurrentSchemaVersion;  // 1 wherever a notebook is created
    std::optional<QString> title;
    std::optional<QString> kernelSpec;  // nothing in the system sets it
    // Members this version does not know (written by a newer one), as read;
    // written back unchanged so that a save here loses nothing.
    QJsonObject unknownMembers{};

    // Absent `title` and `kernelSpec` are left out.
    QJsonObject toJson() const;
    // Throws DecodeError; "schemaVersion" must be a whole number, a null
    // "title" or "kernelSpec" reads as absent.
    static NotebookMetadata fromJson(const QJsonValue &json);
    // The decoder, over Qt's JSON or a parsed document alike.
    static NotebookMetadata fromJson(const FieldValue &json);

    friend bool operator==(const NotebookMetadata &a, const NotebookMetadata &b);
};

// A stored cell this version could not decode. It is kept as it was read, in
// its place, so that the session opens with every other cell and a save
// writes it back unchanged.
struct UnreadableCell {
    qsizetype position = 0;  // its index among the stored cells
    QJsonValue stored;       // the cell as read
    QString reason;          // why it did not decode, naming the member

    // Stands for the cell among rows: the same for the same place and content,
    // never stored.
    QUuid rowID() const;

    friend bool operator==(const UnreadableCell &a, const UnreadableCell &b) = default;
};

// What the agent produced in one session, in display order. A plain value:
// the session model appends and updates cells itself.
struct Notebook {
    QUuid id;
    NotebookMetadata metadata;
    QList<Cell> cells;
    // Members this version does not know (written by a newer one), as read;
    // written back unchanged so that a save here loses nothing.
    QJsonObject unknownMembers{};
    // The stored cells that did not decode, by their place; none of the
    // session's work sees them, they are shown and written back as read.
    QList<UnreadableCell> unreadableCells{};

    // One cell in stored order: an index into `cells`, or into
    // `unreadableCells` when `unreadable`.
    struct Entry {
        bool unreadable = false;
        qsizetype index = 0;
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    // Every cell in stored order: each unreadable one at its place, the cells
    // added since after the ones read.
    QList<Entry> storedOrder() const;
    // The entry at `place` in that order (a walk of the unreadable cells
    // alone); none past the end.
    std::optional<Entry> entryAt(qsizetype place) const;
    // No cell, readable or not.
    bool isEmpty() const { return cells.isEmpty() && unreadableCells.isEmpty(); }

    // {"id": <upper-case UUID>, "metadata": {...}, "cells": [...]}
    QJsonObject toJson() const;
    // Throws DecodeError when the notebook's own members do not read; a cell
    // that does not decode is kept in `unreadableCells` instead.
    static Notebook fromJson(const QJsonValue &json);
    // The decoder, over Qt's JSON or a parsed document alike.
    static Notebook fromJson(const FieldValue &json);

    friend bool operator==(const Notebook &a, const Notebook &b);
};

} // namespace pellox
