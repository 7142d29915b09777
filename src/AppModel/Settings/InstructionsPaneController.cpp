/*
 * Edits the global instructions file while following changes made to it from outside. m_text is
 * the text being edited, m_fileText the file text it is measured against, and m_changedUnderEdit a
 * differing file text that arrived during an unsaved edit. Watcher events and showWrittenText()
 * lead to follow(), which takes the new text over or sets it aside until keepEdit(),
 * takeFileText(), save() or reload() settles it. A file that is not valid UTF-8 sets m_notUTF8,
 * which makes save() refuse.
 */
#include "AppModel/Settings/InstructionsPaneController.h"

#include "AgentCore/ProjectInstructions.h"
#include "AppModel/Shell/RevealInFileManager.h"
#include "Support/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStringDecoder>
#include <optional>

namespace pellox {

InstructionsPaneController::InstructionsPaneController(QString path, QObject *parent)
    : QObject(parent), m_path(path.isEmpty() ? ProjectInstructions::globalInstructionsPath() : std::move(path))
{
    // No value means the bytes were not UTF-8: the text is then empty and the flag tells that
    // apart from a truly empty file.
    const auto text = readStrict(m_path);
    m_notUTF8 = !text;
    m_text = text.value_or(QString());
    m_fileText = m_text;
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &InstructionsPaneController::fileChanged);
    // Folder events also come for other files in it; fileChanged() drops them because the text
    // read still equals m_fileText.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &InstructionsPaneController::fileChanged);
    watch();
}

// Can be called repeatedly: it adds only paths that exist and are not yet watched. A file that
// appears later is picked up by the next call, which the folder's event brings about.
void InstructionsPaneController::watch()
{
    // The folder tells of the file's creation and of atomic replacements,
    // which end a watch on the file itself.
    const QString folder = QFileInfo(m_path).absolutePath();
    if (QFileInfo(folder).isDir() && !m_watcher->directories().contains(folder))
        m_watcher->addPath(folder);
    if (QFileInfo::exists(m_path) && !m_watcher->files().contains(m_path))
        m_watcher->addPath(m_path);
}

void InstructionsPaneController::fileChanged()
{
    // Done before reading, so a write that lands after the read raises an event of its own.
    watch();
    const std::optional<QString> text = readStrict(m_path);
    if (!text) {
        // Not UTF-8 now: shown so while nothing is edited; Save refuses either way.
        if (!hasUnsavedEdit() && !m_notUTF8) {
            m_notUTF8 = true;
            Q_EMIT changed();
        }
        return;
    }
    // The flag is part of the test because a file can go from "a" to invalid bytes and back to
    // "a"; the text is then unchanged, but the flag still has to be cleared.
    if (*text == m_fileText && !m_notUTF8)
        return;
    follow(*text);
}

// Example: the file held "a" and the edit is "ab". If the file becomes "ab", the edit counts as
// saved; if it becomes "c", the "c" is set aside and m_text is left alone.
void InstructionsPaneController::follow(const QString &text)
{
    if (hasUnsavedEdit()) {
        if (text == m_text) {
            // The file now holds the edit itself.
            m_fileText = text;
            m_changedUnderEdit.reset();
        } else {
            m_changedUnderEdit = text;
        }
        Q_EMIT changed();
        return;
    }
    m_text = text;
    m_fileText = text;
    m_notUTF8 = false;
    m_changedUnderEdit.reset();
    // Tells that m_text was replaced from here and not by typing; it is sent after the members are
    // set, so slots read the new state.
    Q_EMIT textReplaced();
    Q_EMIT changed();
}

void InstructionsPaneController::keepEdit()
{
    if (!m_changedUnderEdit)
        return;
    // The set-aside text becomes the new base, so another event with the same content is ignored
    // by fileChanged() and doesn't raise the question again.
    m_fileText = *m_changedUnderEdit;
    m_changedUnderEdit.reset();
    Q_EMIT changed();
}

void InstructionsPaneController::takeFileText()
{
    if (!m_changedUnderEdit)
        return;
    m_text = *m_changedUnderEdit;
    m_fileText = m_text;
    m_changedUnderEdit.reset();
    Q_EMIT textReplaced();
    Q_EMIT changed();
}

// Returns no value only for invalid UTF-8. A file that can't be opened, such as one that doesn't
// exist yet, gives an empty string.
std::optional<QString> InstructionsPaneController::readStrict(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    // Stateless, because the whole file is decoded in one go: a character cut off at the end is an
    // error, not the start of a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing it as a QString is what runs the decoding; hasError() has nothing to report before
    // that.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Leaves m_fileText alone and emits nothing, so the text stays an unsaved edit until save().
void InstructionsPaneController::setGlobalInstructions(const QString &text)
{
    m_text = text;
}

void InstructionsPaneController::showWrittenText(const QString &text)
{
    watch();
    // Unlike in fileChanged(), an unsaved edit goes on to follow() even when the text equals
    // m_fileText.
    if (!hasUnsavedEdit() && text == m_fileText && !m_notUTF8)
        return;
    follow(text);
}

void InstructionsPaneController::save()
{
    // m_text may be empty merely because the file could not be decoded, and writing it would wipe
    // the contents.
    if (m_notUTF8) {
        m_status = notUTF8Text();
        Q_EMIT changed();
        return;
    }
    // The file may have become unreadable since it was read: never replace it unseen.
    if (!readStrict(m_path)) {
        m_notUTF8 = true;
        m_status = notUTF8Text();
        Q_EMIT changed();
        return;
    }
    try {
        ProjectInstructions::writeGlobal(m_text, m_path);
        // Reached only if writeGlobal() did not throw; after an Error the edit stays unsaved and a
        // set-aside text is kept. Updating m_fileText also lets the watcher event caused by this
        // write pass as no change.
        m_fileText = m_text;
        m_changedUnderEdit.reset();
        watch();
        // Text of nothing but whitespace is reported as cleared, though it is handed to
        // writeGlobal() like any other.
        m_status = m_text.trimmed().isEmpty() ? QStringLiteral("cleared") : QStringLiteral("saved");
    } catch (const Error &error) {
        m_status = QStringLiteral("couldn’t save: ") + error.description();
    }
    Q_EMIT changed();
}

// Drops unsaved edits, any set-aside text and the status line without asking, and decides anew
// whether the file is UTF-8.
void InstructionsPaneController::reload()
{
    const auto text = readStrict(m_path);
    m_notUTF8 = !text;
    m_text = text.value_or(QString());
    m_fileText = m_text;
    m_changedUnderEdit.reset();
    m_status.clear();
    watch();
    Q_EMIT textReplaced();
    Q_EMIT changed();
}

void InstructionsPaneController::revealGlobalInstructions(const QString &folderOpener)
{
    const QString opener =
        folderOpener.isEmpty() ? QString::fromLatin1(RevealInFileManager::defaultFolderOpener) : folderOpener;
    // Without the file, its folder is shown instead, and created first if needed.
    if (QFileInfo::exists(m_path)) {
        RevealInFileManager::reveal(m_path, opener);
        return;
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    QDir().mkpath(folder); // a failure is ignored: the file manager is asked all the same
    RevealInFileManager::reveal(folder, opener);
}

QString InstructionsPaneController::caption()
{
    return QStringLiteral("Applied to every session as the most-general layer — a per-directory CLAUDE.md / "
                          "AGENTS.md in a workspace overrides it. Takes effect on the next turn. Stored at:");
}

QString InstructionsPaneController::changedTitle()
{
    return QStringLiteral("AGENTS.md changed");
}

QString InstructionsPaneController::changedText()
{
    return QStringLiteral("The global AGENTS.md changed while you were editing it. Keep your unsaved edits (Save "
                          "then replaces the file), or show the file's new text and drop them?");
}

QString InstructionsPaneController::keepEditLabel()
{
    return QStringLiteral("Keep My Edits");
}

QString InstructionsPaneController::takeFileLabel()
{
    return QStringLiteral("Show the File");
}

QString InstructionsPaneController::notUTF8Text()
{
    return QStringLiteral("couldn't save: the global AGENTS.md is not valid UTF-8 — fix or remove it first");
}

} // namespace pellox
