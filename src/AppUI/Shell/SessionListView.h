#pragma once

#include <QTreeView>
#include <QUuid>
#include <optional>

class QVariantAnimation;

namespace pellox {

class RootViewModel;

// The sessions tab's list: the session list model's tree, folder sections as
// parents, every row painted by one delegate (no widget per row). Hover
// buttons and the folders' "plus" are painted and hit-tested here; clicks,
// hover and the context menu go to the root view model.
class SessionListView : public QTreeView
{
    Q_OBJECT
public:
    explicit SessionListView(RootViewModel &root, QWidget *parent = nullptr);

    // Where the parts of a row lie, for the painting and the hit tests.
    static QRect plusRect(const QRect &row);
    static QRect hoverButtonRect(const QRect &row, int index, int count);

Q_SIGNALS:
    // A live session shown as the keyboard's row reached it: the focus stays in the list.
    void liveSessionReached();
    // A live session opened by Return, Space or a click: its pane takes the caret.
    void liveSessionOpened();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    // The sections' disclosure follows the model's expanded role.
    void syncExpansion();
    // The row's menu at `globalPosition`; nothing for a row without one.
    void openMenu(const QModelIndex &index, const QPoint &globalPosition);
    // What a click on the row's body does: a section opens or closes, a live
    // row is selected, a stored one opened.
    void activate(const QModelIndex &index);
    void hoverAt(const QPoint &position);

    RootViewModel &m_root;
    std::optional<QUuid> m_hovered;
    // The section a press of its "plus" opens, while that press is handled.
    QString m_easeOpen;
    // Eases a section's rows open ("folderReveal"), the section `m_revealing`.
    QVariantAnimation *m_reveal = nullptr;
    QString m_revealing;
};

// The artifacts tab's list: always-open folder sections of artifact rows,
// painted by a delegate, and the empty text while nothing is listed.
class ArtifactListView : public QTreeView
{
    Q_OBJECT
public:
    explicit ArtifactListView(RootViewModel &root, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    RootViewModel &m_root;
};

} // namespace pellox
