#pragma once

#include "AppModel/Shell/ResizeGhost.h"
#include "AppModel/Shell/SplitterHandleModel.h"

#include <QDateTime>
#include <QUuid>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QShortcut;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace pellox {

namespace Kit {
class ElidedLabel;
}
class AgentViewModel;
class ChipStrip;
class CommandMenu;
class ComposerToolbar;
class ChipView;
class ArtifactsView;
class FullScreenCellView;
class NotebookView;
class DiffView;
class FilesPanel;
class FullScreenFileView;
class ComposerField;
class PanelToggleButton;
class PRBranchLabel;
class PRControlButton;
class QuestionCardFrame;
class ResizeGhostLine;
class SettingsStore;
class SplitterHandle;
class RunStatusRow;
class TranscriptScrollView;
class UnsandboxedBanner;

// The pane of one live session: the header above a work area holding the
// chat column and, while one is open, the resizable side panel; full-screen
// viewers cover it all. It keeps only what a view keeps while shown (drafts,
// focus, the follow flag, the resize ghost); a new session gets a new pane.
class SessionView : public QWidget
{
    Q_OBJECT
public:
    SessionView(AgentViewModel &model, bool ghAvailable, SettingsStore &settings, QWidget *parent = nullptr);
    ~SessionView() override;

    AgentViewModel &model() const;
    // Whether this pane shows `model` (false once its session is gone).
    bool shows(const AgentViewModel *model) const;
    bool ghAvailable() const { return m_ghAvailable; }
    // The workspace's check of the GitHub client answered anew.
    void setGhAvailable(bool available);

    // Kept state.
    bool editingTitle() const { return m_editingTitle; }
    const QString &draftTitle() const { return m_draftTitle; }
    bool showAllHistory() const { return m_showAllHistory; }
    bool showUnsandboxConfirm() const { return m_showUnsandboxConfirm; }
    bool showAttach() const { return m_showAttach; }
    bool showFolderPicker() const { return m_showFolderPicker; }
    int layoutEpoch() const;
    // The stored width, before the work area's limits.
    double sidePanelWidth() const;
    // How far the side panel has slid in: 0 closed, 1 open; in between while
    // it slides (sidePanelSlide()).
    qreal sidePanelReveal() const { return m_panelReveal; }
    QVariantAnimation *sidePanelSlide() const { return m_panelSlide; }

    // Title editing.
    void startTitleEdit();
    void commitTitleEdit();
    void cancelTitleEdit();

    // The composer.
    int commandSelection() const { return m_commandSelection; }
    bool inputFocused() const { return m_inputFocused; }
    QString composerPrompt() const;
    void handleEscape();
    void moveCommandSelection(int step);
    void activateSelectedCommand();
    void autocompleteSelectedCommand();
    void updateComposerNudges();
    // The caret in the composer, unless a full-screen file or cell holds the focus.
    void takeCaret();
    // The pane opens with the caret in the composer; shown as the keyboard
    // walks the session list, it leaves the focus where it is instead.
    void opensWithoutCaret() { m_caretOnOpen = false; }
    // The attach menu's pickers.
    void openFilePicker();
    void openFolderPicker();

    // The transcript asks for the earlier history.
    void showEarlier();

Q_SIGNALS:
    void layoutEpochChanged(int epoch);

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Shows the header's usage figures only while they fit beside the rest.
    void fitHeaderStatus();
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildChatColumn(QWidget *parent);
    QWidget *buildArtifactsPanel(QWidget *parent);
    void layoutWorkArea();
    void slideSidePanel(bool open);
    void dropLeavingPanel();
    void readSidePanel();
    void readMainArea();
    void restyleArtifactsPanel();
    void restyleTitleField();
    void readFullScreen();
    QWidget *buildLoadFailurePanel(QWidget *parent);
    QWidget *buildSaveFailureBar(QWidget *parent);
    void readSaveFailure();
    QWidget *buildReadOnlyBar(QWidget *parent);
    void readReadOnly();
    void readLoadFailure();
    void dropFullScreenCell();
    void readHeader();
    void readTitle();
    void readSandbox();
    void readBars();
    void readEpoch();
    void setUnsandboxConfirm(bool shown);
    void restyle();
    QWidget *buildInputBar(QWidget *parent);
    void composerAction(int action);
    void readInput();
    void readCommands();
    void readRunning();
    void readChips();
    void readEscape();
    void readFilesPanel();
    void readFullScreenFile();
    void setCommandSelection(int selection);
    void pickCommand(int row);
    QWidget *buildApprovalBar(QWidget *parent);
    void fillApprovalBar();
    QWidget *buildRetryBar(QWidget *parent);
    void readApproval();
    void readQuestions();
    void readRetry();
    void readReturnDefault();

    QPointer<AgentViewModel> m_model;
    bool m_ghAvailable = true;
    SettingsStore &m_settings;

    bool m_showAllHistory = false;
    bool m_showUnsandboxConfirm = false;
    bool m_showAttach = false;
    bool m_showFolderPicker = false;
    bool m_editingTitle = false;
    bool m_titleFieldStyleStale = false;
    QString m_draftTitle;
    bool m_autoFollow = true;
    QDateTime m_lastScrollTime;
    int m_epoch = 0;
    ResizeGhost m_panelGhost;
    SplitterHandleModel m_panelHandle;

    QWidget *m_header = nullptr;
    QWidget *m_headerDivider = nullptr;
    QWidget *m_titleRow = nullptr;
    Kit::ElidedLabel *m_title = nullptr;
    QLabel *m_pencil = nullptr;
    QLineEdit *m_titleField = nullptr;
    QToolButton *m_sandboxToggle = nullptr;
    QLabel *m_folderLabel = nullptr;
    QPushButton *m_notebookToggle = nullptr;
    // The notebook button with and without its title, and which one the header shows.
    int m_notebookWholeWidth = 0;
    int m_notebookCompactWidth = 0;
    bool m_notebookCompact = false;
    ChipView *m_worktreeBadge = nullptr;
    PRBranchLabel *m_branchLabel = nullptr;
    PRControlButton *m_prButton = nullptr;
    // The pull-request refresh: a deadline on the boot clock, looked at by a coarse timer.
    QTimer *m_prRefresh = nullptr;
    qint64 m_prRefreshDue = 0;
    std::optional<QString> m_prRefreshKey;
    void restartPRRefresh();
    void checkPRRefresh();
    QWidget *m_statusRow = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_statusText = nullptr;
    QList<PanelToggleButton *> m_toggles;

    QWidget *m_workArea = nullptr;
    QWidget *m_chatColumn = nullptr;
    QStackedWidget *m_mainArea = nullptr;
    // The chat/notebook switch's cross-fade: the page leaving, drawn over the
    // one coming in ("mainAreaFade"), fades out on "mainAreaSwitch".
    QLabel *m_mainAreaFade = nullptr;
    QVariantAnimation *m_mainSwitch = nullptr;
    TranscriptScrollView *m_transcript = nullptr;
    NotebookView *m_notebookView = nullptr;
    QPointer<FullScreenCellView> m_fullScreenCell;
    UnsandboxedBanner *m_banner = nullptr;
    SplitterHandle *m_handle = nullptr;
    QStackedWidget *m_sidePanel = nullptr;
    FilesPanel *m_filesPanel = nullptr;
    // A closed files panel stays in sight while the side panel slides out.
    QPointer<QWidget> m_leavingPanel;
    QVariantAnimation *m_panelSlide = nullptr;
    qreal m_panelReveal = 0;
    QWidget *m_artifactsPanel = nullptr;
    QWidget *m_skillsPanel = nullptr;
    ArtifactsView *m_artifactsView = nullptr;
    ResizeGhostLine *m_ghostLine = nullptr;
    QLabel *m_fullScreen = nullptr;
    // In place of the work area while the stored session did not load.
    QWidget *m_loadFailure = nullptr;
    QLabel *m_loadFailureIcon = nullptr;
    QLabel *m_loadFailureText = nullptr;
    QLabel *m_loadFailurePath = nullptr;
    QWidget *m_saveFailureBar = nullptr;
    QWidget *m_readOnlyBar = nullptr;
    QLabel *m_saveFailureIcon = nullptr;
    QLabel *m_saveFailureText = nullptr;
    FullScreenFileView *m_fileScreen = nullptr;
    QPointer<QMessageBox> m_unsandboxConfirm;

    int m_commandSelection = 0;
    bool m_inputFocused = false;
    bool m_caretOnOpen = true;
    CommandMenu *m_commandMenu = nullptr;
    QWidget *m_commandMenuBox = nullptr;
    ComposerField *m_field = nullptr;
    RunStatusRow *m_runningRow = nullptr;
    QToolButton *m_sendButton = nullptr;
    ComposerToolbar *m_toolbar = nullptr;
    ChipStrip *m_attachmentStrip = nullptr;
    ChipStrip *m_skillStrip = nullptr;
    QShortcut *m_escapeShortcut = nullptr;
    QShortcut *m_sendShortcut = nullptr;

    QWidget *m_approvalBar = nullptr;
    DiffView *m_approvalDiff = nullptr;
    QLabel *m_approvalTitle = nullptr;
    QLabel *m_approvalDetail = nullptr;
    QLabel *m_approvalNote = nullptr;
    QPushButton *m_denyButton = nullptr;
    QPushButton *m_allowButton = nullptr;
    QPushButton *m_allowAllButton = nullptr;
    QShortcut *m_returnShortcut = nullptr;
    QWidget *m_questionSlot = nullptr;
    QuestionCardFrame *m_questionCard = nullptr;
    QList<QUuid> m_questionIds;
    QWidget *m_retryBar = nullptr;
    QLabel *m_retryTitle = nullptr;
    QLabel *m_retryHint = nullptr;
    QLabel *m_retryMessage = nullptr;
    QLabel *m_readOnlyIcon = nullptr;
    QPushButton *m_copyButton = nullptr;
    QPushButton *m_retryButton = nullptr;
};

} // namespace pellox
