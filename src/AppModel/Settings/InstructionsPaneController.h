#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QFileSystemWatcher;

namespace pellox {

// The global instructions pane: the user's global AGENTS.md as one editable
// text, saved only on Save. A file that exists but is not UTF-8 is never
// shown as empty and never replaced or deleted unseen: the pane says so and
// refuses to save until Reload reads a readable file. The editor follows the
// file whenever it changes (an apply of the Preferences pane, another
// program) while it holds no unsaved edit; with one, the user is asked
// whether to keep the edit or take the file's text, so one Save never writes
// back an old text over what the file gained meanwhile.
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

    // The editor's text (each keystroke).
    void setGlobalInstructions(const QString &text);
    // The editor's text differs from what the file held when last read or saved.
    bool hasUnsavedEdit() const { return m_text != m_fileText; }
    // The file was just written elsewhere (the Preferences pane's apply):
    // without an unsaved edit the editor shows its new text; the status stays.
    void showWrittenText(const QString &text);
    // The file changed under an unsaved edit: the text it holds now, until
    // the user answers with keepEdit() or takeFileText().
    const std::optional<QString> &changedUnderEdit() const { return m_changedUnderEdit; }
    // The edit stays in the editor; the next Save writes it over the file.
    void keepEdit();
    // The editor shows the file's text; the edit is dropped.
    void takeFileText();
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

    static QString changedTitle();
    static QString changedText();
    static QString keepEditLabel();
    static QString takeFileLabel();

Q_SIGNALS:
    void changed();
    // The editor's text was replaced by the file's: the view shows globalInstructions().
    void textReplaced();

private:
    // What the file holds now, read again after a change on disk.
    void fileChanged();
    void follow(const QString &text);
    void watch();

    QString m_path;
    QString m_text;
    QString m_fileText;
    QString m_status;
    bool m_notUTF8 = false;
    std::optional<QString> m_changedUnderEdit;
    QFileSystemWatcher *m_watcher = nullptr;
};

} // namespace pellox
