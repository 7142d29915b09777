#pragma once

#include <QString>

namespace pellox {

// A file size as the application shows it everywhere, in decimal units as
// file managers write them: "0 bytes", "1 byte", "999 bytes", "12 KB",
// "1.5 MB", "2.35 GB". Kilobytes are whole, megabytes keep one decimal and
// larger units two; trailing zeros are dropped, and a size that rounds up to
// 1000 of a unit is written in the next one.
QString byteCountLabel(qint64 bytes);

} // namespace pellox
