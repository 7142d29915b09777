#pragma once

#include "Support/FieldValue.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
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
    // Throws IoError when the file cannot be read, is not a regular file or
    // holds more than `cap` bytes, and DecodeError naming the file when it is
    // not JSON, in JsonFile's words. Never waits on a FIFO or a device.
    static constexpr qint64 kDefaultReadCap = 64 * 1024 * 1024;
    static FieldDocument readFile(const QString &path, qint64 cap = kDefaultReadCap);

    FieldDocument(FieldDocument &&) noexcept;
    FieldDocument &operator=(FieldDocument &&) noexcept;
    ~FieldDocument();

    // Valid while this document lives.
    FieldValue root() const;

    // Each thread keeps the parser and padded buffer of its last document for
    // the next one (a streamed reply parses many small texts), but never more
    // than this: buffers sized for a larger text (a long session) go with
    // their document.
    static constexpr size_t maxKeptBytes = 4 * 1024 * 1024;
    // What the calling thread keeps for its next document now, in bytes
    // reserved (not all of it need be resident).
    static size_t keptBytes();
    // Frees what the calling thread keeps, after a run of documents it will
    // not soon follow with more (a listing of every stored session).
    static void releaseKept();

private:
    struct State;
    explicit FieldDocument(std::unique_ptr<State> state);
    static FieldDocument parseNamed(QByteArrayView text, const QString &name);
    void parseHeld(const QString &name);

    std::unique_ptr<State> m_state;
};

} // namespace pellox
