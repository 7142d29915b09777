/*
 * Maps a model file, reads its JSON header and builds a table of views that point straight into
 * the mapping, without copying tensor data. open() checks from the outside in: file size, header
 * length, JSON, then each entry's type, shape, byte range and alignment. The first failed check
 * throws and the half-built object goes with it, so a caller gets the whole table or none.
 */
#include "MLXKit/SafetensorsFile.h"

#include "MLXKit/RuntimeError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

qint64 elementSize(TensorType type)
{
    switch (type) {
    case TensorType::f32:
    case TensorType::u32:
        return 4;
    case TensorType::f16:
    case TensorType::bf16:
        return 2;
    }
    return 4;
}

} // namespace

qint64 TensorView::elementCount() const
{
    // Starting from 1 makes an empty shape a scalar of one element; a zero extent gives 0.
    qint64 count = 1;
    for (const qint64 extent : shape)
        count *= extent;
    return count;
}

std::shared_ptr<const SafetensorsFile> SafetensorsFile::open(const QString &path)
{
    const auto fail = [&path](const QString &reason) { return RuntimeError::invalidModel(path, reason); };

    std::shared_ptr<SafetensorsFile> result(new SafetensorsFile);
    result->m_file = std::make_unique<QFile>(path);
    QFile &file = *result->m_file;
    if (!file.open(QIODevice::ReadOnly))
        throw fail(file.errorString());
    const qint64 size = file.size();
    if (size < 8)
        throw fail(u"too short for a safetensors file"_s);
    const uchar *map = file.map(0, size);
    if (!map)
        throw fail(u"cannot map the file: %1"_s.arg(file.errorString()));

    quint64 headerLength = 0;
    // The most significant byte comes last, so the loop runs from index 7 down: bytes 10 01 (hex)
    // and six zeros give 0x110, or 272.
    for (int i = 7; i >= 0; --i)
        headerLength = (headerLength << 8) | map[i];
    // Compared unsigned, before the cast to qint64 below, so a huge length cannot turn negative
    // and pass.
    if (headerLength > quint64(size - 8))
        throw fail(u"the header runs past the end of the file"_s);
    QJsonParseError parseError;
    const QJsonDocument header = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(map + 8), qsizetype(headerLength)), &parseError);
    if (!header.isObject())
        throw fail(u"the header is not a JSON object (%1)"_s.arg(parseError.errorString()));

    const qint64 dataStart = 8 + qint64(headerLength);
    const qint64 dataSize = size - dataStart;
    const QJsonObject entries = header.object();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.key() == u"__metadata__")
            continue;
        const QJsonObject entry = it.value().toObject();
        const auto bad = [&](const QString &what) { return fail(u"tensor \"%1\": %2"_s.arg(it.key(), what)); };
        const auto type = RawValue::caseOf(RawValue::table<TensorType>(), entry.value(u"dtype"_s).toString());
        // One entry of another type, such as I64, rejects the whole file.
        if (!type)
            throw bad(u"unsupported element type \"%1\""_s.arg(entry.value(u"dtype"_s).toString()));
        TensorView view{.type = *type};
        for (const QJsonValue &extent : entry.value(u"shape"_s).toArray()) {
            if (!extent.isDouble() || extent.toDouble() < 0)
                throw bad(u"bad shape"_s);
            view.shape.append(qint64(extent.toDouble()));
        }
        const QJsonArray offsets = entry.value(u"data_offsets"_s).toArray();
        if (offsets.size() != 2 || !offsets[0].isDouble() || !offsets[1].isDouble())
            throw bad(u"bad data_offsets"_s);
        const qint64 begin = qint64(offsets[0].toDouble());
        const qint64 end = qint64(offsets[1].toDouble());
        // The offsets count from dataStart, not from the start of the file.
        if (begin < 0 || end < begin || end > dataSize)
            throw bad(u"its bytes lie outside the file"_s);
        view.byteCount = end - begin;
        // An F16 tensor of shape [2, 3] must span exactly 6 * 2 = 12 bytes.
        if (view.byteCount != view.elementCount() * elementSize(view.type))
            throw bad(u"its byte range does not match its shape"_s);
        // The header's length shifts every tensor: 13 bytes of header put the data at byte 21, so
        // an F32 tensor at offset 0 is refused below.
        view.data = reinterpret_cast<const std::byte *>(map + dataStart + begin);
        // The kernels read elements in place: they must sit on their own size.
        if (reinterpret_cast<quintptr>(view.data) % quintptr(elementSize(view.type)) != 0)
            throw bad(u"its data is not aligned to its element size"_s);
        result->m_tensors.insert(it.key(), view);
    }
    return result;
}

} // namespace pellox
