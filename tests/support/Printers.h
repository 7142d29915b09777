#pragma once

#include <QString>
#include <ostream>

// Readable failure messages for the types every test binary compares: texts
// print as quoted UTF-8. Included by each test file that compares texts, so
// the whole binary prints them one way.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
