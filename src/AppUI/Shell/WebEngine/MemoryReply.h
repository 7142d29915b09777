#pragma once

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <optional>

namespace pellox {

// Answers a scheme request with bytes from memory, or fails it as not found.
// The job reads the body after the handler returns and deletes it with itself.
// Qt's job sets no headers of ours, so no cache lifetime goes with it.
inline void replyFromMemory(QWebEngineUrlRequestJob *job, const QByteArray &contentType,
                            const std::optional<QByteArray> &bytes)
{
    if (!bytes) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *body = new QBuffer(job);
    body->setData(*bytes);
    body->open(QIODevice::ReadOnly);
    job->reply(contentType, body);
}

} // namespace pellox
