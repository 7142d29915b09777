#pragma once

#include "Support/Error.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>
#include <variant>

namespace pellox {

// One request of a board tool to a board handler. Cards are addressed by id
// alone: the handler finds the board that holds the card.
struct BoardOp {
    struct List {
        bool includeArchived = false;
        friend bool operator==(const List &, const List &) = default;
    };
    struct Get {
        QUuid boardID{};
        friend bool operator==(const Get &, const Get &) = default;
    };
    struct CardGet {
        QUuid cardID{};
        friend bool operator==(const CardGet &, const CardGet &) = default;
    };
    struct BoardCreate {
        QString title{};
        std::optional<QString> templateID{}; // none: the blank template
        QStringList linkedDirectories{};
        std::optional<QStringList> skills{}; // none: the template's suggestions; empty: none at all
        friend bool operator==(const BoardCreate &, const BoardCreate &) = default;
    };
    struct CardCreate {
        QUuid boardID{};
        QString title{};
        QString description{};
        std::optional<QString> column{};    // none: the board's first column
        std::optional<QString> targetDir{}; // none: the board's first linked directory
        friend bool operator==(const CardCreate &, const CardCreate &) = default;
    };
    struct CardComment {
        QUuid cardID{};
        QString body{};
        friend bool operator==(const CardComment &, const CardComment &) = default;
    };
    struct CardUpdate {
        QUuid cardID{};
        std::optional<QString> title{};
        std::optional<QString> description{};
        std::optional<QStringList> labels{}; // empty: clears them; none: leaves them
        friend bool operator==(const CardUpdate &, const CardUpdate &) = default;
    };
    struct CardMove {
        QUuid cardID{};
        QString toColumn{};
        friend bool operator==(const CardMove &, const CardMove &) = default;
    };
    struct CardReorder {
        QUuid cardID{};
        qint64 toIndex = 0; // 0 is the top; not range-checked here
        friend bool operator==(const CardReorder &, const CardReorder &) = default;
    };
    struct CardDelete {
        QUuid cardID{};
        friend bool operator==(const CardDelete &, const CardDelete &) = default;
    };

    using Case = std::variant<List, Get, CardGet, BoardCreate, CardCreate, CardComment, CardUpdate, CardMove,
                              CardReorder, CardDelete>;

    Case request;

    friend bool operator==(const BoardOp &, const BoardOp &) = default;
};

// What a board handler answers: the text the model reads, and whether the
// request was refused.
struct BoardToolResult {
    QString text;
    bool isError = false;

    static BoardToolResult ok(QString text) { return {.text = std::move(text), .isError = false}; }
    static BoardToolResult refused(QString text) { return {.text = std::move(text), .isError = true}; }

    friend bool operator==(const BoardToolResult &, const BoardToolResult &) = default;
};

// A board tool's arguments could not be read.
class BoardToolError : public Error {
public:
    static BoardToolError badArguments(const QString &message) { return BoardToolError(message); }

    const QString &message() const { return m_message; }

private:
    explicit BoardToolError(const QString &message)
        : Error(QStringLiteral("bad arguments: ") + message)
        , m_message(message)
    {
    }

    QString m_message;
};

// Carries out one request. May be called from any thread; refusals come back
// as results with isError set, and only failures of the store are thrown.
using BoardOpHandler = std::function<QCoro::Task<BoardToolResult>(BoardOp)>;

} // namespace pellox
