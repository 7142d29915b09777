/*
 * Runs a blocking write on a worker thread and turns a thrown Error into its description, so
 * callers test a value instead of catching.
 */
#include "AppModel/Notebook/FileExport.h"

#include "Support/Error.h"
#include "Support/JsonFile.h"

#include <QCoroFuture>
#include <QtConcurrent>

namespace pellox::FileExport {

QCoro::Task<std::optional<QString>> write(QString path, QByteArray bytes)
{
    // Path and bytes are captured by copy, so the worker uses its own.
    co_return co_await QtConcurrent::run([path, bytes]() -> std::optional<QString> {
        try {
            JsonFile::writeBytes(path, bytes);
            return std::nullopt;
        } catch (const Error &error) {
            return error.description();
        }
    });
}

} // namespace pellox::FileExport
