#pragma once

#include "AppModel/Boards/BoardsViewModel.h"

#include <QUuid>
#include <QWidget>

class QLabel;
class QPushButton;

namespace pellox {

class MarkdownEditorController;
class MarkdownText;
class MarkdownTextEditor;
class MarkdownToolbar;

// The card sheet's Description block: the card's description drawn as
// markdown (or "No description. Click to add…"), and in its place, while
// editing, a formatting toolbar over a markdown editor. A click on the text,
// on the placeholder or "Edit" starts editing with the stored text; "Save"
// (or Return in the editor) stores the draft as typed, "Cancel" drops it.
// refresh() updates the shown text in place and never touches a draft.
class CardDescriptionSection : public QWidget
{
    Q_OBJECT
public:
    CardDescriptionSection(BoardsViewModel &boards, QUuid cardID, QWidget *parent = nullptr);

    void refresh(const BoardsViewModel::CardPlace &place);

    bool editingDescription() const { return m_editing; }
    QString draftDescription() const;
    void startEditing();
    void saveDescription();
    void cancelEditing();
    // Focus goes to the editor once it is on screen.
    void focusDescriptionEditor();

    MarkdownTextEditor *editor() const { return m_editor; }
    MarkdownToolbar *toolbar() const { return m_toolbar; }
    MarkdownEditorController *controller() const { return m_controller; }
    MarkdownText *rendered() const { return m_rendered; }
    QLabel *placeholder() const { return m_placeholder; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void readMode();
    void restyleEditor();

    BoardsViewModel &m_boards;
    QUuid m_cardID;
    QString m_stored;
    bool m_editing = false;

    MarkdownEditorController *m_controller = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    QWidget *m_editorArea = nullptr;
    MarkdownToolbar *m_toolbar = nullptr;
    MarkdownTextEditor *m_editor = nullptr;
    MarkdownText *m_rendered = nullptr;
    QLabel *m_placeholder = nullptr;
};

} // namespace pellox
