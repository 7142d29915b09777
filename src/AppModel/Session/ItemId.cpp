/*
 * Fills 128 bits from the shared generator, then overwrites the six bits that the UUID format
 * reserves, so 122 bits stay random.
 */
#include "AppModel/Session/ItemId.h"

#include <QRandomGenerator>
#include <array>
#include <cstring>

namespace pellox {

QUuid newItemId()
{
    std::array<quint32, 4> words;
    QRandomGenerator::global()->fillRange(words.data(), qsizetype(words.size()));
    std::array<char, 16> bytes;
    std::memcpy(bytes.data(), words.data(), bytes.size());
    bytes[6] = char((bytes[6] & 0x0F) | 0x40); // version 4: random
    bytes[8] = char((bytes[8] & 0x3F) | 0x80); // the RFC 4122 variant
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

} // namespace pellox
