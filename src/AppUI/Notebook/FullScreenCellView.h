#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace pellox {

namespace Kit {
class Spinner;
}
class AgentViewModel;
class RichOutputsWebView;

// One notebook cell over the whole session pane: its symbol and title, the
// run buttons and the exit; for a code cell an editor of a draft of its
// source above its outputs (a vertical splitter), for any other its outputs
// alone. The draft is taken from the cell once, when the view is made, and
// reaches the notebook only through Run.
class FullScreenCellView : public QWidget
{
    Q_OBJECT

public:
    FullScreenCellView(AgentViewModel &model, const QUuid &cellID, QWidget *parent = nullptr);

    QUuid cellID() const { return m_cellID; }
    QString draft() const;
    QPlainTextEdit *editor() const { return m_editor; }
    RichOutputsWebView *outputsView() const { return m_web; }
    // Shown in place of the Run button's label while the cell runs.
    Kit::Spinner *runSpinner() const { return m_runSpinner; }

    void run();
    void runAllAbove();
    void exit();

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    void read();
    void readOutputs();

    QPointer<AgentViewModel> m_model;
    QUuid m_cellID;
    QLabel *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_runAbove = nullptr;
    QPushButton *m_run = nullptr;
    Kit::Spinner *m_runSpinner = nullptr;
    QToolButton *m_exit = nullptr;
    QVBoxLayout *m_body = nullptr;
    QSplitter *m_split = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QWidget *m_outputs = nullptr;
    QStackedLayout *m_outputsStack = nullptr;
    QWidget *m_richPane = nullptr;
    RichOutputsWebView *m_web = nullptr;
    QLabel *m_richStream = nullptr;
    QScrollArea *m_streamScroll = nullptr;
    QLabel *m_stream = nullptr;
    QLabel *m_status = nullptr;
    bool m_isCode = false;
};

} // namespace pellox
