#pragma once

#include <QString>
#include <QStringView>

// Copying from a text a row shows only the start of.
namespace pellox::ElidedCopy {

// What a selection from `from` to `to` (places in `shown`, the start of
// `whole` that a row shows) copies: the part selected, and when the selection
// reaches the end of what is shown, everything left out after it too, so
// that what is copied is what was written.
QString selected(QStringView shown, QStringView whole, qsizetype from, qsizetype to);

} // namespace pellox::ElidedCopy
