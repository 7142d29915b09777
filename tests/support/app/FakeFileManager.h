#pragma once

#include "support/app/FakeBusService.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <memory>

namespace pellox::test {

// The desktop's file manager as org.freedesktop.FileManager1 at
// /org/freedesktop/FileManager1: records each ShowItems call and shows nothing.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    struct ShowItemsCall {
        QStringList uris;
        QString startupId;
    };

    FakeFileManager();
    ~FakeFileManager() override;

    // False when there is no session bus or another file manager holds the name.
    bool isRegistered() const;
    const QList<ShowItemsCall> &showItemsCalls() const { return m_showItemsCalls; }

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId);

private:
    QList<ShowItemsCall> m_showItemsCalls;
    std::unique_ptr<FakeBusService> m_bus;
};

} // namespace pellox::test
