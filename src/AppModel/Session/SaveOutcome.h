#pragma once

#include <QString>

namespace pellox {

// The result of saving a file the user edited in the viewer.
struct SaveOutcome {
    enum class Kind {
        failed,   // nothing was written; `message` says why
        saved,
        noChange, // the file already held that text
        conflict, // the file changed since the editor took its copy
    };

    Kind kind = Kind::saved;
    QString message; // only for `failed`

    static SaveOutcome failed(QString message) { return {Kind::failed, std::move(message)}; }
    static SaveOutcome saved() { return {Kind::saved, {}}; }
    static SaveOutcome noChange() { return {Kind::noChange, {}}; }
    static SaveOutcome conflict() { return {Kind::conflict, {}}; }

    // The case decides; two failures are equal only with equal messages.
    friend bool operator==(const SaveOutcome &a, const SaveOutcome &b)
    {
        return a.kind == b.kind && (a.kind != Kind::failed || a.message == b.message);
    }
};

} // namespace pellox
