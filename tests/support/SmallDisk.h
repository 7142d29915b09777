#pragma once

#include "support/TempWorkspace.h"

#include <QFile>
#include <QString>
#include <optional>
#include <string>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace pellox::test {

// A folder on a file system of its own, `bytes` large (a tmpfs mounted over a
// temporary folder), so that writes into it meet a real full disk (ENOSPC).
// Mounting needs root with CAP_SYS_ADMIN; `unavailable()` says why it could
// not be made otherwise. Unmounted when it goes.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes)
    {
        const QByteArray where = QFile::encodeName(m_folder.root());
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
        if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            m_unavailable = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (!m_unavailable)
            ::umount2(QFile::encodeName(m_folder.root()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    const std::optional<std::string> &unavailable() const { return m_unavailable; }
    const QString &root() const { return m_folder.root(); }
    QString path(const QString &relative) const { return m_folder.root() + u'/' + relative; }

    // Fills what is left with one file, "filler", so that the next write fails.
    void fill() const
    {
        QFile filler(path(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        // The last partial block: byte by byte until nothing more fits.
        while (filler.write("f", 1) == 1 && filler.flush()) {
        }
    }
    // Frees the space taken by fill().
    void free() const { QFile::remove(path(QStringLiteral("filler"))); }

private:
    TempWorkspace m_folder;
    std::optional<std::string> m_unavailable;
};

} // namespace pellox::test
