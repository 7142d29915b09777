#pragma once

#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/CardDetail/CardDetailPresenter.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace pellox {

class CapsuleBadge;
class CardActivityModel;
class TintedBox;
class CardDetailView;
class MarkdownText;
class SectionToggle;

// The plan: the card's stored steps, or its open session's to-dos marked
// "live", and an editor over a draft that Save stores on the card.
class CardPlanSection : public QWidget
{
    Q_OBJECT
public:
    CardPlanSection(CardDetailView &sheet, QWidget *parent);
    void refresh(const BoardsViewModel::CardPlace &place);

    bool editing() const { return m_editing; }
    bool collapsed() const;
    bool showsLive() const { return m_live.has_value(); }
    const QList<TodoItem> &shownPlan() const { return m_shown; }
    const CardDetail::PlanDraft &draft() const { return m_draft; }
    void startEditing();
    void savePlan();
    void cancelEditing();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildEditor();
    void readState();
    void addStep();

    CardDetailView &m_sheet;
    SectionToggle *m_toggle = nullptr;
    CapsuleBadge *m_liveBadge = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_checklistHost = nullptr;
    QWidget *m_checklist = nullptr;
    QLabel *m_placeholder = nullptr;
    QWidget *m_editor = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QLineEdit *m_newStep = nullptr;
    QToolButton *m_addStep = nullptr;
    QWidget *m_laidOutPage = nullptr;

    bool m_editing = false;
    CardDetail::PlanDraft m_draft;
    std::optional<QList<TodoItem>> m_live;
    QList<TodoItem> m_shown;
    std::optional<QList<TodoItem>> m_checklistShows;
};

// The comments, the question an agent waits on with its answer box, and the
// pull-request suggestion.
class CardCommentsSection : public QWidget
{
    Q_OBJECT
public:
    CardCommentsSection(CardDetailView &sheet, QWidget *parent);
    void refresh(const BoardsViewModel::CardPlace &place);
    void refreshPR();

    bool collapsed() const;
    int rowCount() const { return int(m_rows.size()); }
    // Every comment has its row: a long thread shows its first rows with the
    // sheet's first paint and takes the rest in short slices after it.
    bool complete() const { return m_complete; }
    QPlainTextEdit *answerField() const { return m_answer; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Row {
        QWidget *frame = nullptr;
        MarkdownText *body = nullptr;
        QWidget *scroller = nullptr;
        QString text;
    };
    Row makeRow(const Comment &comment);
    // Updates the rows in place and builds missing ones in order: at most
    // `newRows` of them, and none once `budgetNs` has passed (-1: no limit).
    void syncRows(const Card &card, qsizetype newRows, qint64 budgetNs);
    void startFilling();
    void queueSlice();
    void readState();
    // Builds the rows that reach into the sheet's first screen, once the
    // sheet is laid out for its first show; false when it is not yet.
    bool buildFirstScreen(const Card &card);

    // At most this many rows before the first paint; a thread no longer is
    // built whole, a longer one as far as its first screen reaches.
    static constexpr qsizetype kFirstRows = 12;
    // A slice's building time, short beside a frame so typing stays smooth.
    static constexpr qint64 kSliceNs = 2'000'000;
    static constexpr int kSliceGapMs = 12;
    bool m_complete = true;
    bool m_painted = false;
    bool m_sliceQueued = false;
    bool m_fallbackArmed = false;
    // The rows built before the first paint: -1 until the first show has
    // measured the first screen.
    qsizetype m_firstScreenRows = -1;
    CardDetailView &m_sheet;
    SectionToggle *m_toggle = nullptr;
    QWidget *m_body = nullptr;
    QLabel *m_empty = nullptr;
    QVBoxLayout *m_list = nullptr;
    QHash<QUuid, Row> m_rows;
    QWidget *m_question = nullptr;
    QLabel *m_questionText = nullptr;
    QPlainTextEdit *m_answer = nullptr;
    QPushButton *m_sendAnswer = nullptr;
    QueuedInstruction::Executor m_questionAgent = QueuedInstruction::Executor::codex;
    TintedBox *m_suggestion = nullptr;
    CapsuleBadge *m_suggestionBadge = nullptr;
    QLabel *m_suggestionText = nullptr;
    QPushButton *m_suggestionCreate = nullptr;
    QPushButton *m_suggestionOpen = nullptr;
};

// The card's history, newest first, scrolling in a fixed box from 7 events.
class CardActivitySection : public QWidget
{
    Q_OBJECT
public:
    CardActivitySection(QWidget *parent);
    void refresh(const BoardsViewModel::CardPlace &place);
    bool collapsed() const;
    QListView *list() const { return m_list; }
    CardActivityModel *model() const { return m_model; }

private:
    void readHeight();

    SectionToggle *m_toggle = nullptr;
    QLabel *m_count = nullptr;
    QWidget *m_listBox = nullptr;
    QListView *m_list = nullptr;
    CardActivityModel *m_model = nullptr;
};

// The text entry at the foot of the sheet: a comment, or an agent mention
// with an instruction, completed on Tab or Right Arrow.
class CardComposerBar : public QWidget
{
    Q_OBJECT
public:
    CardComposerBar(CardDetailView &sheet, bool codexAvailable, bool claudeAvailable, QWidget *parent);
    void setAgentsAvailable(bool codex, bool claude);
    QPlainTextEdit *field() const { return m_field; }
    QString text() const;
    const std::optional<QString> &mentionSuggestion() const { return m_suggestion; }
    QStringList mentionCandidates() const;
    void acceptMention(const QString &name);
    void submit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textChanged();
    void setText(const QString &text);
    void readSendButton();
    void fitHeight();

    CardDetailView &m_sheet;
    bool m_codex = false;
    bool m_claude = false;
    std::optional<QString> m_suggestion;
    QWidget *m_suggestionRow = nullptr;
    QPushButton *m_suggestionChip = nullptr;
    QPlainTextEdit *m_field = nullptr;
    QToolButton *m_send = nullptr;
};

} // namespace pellox
