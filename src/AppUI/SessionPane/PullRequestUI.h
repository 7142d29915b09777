#pragma once

#include "Orchestrator/PRState.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPainter;
class QPushButton;
class QToolButton;

namespace pellox {

namespace Kit {
class ElidedLabel;
class Spinner;
}
class AgentViewModel;

// The branch with how far it is ahead or whether it has uncommitted work.
class PRBranchLabel : public QWidget
{
    Q_OBJECT
public:
    explicit PRBranchLabel(QWidget *parent = nullptr);
    void setState(const PRState &state);
    void restyle();

    // The whole of it; given less, the detail is cut first (then hidden),
    // then the branch, each with "…".
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QLabel *m_symbol = nullptr;
    Kit::ElidedLabel *m_branch = nullptr;
    Kit::ElidedLabel *m_detail = nullptr;
};

// "Create PR" and the open button by the session's pull-request state, and
// a warning while the GitHub client is missing. Nothing without a state.
class PRControlButton : public QWidget
{
    Q_OBJECT
public:
    PRControlButton(AgentViewModel &model, bool ghAvailable, QWidget *parent = nullptr);
    void read();
    // The GitHub client was checked again.
    void setGhAvailable(bool available);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeCreateSpinner();
    QPointer<AgentViewModel> m_model;
    bool m_ghAvailable = true;
    QPushButton *m_create = nullptr;
    // Turns where the create button's symbol stands while the request runs.
    Kit::Spinner *m_createSpinner = nullptr;
    QToolButton *m_open = nullptr;
    QLabel *m_warning = nullptr;
};

// `PRReadyBadge`: "PR" or "PR draft" with the pull-request symbol on a
// fading capsule. The sidebar's painted rows draw it through `paint`.
class PRReadyBadge : public QWidget
{
    Q_OBJECT
public:
    explicit PRReadyBadge(bool draft = false, QWidget *parent = nullptr);
    void setDraft(bool draft);
    bool draft() const { return m_draft; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Its ideal size, never compressed.
    static QSizeF size(bool draft);
    // Draws the badge with its top-left corner at `topLeft`; returns its rectangle.
    static QRectF paint(QPainter &painter, const QPointF &topLeft, bool draft, const QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_draft = false;
};

} // namespace pellox
