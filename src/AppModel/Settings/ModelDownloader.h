#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "ModelKit/MLXModel.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace pellox {

// The download of the on-device model from the settings window. One per
// process (shared()), so a second window shows the running download and a
// second press never starts another writer on the same partial files. The
// download outlives the windows that show it.
class ModelDownloader : public QObject
{
    Q_OBJECT
public:
    explicit ModelDownloader(QObject *parent = nullptr);
    static ModelDownloader &shared();

    MLXModel::Status status() const { return m_status; }
    // The settings window sets a fresh MLXModel::status() each time it is
    // shown; ignored while a download runs.
    void setStatus(MLXModel::Status status);
    bool isDownloading() const { return m_downloading; }
    double progress() const { return m_progress; }
    QString message() const { return m_message; }

    // Returns at once while a download runs; failures become `message`.
    QCoro::Task<> download();
    // The button: starts download() and returns at once.
    void startDownload();

    // What the section shows, by status and state.
    enum class Block { ready, needsRuntime, downloading, downloadButton };
    Block block() const;
    // The outcome line, when one shows (never while downloading).
    QString outcomeLine() const;

    // "Downloading… 50%": the fraction's whole percent, never rounded up.
    static QString progressLabel(double progress);
    static QString messageAfterDownload(MLXModel::Status status);
    static QString readyTitle();
    static QString readyCaption();
    static QString needsRuntimeTitle();
    // The runtime caption: the text before the set-up command, the command
    // (shown in code style) and the text after it.
    static QString needsRuntimeCaptionStart();
    static QString runtimeCommand();
    static QString needsRuntimeCaptionEnd();
    static QString downloadingCaption();
    static QString downloadButtonLabel();
    static QString downloadCaption();

Q_SIGNALS:
    void changed();

private:
    friend struct ModelDownloadRun;

    MLXModel::Status m_status;
    bool m_downloading = false;
    double m_progress = 0;
    QString m_message;
};

} // namespace pellox
