#pragma once

#include "Support/RawValue.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pellox {

// The element types of the tensors the engine reads.
enum class TensorType {
    f32,
    f16,
    bf16,
    u32,
};

// The type names of safetensors headers.
constexpr CaseTexts<TensorType, 4> rawValues(TensorType)
{
    return {{
        {TensorType::f32, u"F32"},
        {TensorType::f16, u"F16"},
        {TensorType::bf16, u"BF16"},
        {TensorType::u32, u"U32"},
    }};
}

// One tensor of a safetensors file: its bytes stay in the file's mapping.
struct TensorView {
    TensorType type = TensorType::f32;
    QList<qint64> shape{};
    const std::byte *data = nullptr;
    qint64 byteCount = 0;

    qint64 elementCount() const;
};

// A safetensors file mapped into memory: an 8-byte little-endian header
// length, a JSON header naming each tensor's type, shape and byte range, then
// the data. The mapping lives as long as the object; the views point into it.
class SafetensorsFile {
public:
    // Throws RuntimeError (invalidModel) for a file that cannot be read, a
    // malformed header, an unknown element type or a range outside the file.
    static std::shared_ptr<const SafetensorsFile> open(const QString &path);

    const QHash<QString, TensorView> &tensors() const { return m_tensors; }

private:
    SafetensorsFile() = default;

    std::unique_ptr<QFile> m_file;
    QHash<QString, TensorView> m_tensors;
};

} // namespace pellox
