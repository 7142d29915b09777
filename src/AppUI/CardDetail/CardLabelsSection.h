#pragma once

#include "AppModel/Boards/BoardsViewModel.h"

#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QWidget>

class QDialog;
class QLabel;
class QLineEdit;
class QMessageBox;
class QToolButton;

namespace pellox {

namespace Kit {
class FlowLayout;
}

// The card sheet's Tags section: the card's tags as chips with a remove
// button each, an add-tag field with the project's "Previously used" tags as
// suggestions, and the rename-everywhere and delete-everywhere dialogs that a
// suggestion's context menu opens. It keeps no copy of the tags: refresh()
// redraws the chips from the card as the view model holds it, in place, so
// the field's text and focus survive an edit made elsewhere.
class CardLabelsSection : public QWidget
{
    Q_OBJECT
public:
    CardLabelsSection(BoardsViewModel &boards, QUuid cardID, QWidget *parent = nullptr);

    void refresh(const BoardsViewModel::CardPlace &place);

    // The add-tag field is shown (and the suggestions with it).
    bool showsLabelField() const { return m_showLabelField; }
    void startAdding();
    void commitLabel();
    void cancelAdding();
    QLineEdit *labelField() const { return m_field; }
    QToolButton *addButton() const { return m_add; }
    // The tags and the suggestions as shown, in order.
    QStringList shownTags() const;
    QStringList shownSuggestions() const;
    QWidget *suggestionChip(const QString &tag) const;
    QToolButton *removeButtonFor(const QString &tag) const;

    // The dialogs, window-modal over the sheet, answered through their buttons.
    QDialog *openRenameEverywhere(const QString &tag);
    QMessageBox *openDeleteEverywhere(const QString &tag);
    void commitRenameEverywhere();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildChips(const QStringList &tags);
    void readSuggestions();
    void suggestionMenu(const QString &tag, const QPoint &globalPos);

    BoardsViewModel &m_boards;
    QUuid m_cardID;
    QStringList m_tags;
    bool m_showLabelField = false;
    std::optional<QString> m_renameSource;

    QWidget *m_chipArea = nullptr;
    Kit::FlowLayout *m_chipFlow = nullptr;
    QList<QWidget *> m_chips;
    QToolButton *m_add = nullptr;
    QLineEdit *m_field = nullptr;
    QWidget *m_suggestions = nullptr;
    Kit::FlowLayout *m_suggestionFlow = nullptr;
    QList<QWidget *> m_suggestionChips;
    QPointer<QDialog> m_renameDialog;
    QPointer<QLineEdit> m_renameField;
    QPointer<QMessageBox> m_deleteDialog;
};

} // namespace pellox
