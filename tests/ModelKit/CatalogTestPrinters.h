#pragma once

#include "ModelKit/ModelInfo.h"

#include <QString>
#include <ostream>

#include "support/Printers.h"

// Readable failure messages for the catalog tests. Internal linkage, so other
// test files of this binary may print these types their own way.

namespace pellox {

[[maybe_unused]] static void PrintTo(const ModelInfo &model, std::ostream *os)
{
    *os << "ModelInfo(" << model.id.toStdString() << ")";
}

} // namespace pellox
