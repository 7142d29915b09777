/*
 * Gives each thread its own lazily made QNetworkAccessManager, as one may be used only from the
 * thread it lives in.
 */
#include "Support/NetworkManager.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

namespace pellox {

QNetworkAccessManager &threadNetworkManager()
{
    thread_local QNetworkAccessManager *manager = nullptr;
    if (!manager) {
        manager = new QNetworkAccessManager;
        // Another thread's manager goes with its thread.
        QThread *thread = QThread::currentThread();
        // On the main thread, or before an application object exists, nothing is connected and the
        // manager is never deleted.
        if (QCoreApplication::instance() && thread != QCoreApplication::instance()->thread())
            QObject::connect(thread, &QThread::finished, manager, &QObject::deleteLater);
    }
    return *manager;
}

} // namespace pellox
