#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace pellox::test {

TempWorkspace::TempWorkspace()
    : m_dir(QDir::tempPath() + QStringLiteral("/pellox-test-XXXXXX"))
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary workspace");
    // Canonical, so that tests comparing resolved paths are not fooled by a linked /tmp.
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
}

QString TempWorkspace::path(const QString &relative) const
{
    return relative.isEmpty() ? m_root : m_root + QLatin1Char('/') + relative;
}

QString TempWorkspace::write(const QString &relative, const QByteArray &contents) const
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        throw std::runtime_error("cannot write test file " + full.toStdString());
    return full;
}

QByteArray TempWorkspace::read(const QString &relative) const
{
    QFile file(path(relative));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test file " + relative.toStdString());
    return file.readAll();
}

QString TempWorkspace::mkdir(const QString &relative) const
{
    const QString full = path(relative);
    QDir().mkpath(full);
    return full;
}

QString testData(const QString &relative)
{
    return QStringLiteral(PELLOX_TEST_DATA_DIR "/") + relative;
}

} // namespace pellox::test
