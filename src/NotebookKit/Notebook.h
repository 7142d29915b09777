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

// What the agent produced in one session, in display order. A plain value:
// the session model appends and updates cells itself.
struct Notebook {
    QUuid id;
    NotebookMetadata metadata;
    QList<Cell> cells;
    // Members this version does not know (written by a newer one), as read;
    // written back unchanged so that a save here loses nothing.
    QJsonObject unknownMembers{};

    // {"id": <upper-case UUID>, "metadata": {...}, "cells": [...]}
    QJsonObject toJson() const;
    // Throws DecodeError; one unreadable cell fails the whole notebook.
    static Notebook fromJson(const QJsonValue &json);
    // The decoder, over Qt's JSON or a parsed document alike.
    static Notebook fromJson(const FieldValue &json);

    friend bool operator==(const Notebook &a, const Notebook &b);
};

} // namespace pellox
