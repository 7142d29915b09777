#include "AppModel/Settings/InstructionsPaneController.h"

#include "AgentCore/ProjectInstructions.h"
#include "AppModel/Shell/RevealInFileManager.h"
#include "Support/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <optional>

namespace pellox {

InstructionsPaneController::InstructionsPaneController(QString path, QObject *parent)
    : QObject(parent), m_path(path.isEmpty() ? ProjectInstructions::globalInstructionsPath() : std::move(path))
{
    const auto text = readStrict(m_path);
    m_notUTF8 = !text;
    m_text = text.value_or(QString());
}

std::optional<QString> InstructionsPaneController::readStrict(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void InstructionsPaneController::setGlobalInstructions(const QString &text)
{
    m_text = text;
}

void InstructionsPaneController::showWrittenText(const QString &text)
{
    m_text = text;
    m_notUTF8 = false;
    Q_EMIT changed();
}

void InstructionsPaneController::save()
{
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
        m_status = m_text.trimmed().isEmpty() ? QStringLiteral("cleared") : QStringLiteral("saved");
    } catch (const Error &error) {
        m_status = QStringLiteral("couldn’t save: ") + error.description();
    }
    Q_EMIT changed();
}

void InstructionsPaneController::reload()
{
    const auto text = readStrict(m_path);
    m_notUTF8 = !text;
    m_text = text.value_or(QString());
    m_status.clear();
    Q_EMIT changed();
}

void InstructionsPaneController::revealGlobalInstructions(const QString &folderOpener)
{
    const QString opener =
        folderOpener.isEmpty() ? QString::fromLatin1(RevealInFileManager::defaultFolderOpener) : folderOpener;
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

QString InstructionsPaneController::notUTF8Text()
{
    return QStringLiteral("couldn't save: the global AGENTS.md is not valid UTF-8 — fix or remove it first");
}

} // namespace pellox
