/*
 * Scales a byte count by thousands until its rounded value fits the unit, then drops trailing
 * zeros.
 */
#include "AppModel/Session/ByteCount.h"

#include <QLocale>
#include <array>
#include <cmath>

namespace pellox {

QString byteCountLabel(qint64 bytes)
{
    if (bytes > -1000 && bytes < 1000)
        return bytes == 1 || bytes == -1 ? QStringLiteral("%1 byte").arg(bytes) : QStringLiteral("%1 bytes").arg(bytes);

    struct Unit {
        const char16_t *name;
        int decimals;
    };
    static constexpr std::array<Unit, 6> units{{{u"KB", 0}, {u"MB", 1}, {u"GB", 2}, {u"TB", 2}, {u"PB", 2}, {u"EB", 2}}};
    // Converted to double before abs, because the smallest qint64 has no positive counterpart.
    const double magnitude = std::abs(double(bytes));
    double scaled = magnitude / 1000.0;
    std::size_t unit = 0;
    for (;;) {
        const double factor = std::pow(10.0, units[unit].decimals);
        // The test uses the rounded value: 999,950 gives 1000 KB, so it moves on and becomes "1
        // MB".
        const double rounded = std::round(scaled * factor) / factor;
        if (rounded < 1000.0 || unit + 1 == units.size()) {
            QString number = QString::number(rounded, 'f', units[unit].decimals);
            // Without this check, "200" would lose its zeros and read "2".
            if (number.contains(u'.')) {
                while (number.endsWith(u'0'))
                    number.chop(1);
                if (number.endsWith(u'.'))
                    number.chop(1);
            }
            return (bytes < 0 ? QStringLiteral("-") : QString()) + number + u' ' + QString::fromUtf16(units[unit].name);
        }
        scaled /= 1000.0;
        ++unit;
    }
}

} // namespace pellox
