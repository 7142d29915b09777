#pragma once

#include "Support/FieldValue.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

namespace pellox {

// A JSON text parsed by simdjson, whose values records decode straight from
// (through FieldValue), without Qt's tree in between. It accepts the texts
// Qt's parser accepts, with the same nesting limit: whatever simdjson refuses
// (integers beyond 64 bits, escapes of unpaired surrogates, faults) is read
// by Qt's parser instead, which also words the faults. One addition: a
// number too small for a double reads as 0 (JSON allows it, as JSONValue
// does; Qt refuses it).
class FieldDocument {
public:
    // Throws DecodeError "JSON text is not valid JSON: <Qt's reason> at offset N".
    static FieldDocument parse(QByteArrayView text);
    // Throws IoError when the file cannot be read and DecodeError naming the
    // file when it is not JSON, in JsonFile's words.
    static FieldDocument readFile(const QString &path);

    FieldDocument(FieldDocument &&) noexcept;
    FieldDocument &operator=(FieldDocument &&) noexcept;
    ~FieldDocument();

    // Valid while this document lives.
    FieldValue root() const;

private:
    struct State;
    explicit FieldDocument(std::unique_ptr<State> state);
    static FieldDocument parseNamed(QByteArrayView text, const QString &name);
    void parseHeld(const QString &name);

    std::unique_ptr<State> m_state;
};

} // namespace pellox
