#pragma once

#include "NotebookKit/ExecError.h"
#include "NotebookKit/InteractivePayload.h"
#include "NotebookKit/MimeBundle.h"
#include "NotebookKit/Stream.h"
#include "Support/FieldValue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <variant>

namespace pellox {

// One result of running a cell or a tool. Stored as a one-member object named
// after the case ("stream", "error", "data", "interactive") whose "_0" holds
// the record, e.g. {"stream":{"_0":{"channel":"stderr","text":"warning\n"}}}.
struct Output {
    enum class Kind { stream, error, data, interactive };

    std::variant<Stream, ExecError, MimeBundle, InteractivePayload> value;
    // Members this version does not know (written by a newer one), as read at
    // each layer of the stored form; written back unchanged so that a save
    // here loses nothing.
    QJsonObject unknownMembers{};       // in the case's record
    QJsonObject unknownCaseMembers{};   // beside "_0"
    QJsonObject unknownOuterMembers{};  // beside the case's name

    Output() = default;  // an empty standard-output chunk
    Output(Stream stream) : value(std::move(stream)) {}
    Output(ExecError error) : value(std::move(error)) {}
    Output(MimeBundle data) : value(std::move(data)) {}
    Output(InteractivePayload interactive) : value(std::move(interactive)) {}

    Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
    // The case's record, or nullptr for any other case.
    const Stream *asStream() const noexcept { return std::get_if<Stream>(&value); }
    Stream *asStream() noexcept { return std::get_if<Stream>(&value); }
    const ExecError *asError() const noexcept { return std::get_if<ExecError>(&value); }
    ExecError *asError() noexcept { return std::get_if<ExecError>(&value); }
    const MimeBundle *asData() const noexcept { return std::get_if<MimeBundle>(&value); }
    MimeBundle *asData() noexcept { return std::get_if<MimeBundle>(&value); }
    const InteractivePayload *asInteractive() const noexcept { return std::get_if<InteractivePayload>(&value); }
    InteractivePayload *asInteractive() noexcept { return std::get_if<InteractivePayload>(&value); }

    QJsonObject toJson() const;
    // Throws DecodeError: "Invalid number of keys found, expected one." unless
    // exactly one member names a case (other members are kept), or the
    // record's own error.
    static Output fromJson(const QJsonValue &json);
    // The decoder, over Qt's JSON or a parsed document alike.
    static Output fromJson(const FieldValue &json);

    // Lists are read strictly: one unreadable output fails the whole list.
    static QJsonArray toJson(const QList<Output> &outputs);
    static QList<Output> listFromJson(const QJsonValue &json);
    static QList<Output> listFromJson(const FieldValue &json);

    friend bool operator==(const Output &a, const Output &b)
    {
        return a.value == b.value && a.unknownMembers == b.unknownMembers && a.unknownCaseMembers == b.unknownCaseMembers
            && a.unknownOuterMembers == b.unknownOuterMembers;
    }
};

// The stored case names.
constexpr CaseTexts<Output::Kind, 4> rawValues(Output::Kind)
{
    return {{
        {Output::Kind::stream, u"stream"},
        {Output::Kind::error, u"error"},
        {Output::Kind::data, u"data"},
        {Output::Kind::interactive, u"interactive"},
    }};
}

} // namespace pellox
