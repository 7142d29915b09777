#pragma once

#include <QByteArray>
#include <QString>
#include <QCoroTask>

#include <optional>

// Files the user asked to have written (exports, chart images).
namespace pellox::FileExport {

// Writes `bytes` whole and atomically at `path`, off the GUI thread: a failed
// write leaves a file already there as it was. Gives the failure's readable
// description, or none when the file was written.
QCoro::Task<std::optional<QString>> write(QString path, QByteArray bytes);

} // namespace pellox::FileExport
