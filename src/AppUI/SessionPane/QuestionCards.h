#pragma once

#include "AppModel/SessionPane/QuestionCards.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLineEdit;
class QPushButton;
class QShortcut;
class QVBoxLayout;

namespace pellox {

// An option of a question card: its symbol, on or off, and its label on a
// rounded row that takes the click as a whole.
class QuestionOptionRow : public QAbstractButton
{
    Q_OBJECT
public:
    QuestionOptionRow(const QString &label, bool on, const QString &symbol, QWidget *parent = nullptr);
    bool isOn() const { return m_on; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_on = false;
    QString m_symbol;
};

// What both cards share: the indigo ground with its top line, the header,
// and Return bound to the card's Send while the pane lets it.
class QuestionCardFrame : public QWidget
{
    Q_OBJECT
public:
    explicit QuestionCardFrame(QWidget *parent = nullptr);
    // Off while the approval bar holds the pane's Return.
    void setReturnAllowed(bool allowed);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Builds the rows again from the state; text fields keep their focus.
    virtual void rebuild() = 0;
    void readReturn();
    QVBoxLayout *column() const { return m_column; }
    QWidget *header(const QString &title, bool wraps, QWidget *trailing);
    void clearRows();
    // The Send that Return presses, if the card has one now.
    QPointer<QPushButton> m_defaultSend;

private:
    QVBoxLayout *m_column = nullptr;
    QShortcut *m_return = nullptr;
    bool m_returnAllowed = true;
};

// One pending question, answered by typing, by an option or skipped.
class QuestionCard : public QuestionCardFrame
{
    Q_OBJECT
public:
    QuestionCard(const UserQuestion &question, std::function<void(const UserAnswer &)> onSubmit,
                 QWidget *parent = nullptr);
    const SessionPane::QuestionCardState &state() const { return m_state; }

protected:
    void rebuild() override;

private:
    void submit(const UserAnswer &answer);
    QWidget *customRow(QWidget *parent);

    SessionPane::QuestionCardState m_state;
    std::function<void(const UserAnswer &)> m_onSubmit;
    bool m_submitted = false;
};

// Two or more pending questions, answered together or all skipped.
class QuestionsCard : public QuestionCardFrame
{
    Q_OBJECT
public:
    QuestionsCard(const QList<UserQuestion> &questions, std::function<void(const QList<UserAnswer> &)> onSubmit,
                  QWidget *parent = nullptr);
    const SessionPane::QuestionsCardState &state() const { return m_state; }

protected:
    void rebuild() override;

private:
    QWidget *questionBlock(int index, QWidget *parent);
    void submit(const QList<UserAnswer> &answers);
    void readSend();

    SessionPane::QuestionsCardState m_state;
    std::function<void(const QList<UserAnswer> &)> m_onSubmit;
    QPointer<QPushButton> m_send;
    bool m_submitted = false;
};

} // namespace pellox
