#pragma once

#include <QUuid>

namespace pellox {

// A new random (version 4) UUID for a transcript row, a step or an
// attachment. Drawn from the process's seeded generator rather than the
// system's entropy source, which costs a system call per id (2 µs here, ten
// times the rest of appending a row): these ids tell rows apart for views
// and lists, they guard nothing.
QUuid newItemId();

} // namespace pellox
