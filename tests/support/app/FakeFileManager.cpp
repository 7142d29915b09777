/*
 * Exports itself on the session bus as the file manager and keeps the arguments of ShowItems calls
 * in order of arrival, repeats included, for a test to read back.
 */
#include "support/app/FakeFileManager.h"

namespace pellox::test {

FakeFileManager::FakeFileManager()
{
    m_bus = std::make_unique<FakeBusService>(QStringLiteral("org.freedesktop.FileManager1"),
                                             QStringLiteral("/org/freedesktop/FileManager1"), this);
}

FakeFileManager::~FakeFileManager() = default;

bool FakeFileManager::isRegistered() const
{
    return m_bus->isRegistered();
}

void FakeFileManager::ShowItems(const QStringList &uris, const QString &startupId)
{
    m_showItemsCalls.append({uris, startupId});
}

} // namespace pellox::test
