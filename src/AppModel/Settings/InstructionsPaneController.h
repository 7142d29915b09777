#pragma once

#include <QObject>
#include <QString>

namespace pellox {

// The global instructions pane: the user's global AGENTS.md as one editable
// text, saved only on Save. A file that exists but is not UTF-8 is never
// shown as empty and never replaced or deleted unseen: the pane says so and
// refuses to save until Reload reads a readable file.
class InstructionsPaneController : public QObject
{
    Q_OBJECT
public:
    // `path` is the global file (ProjectInstructions::globalInstructionsPath()
    // by default; tests pass their own).
    explicit InstructionsPaneController(QString path = {}, QObject *parent = nullptr);

    QString path() const { return m_path; }
    QString globalInstructions() const { return m_text; }
    QString instructionsStatus() const { return m_status; }
    // The file exists and is not valid UTF-8: the editor is replaced by
    // notUTF8Text() and Save is disabled.
    bool isNotUTF8() const { return m_notUTF8; }
    bool canSave() const { return !m_notUTF8; }

    void setGlobalInstructions(const QString &text);
    // The file was just written elsewhere (the Preferences pane's apply):
    // the editor shows its new text; the status stays.
    void showWrittenText(const QString &text);
    void save();
    void reload();
    // Shows the file selected in the file manager, or its folder (created)
    // while the file does not exist.
    void revealGlobalInstructions(const QString &folderOpener = {});

    static QString caption();
    static QString notUTF8Text();

    // What the file holds, or none when it exists but is not UTF-8 ("" when
    // it does not exist or cannot be read).
    static std::optional<QString> readStrict(const QString &path);

Q_SIGNALS:
    void changed();

private:
    QString m_path;
    QString m_text;
    QString m_status;
    bool m_notUTF8 = false;
};

} // namespace pellox
