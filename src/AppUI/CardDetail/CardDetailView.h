#pragma once

#include "AppModel/Boards/BoardsViewModel.h"
#include "BoardKit/QueuedInstruction.h"
#include "Orchestrator/PRState.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;
class QHBoxLayout;

namespace pellox {

class CardActivitySection;
class CardCommentsSection;
class CardComposerBar;
class CardPlanSection;
class MetaChip;
class SectionCard;
class WorkspaceViewModel;

// The sheet of one card: its header with the auto-move banner, the tags,
// description, plan, comments and activity sections, and the composer. It
// keeps no copy of the card: each refresh looks it up by id and updates the
// sections in place, so drafts, focus, caret and scroll survive an agent's or
// an automation's edit. A card that goes away shows "Card not found".
class CardDetailView : public QDialog
{
    Q_OBJECT
public:
    using OpenSession = std::function<void(const QUuid &sessionID)>;

    CardDetailView(BoardsViewModel &boards, QUuid cardID, OpenSession onOpenSession, QWidget *parent = nullptr);
    ~CardDetailView() override;

    const QUuid &cardID() const { return m_cardID; }
    BoardsViewModel &boards() const { return m_boards; }
    WorkspaceViewModel *workspace() const;

    // Reads the card again and updates every section in place.
    void refresh();
    bool showsNotFound() const;

    // ---- header ----
    QWidget *header() const { return m_header; }
    // The opacity the header is drawn at now: lower while the card is completed.
    qreal headerOpacity() const;
    static constexpr qreal completedOpacity = 0.65;
    QWidget *autoMoveBanner() const { return m_banner; }
    void startTitleEdit();
    bool editingTitle() const;
    // Opens the card's session, hands its id on and closes the sheet.
    void openSession();

    // ---- complexity and pull request ----
    QToolButton *complexityPicker() const { return m_complexity; }
    QWidget *prButton() const { return m_prControls; }
    std::optional<PRState> cardPRState() const;
    bool isCreatingPR() const { return m_isCreatingPR; }
    // Commits, pushes and opens the pull request of the card's session.
    QCoro::Task<> createPR();
    QCoro::Task<> createPRFromClosed(Card card);
    // Opens an http or https address in the browser; any other is refused.
    static bool openPullRequest(const QUrl &url);

    // ---- sections ----
    CardComposerBar *composerBar() const { return m_composer; }
    CardCommentsSection *commentsSection() const { return m_comments; }
    CardActivitySection *activitySection() const { return m_activity; }
    CardPlanSection *planSection() const { return m_plan; }
    // The scrolling column the sections stand in.
    QScrollArea *sectionsArea() const { return m_scroll; }
    // The panels whose contents are built on their own (tags; description
    // with its attachments), and `host` to put such a content in one.
    SectionCard *labelsCard() const { return m_labelsCard; }
    SectionCard *descriptionCard() const { return m_descriptionCard; }
    template <typename Content>
    void host(SectionCard *card, Content *content)
    {
        addToCard(card, content);
        m_hosted.append([content](const BoardsViewModel::CardPlace &place) { content->refresh(place); });
    }

    // Answers the agent's pending question.
    void sendAnswer(QueuedInstruction::Executor executor, const QString &answer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Tab walks the sheet's controls as it reads, whatever order its sections were made in.
    bool focusNextPrevChild(bool next) override;

Q_SIGNALS:
    // The creating flag changed: the header and the comments show it.
    void creatingPRChanged(bool creating);

private:
    void build();
    QWidget *buildHeader();
    QWidget *buildBanner();
    void addToCard(SectionCard *card, QWidget *content);
    void refreshHeader(const BoardsViewModel::CardPlace &place);
    // The header's opacity: eased to `opacity` while the sheet shows, else set at once.
    void fadeHeaderTo(qreal opacity);
    void setHeaderOpacity(qreal opacity);
    void refreshPR();
    void setCreatingPR(bool creating);
    void endTitleEdit(bool save);
    void confirmDelete();
    void probeAgents();
    void watchSessions();
    static QCoro::Task<> openSessionTask(QPointer<CardDetailView> self, BoardsViewModel *boards,
                                         PersistedBoard board, Card card, OpenSession onOpenSession);
    static QCoro::Task<> createPRTask(QPointer<CardDetailView> self);

    BoardsViewModel &m_boards;
    const QUuid m_cardID;
    OpenSession m_onOpenSession;
    bool m_isCreatingPR = false;
    bool m_codexAvailable = false;
    bool m_claudeAvailable = false;
    bool m_refreshQueued = false;
    QList<std::function<void(const BoardsViewModel::CardPlace &)>> m_hosted;
    QList<QMetaObject::Connection> m_sessionConnections;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_notFound = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_header = nullptr;
    QStackedWidget *m_titleStack = nullptr;
    QLabel *m_completedMark = nullptr;
    QVariantAnimation *m_completedFade = nullptr;
    QLabel *m_title = nullptr;
    QLineEdit *m_titleField = nullptr;
    QHBoxLayout *m_metaRow = nullptr;
    QList<MetaChip *> m_chips;
    QPushButton *m_completeToggle = nullptr;
    QToolButton *m_close = nullptr;
    QLabel *m_pencil = nullptr;
    QPushButton *m_openSession = nullptr;
    QToolButton *m_complexity = nullptr;
    QWidget *m_prControls = nullptr;
    QPushButton *m_prCreate = nullptr;
    QPushButton *m_prOpen = nullptr;
    QToolButton *m_delete = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QScrollArea *m_scroll = nullptr;
    SectionCard *m_labelsCard = nullptr;
    SectionCard *m_descriptionCard = nullptr;
    CardPlanSection *m_plan = nullptr;
    CardCommentsSection *m_comments = nullptr;
    CardActivitySection *m_activity = nullptr;
    CardComposerBar *m_composer = nullptr;

    friend class CardComposerBar;
};

} // namespace pellox
