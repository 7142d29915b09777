#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace pellox::test {

// A real folder under the temporary directory, removed with the fixture.
class TempWorkspace {
public:
    TempWorkspace();
    // Removes the folder on the file system's bytes, so names that are not UTF-8
    // and trees deeper than PATH_MAX go too.
    ~TempWorkspace();
    TempWorkspace(const TempWorkspace &) = delete;
    TempWorkspace &operator=(const TempWorkspace &) = delete;
    const QString &root() const { return m_root; }
    // Absolute path of `relative` inside the workspace.
    QString path(const QString &relative) const;
    // Writes a file (creating folders); returns its absolute path.
    QString write(const QString &relative, const QByteArray &contents) const;
    QByteArray read(const QString &relative) const;
    QString mkdir(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    QString m_root;
};

// A file or folder under tests/data (fixtures copied into the project with their source and licence).
QString testData(const QString &relative);

// A program the build put beside the test binaries (tests/<name>).
QString builtTestProgram(const QString &name);

// The permission bits of the file or folder at `path` (links followed); a
// failing stat is a test failure.
int modeOf(const QString &path);

} // namespace pellox::test
