#pragma once

#include "NotebookKit/Output.h"
#include "ToolKit/ChangePreview.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace pellox {

// What one tool call returns to the turn loop.
struct ToolResult {
    QString modelFacingText;                            // the tool message the model reads
    std::optional<QList<Output>> outputs{};               // notebook outputs recorded with the result
    bool isError = false;                               // counted as a failed call
    bool isRecoverableError = false;                    // a failure the model can work around (a timed-out command)
    std::optional<ChangePreview> preview{};               // the change made to one file (the first, when several)
    std::optional<QList<ChangePreview>> previews{};       // one per file, when several files changed
    std::optional<QStringList> images{};                  // data URLs for a vision-capable model
    std::optional<QMap<QString, QString>> logDetail{};    // merged into the activity-log entry, overriding its keys

    // How a text-only result failed, named at the call:
    // `ToolResult::text(message, {.isError = true, .isRecoverableError = true})`.
    struct Flags {
        bool isError = false;
        bool isRecoverableError = false;
    };

    // A result of its text and flags alone; every optional field absent.
    static ToolResult text(QString modelFacingText) { return text(std::move(modelFacingText), Flags{}); }
    static ToolResult text(QString modelFacingText, Flags flags)
    {
        ToolResult result;
        result.modelFacingText = std::move(modelFacingText);
        result.isError = flags.isError;
        result.isRecoverableError = flags.isRecoverableError;
        return result;
    }

    // Field by field; texts (the model's text, image URLs, log keys and values)
    // compare as Unicode text, so canonically equivalent texts are equal.
    friend bool operator==(const ToolResult &a, const ToolResult &b);
};

// A notebook data output of one MIME type holding `value` as text (base64
// for binary types).
Output dataOutput(const QString &mime, QString value);

// What the model reads in place of a rendered data output: "[rendered <type>]",
// one per MIME type it holds; none for another kind of output.
QStringList renderedNotes(const Output &output);

} // namespace pellox
