#include "AppModel/Settings/ModelDownloader.h"

#include "Support/Error.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <exception>

namespace pellox {

ModelDownloader::ModelDownloader(QObject *parent) : QObject(parent), m_status(MLXModel::status()) {}

ModelDownloader &ModelDownloader::shared()
{
    // Parented to the application, so it ends with it and never outlives Qt.
    static QPointer<ModelDownloader> instance;
    if (!instance)
        instance = new ModelDownloader(QCoreApplication::instance());
    return *instance;
}

void ModelDownloader::setStatus(MLXModel::Status status)
{
    // While a download runs the status stays as it was: the download reads it
    // again when it ends.
    if (m_downloading || status == m_status)
        return;
    m_status = status;
    Q_EMIT changed();
}

// A named coroutine taking its inputs by value (QCoro 0.8 loses a lambda's
// captures at its first suspension).
struct ModelDownloadRun {
    static QCoro::Task<> run(QPointer<ModelDownloader> downloader)
    {
        // Each fraction lands on the GUI thread as a task of its own, not awaited;
        // one arriving after the end only moves a bar nobody sees.
        std::function<void(double)> progress = [downloader](double fraction) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [downloader, fraction] {
                    if (downloader && downloader->m_progress != fraction) {
                        downloader->m_progress = fraction;
                        Q_EMIT downloader->changed();
                    }
                },
                Qt::QueuedConnection);
        };
        QString failure;
        bool failed = false;
        try {
            co_await MLXModel::download(progress);
        } catch (const Error &error) {
            failed = true;
            failure = error.description();
        } catch (const std::exception &error) {
            failed = true;
            failure = QString::fromLocal8Bit(error.what());
        }
        if (!downloader)
            co_return;
        if (failed) {
            downloader->m_message = QStringLiteral("Download failed: ") + failure;
        } else {
            downloader->m_status = MLXModel::status();
            downloader->m_message = ModelDownloader::messageAfterDownload(downloader->m_status);
        }
        downloader->m_downloading = false;
        Q_EMIT downloader->changed();
    }
};

QCoro::Task<> ModelDownloader::download()
{
    if (m_downloading)
        return []() -> QCoro::Task<> { co_return; }();
    m_downloading = true;
    m_progress = 0;
    m_message.clear();
    Q_EMIT changed();
    return ModelDownloadRun::run(QPointer(this));
}

void ModelDownloader::startDownload()
{
    download(); // catches everything itself; the downloader is checked through QPointer
}

ModelDownloader::Block ModelDownloader::block() const
{
    switch (m_status) {
    case MLXModel::Status::ready:
        return Block::ready;
    case MLXModel::Status::needsRuntime:
        return Block::needsRuntime;
    case MLXModel::Status::notDownloaded:
        break;
    }
    return m_downloading ? Block::downloading : Block::downloadButton;
}

QString ModelDownloader::outcomeLine() const
{
    return m_downloading ? QString() : m_message;
}

QString ModelDownloader::progressLabel(double progress)
{
    const int percent = static_cast<int>(std::floor(std::clamp(progress, 0.0, 1.0) * 100));
    return QStringLiteral("Downloading… ") + QString::number(percent) + QStringLiteral("%");
}

QString ModelDownloader::messageAfterDownload(MLXModel::Status status)
{
    switch (status) {
    case MLXModel::Status::ready:
        return QStringLiteral("Ready.");
    case MLXModel::Status::needsRuntime:
        return QStringLiteral("Downloaded — the on-device runtime is still needed (below).");
    case MLXModel::Status::notDownloaded:
        break;
    }
    return QStringLiteral("Download didn't complete — try again.");
}

QString ModelDownloader::readyTitle()
{
    return QStringLiteral("On-device model ready");
}

QString ModelDownloader::readyCaption()
{
    return QStringLiteral("Qwen3-4B-Instruct (4-bit) — runs locally and privately.");
}

QString ModelDownloader::needsRuntimeTitle()
{
    return QStringLiteral("Weights downloaded");
}

QString ModelDownloader::needsRuntimeCaptionStart()
{
    return QStringLiteral("The on-device runtime isn't set up, so the model can't load yet. The packaged app "
                          "includes it; for a dev build run ");
}

QString ModelDownloader::runtimeCommand()
{
    // The runtime is compiled into the application: a development build gets it by building.
    return QStringLiteral("cmake --build --preset dev");
}

QString ModelDownloader::needsRuntimeCaptionEnd()
{
    return QStringLiteral(" once.");
}

QString ModelDownloader::downloadingCaption()
{
    return QStringLiteral("Keep Settings open until this finishes.");
}

QString ModelDownloader::downloadButtonLabel()
{
    return QStringLiteral("Download model (~2.3 GB)");
}

QString ModelDownloader::downloadCaption()
{
    return QStringLiteral("Qwen3-4B-Instruct (4-bit) — powers the on-device tier (Auto routing, witty status, "
                          "preference phrasing). Saved under ~/.local/share/pellox; no account needed.");
}

} // namespace pellox
