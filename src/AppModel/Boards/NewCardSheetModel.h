#pragma once

#include "BoardKit/PersistedBoard.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace pellox {

class BoardsViewModel;

// One presentation of the new-card sheet: the typed title and the chosen
// board, column and target folder, kept valid against the boards model's
// list. A card only ever lands in a column of the board it is added to: the
// selection is put right when it comes on screen, when the board changes, and
// whenever the board list (or the chosen board's columns) changes meanwhile.
class NewCardSheetModel : public QObject
{
    Q_OBJECT
public:
    using Created = std::function<void(const QUuid &boardID, const QUuid &cardID)>;

    NewCardSheetModel(BoardsViewModel &boards, std::optional<QUuid> initialBoardID, Created onCreated,
                      QObject *parent = nullptr);

    const QString &title() const { return m_title; }
    const std::optional<QUuid> &boardID() const { return m_boardID; }
    const std::optional<QUuid> &columnID() const { return m_columnID; }
    const QString &targetDirectory() const { return m_targetDirectory; }

    void setTitle(const QString &title);
    // A change of board puts the column and the folder right at once.
    void setBoardID(const std::optional<QUuid> &id);
    void setColumnID(const std::optional<QUuid> &id);
    void setTargetDirectory(const QString &path);

    // The chosen board, else the first of the list; none only for an empty list.
    const PersistedBoard *selectedBoard() const;
    // The selected board's columns by order, equal orders as stored.
    QList<Column> sortedColumns() const;
    const QList<PersistedBoard> &boards() const;
    bool canCreate() const;

    // Moves the selection onto the selected board: its column and folder kept
    // while that board has them, else its first ones.
    void normalizeSelection();
    // Adds the card; on success calls `onCreated` and answers true (the sheet
    // then closes). On failure nothing changes and it answers false.
    bool create();

Q_SIGNALS:
    // The selection or the list it is chosen from changed.
    void changed();

private:
    BoardsViewModel &m_boards;
    Created m_onCreated;
    QString m_title;
    std::optional<QUuid> m_boardID;
    std::optional<QUuid> m_columnID;
    QString m_targetDirectory;
};

// Shown for a linked folder in the target picker: its last path component.
QString targetFolderLabel(const QString &path);

} // namespace pellox
