#include "ComputerKit/AppLauncher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

namespace pellox::AppLauncher {

namespace {

// The keys of the [Desktop Entry] group, untranslated ones only.
QHash<QString, QString> readGroup(const QString &path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return keys;
    bool inGroup = false;
    for (const QByteArray &rawLine : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == u"[Desktop Entry]"_s;
            continue;
        }
        if (!inGroup || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!keys.contains(key))
            keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

QString programName(const DesktopEntry &entry)
{
    const auto command = commandLine(entry.exec);
    if (!command)
        return {};
    return QFileInfo(command->first()).fileName();
}

} // namespace

QStringList dataDirectories()
{
    QStringList folders;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    folders.append(home.isEmpty() ? QDir::homePath() + u"/.local/share"_s : home);
    const QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    folders.append((system.isEmpty() ? u"/usr/local/share:/usr/share"_s : system).split(u':', Qt::SkipEmptyParts));
    return folders;
}

QList<DesktopEntry> entries(const QStringList &dataDirs)
{
    QList<DesktopEntry> result;
    QSet<QString> seen;
    for (const QString &folder : dataDirs) {
        const QString applications = folder + u"/applications"_s;
        QDirIterator files(applications, {u"*.desktop"_s}, QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (files.hasNext())
            paths.append(files.next());
        paths.sort();
        for (const QString &path : paths) {
            // Entries in subfolders are named with "-" for each "/".
            QString id = path.mid(applications.size() + 1).chopped(8);
            id.replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            seen.insert(id);
            const QHash<QString, QString> keys = readGroup(path);
            if (keys.value(u"Type"_s) != u"Application"_s || keys.value(u"Hidden"_s) == u"true"_s)
                continue;
            DesktopEntry entry{.id = id,
                               .name = keys.value(u"Name"_s),
                               .exec = keys.value(u"Exec"_s),
                               .workingDirectory = keys.value(u"Path"_s),
                               .windowClass = keys.value(u"StartupWMClass"_s)};
            if (commandLine(entry.exec))
                result.append(entry);
        }
    }
    return result;
}

std::optional<DesktopEntry> find(const QString &name, const QList<DesktopEntry> &entries)
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    auto same = [&](const QString &text) { return !text.isEmpty() && text.compare(wanted, Qt::CaseInsensitive) == 0; };
    for (const DesktopEntry &entry : entries) {
        if (same(entry.name))
            return entry;
    }
    for (const DesktopEntry &entry : entries) {
        if (same(entry.id) || same(entry.id.section(u'.', -1)))
            return entry;
    }
    for (const DesktopEntry &entry : entries) {
        if (same(programName(entry)))
            return entry;
    }
    return std::nullopt;
}

std::optional<QStringList> commandLine(const QString &exec)
{
    // Quoting and escapes as a desktop entry writes them; field codes name the
    // files or URLs to open, and none are passed here.
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size()) {
                word += exec.at(++i);
            } else if (c == u'"') {
                quoted = false;
            } else {
                word += c;
            }
            continue;
        }
        if (c == u'"') {
            quoted = true;
            inWord = true;
        } else if (c == u' ' || c == u'\t') {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else if (c == u'%' && i + 1 < exec.size()) {
            const QChar code = exec.at(++i);
            if (code == u'%') {
                word += u'%';
                inWord = true;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        words.append(word);
    if (words.isEmpty() || words.first().isEmpty())
        return std::nullopt;
    return words;
}

std::optional<WindowList::Window> runningWindow(const QStringList &names)
{
    QSet<QString> wanted;
    for (const QString &name : names) {
        if (!name.trimmed().isEmpty())
            wanted.insert(name.trimmed().toLower());
    }
    if (wanted.isEmpty())
        return std::nullopt;
    const QList<WindowList::Window> windows = WindowList::windows();
    for (const bool onScreenOnly : {true, false}) {
        for (const WindowList::Window &window : windows) {
            if (onScreenOnly && !window.onScreen)
                continue;
            for (const QString &className : window.classNames) {
                if (wanted.contains(className.toLower()))
                    return window;
            }
        }
    }
    return std::nullopt;
}

} // namespace pellox::AppLauncher
