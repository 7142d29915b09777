#pragma once

#include "ModelKit/Backend.h"

#include <QHash>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QMenu;

namespace pellox {

class AgentViewModel;

// A borderless menu button: an optional leading symbol, the face text and an
// optional trailing chevron, opening its pull-down menu on press.
class MenuFaceButton : public QToolButton
{
    Q_OBJECT
public:
    MenuFaceButton(const QString &objectName, QWidget *parent);
    void setFace(const QString &leadingSymbol, const QString &text, bool chevron, bool captionSymbols);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_leading;
    bool m_chevron = false;
    bool m_captionSymbols = true;
};

// The send/stop symbol filled with its tint.
class SendButton : public QToolButton
{
    Q_OBJECT
public:
    explicit SendButton(QWidget *parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The composer's bottom row: attach, approval policy, a flexible space, back
// end, reasoning effort (not beside OpenRouter), model, send/stop. It keeps
// nothing of its own: faces are read from the session, choices written back.
class ComposerToolbar : public QWidget
{
    Q_OBJECT
public:
    explicit ComposerToolbar(AgentViewModel &model, QWidget *parent = nullptr);

    QToolButton *sendButton() const { return m_send; }
    // Reads every face, enablement and the send button from the session.
    void read();
    // The send/stop button alone.
    void readSend();

Q_SIGNALS:
    void attachFilesRequested();
    void attachFolderRequested();

private:
    void fillApprovalMenu();
    void fillBackendMenu();
    void fillEffortMenu();
    void fillModelMenu();
    void send();

    QPointer<AgentViewModel> m_model;
    MenuFaceButton *m_attach = nullptr;
    MenuFaceButton *m_approval = nullptr;
    MenuFaceButton *m_backend = nullptr;
    MenuFaceButton *m_effort = nullptr;
    MenuFaceButton *m_modelButton = nullptr;
    SendButton *m_send = nullptr;
    // The last answers of the key look-ups, shown until the new ones come.
    QHash<Backend, bool> m_hasKey;

    friend struct BackendKeyMark;
};

} // namespace pellox
