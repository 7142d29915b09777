#include "AppModel/Shell/RevealInFileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QCoreApplication>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace pellox::RevealInFileManager {

namespace {

void openFolder(const QString &folder, const QString &opener)
{
    // An argument list, no shell: the path is passed as it stands.
    QProcess::startDetached(opener, {folder});
}

} // namespace

void reveal(const QString &path, const QString &folderOpener)
{
    const QFileInfo item(path);
    const QString absolute = item.absoluteFilePath();
    const QString folder = item.absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder, folderOpener);
        return;
    }
    QDBusMessage showItems =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    showItems << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    // Owned by the application, not by whoever asked: the watcher lives until
    // the answer, or until the application ends while the answer is awaited.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(showItems), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder, folderOpener](QDBusPendingCallWatcher *answered) {
        answered->deleteLater();
        if (answered->isError())
            openFolder(folder, folderOpener);
    });
}

} // namespace pellox::RevealInFileManager
