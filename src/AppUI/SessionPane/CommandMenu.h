#pragma once

#include "AppModel/Session/SlashCommand.h"

#include <QList>
#include <QListWidget>

namespace pellox {

// The slash-command list above the composer: one painted row per command,
// the host's selection highlighted (an index outside the rows highlights
// none). The pointer entering a row reports it as the selection; a click
// reports its command. The host owns the list and the selection.
class CommandMenu : public QListWidget
{
    Q_OBJECT
public:
    explicit CommandMenu(QWidget *parent = nullptr);

    void setCommands(const QList<SlashCommand> &commands);
    const QList<SlashCommand> &commands() const { return m_commands; }
    void setSelectionIndex(int selection);
    int selectionIndex() const { return m_selection; }

    // The panel's colours, for the scheme it is shown in.
    void restyle();
    // Every row shows, without scrolling.
    QSize sizeHint() const override;

Q_SIGNALS:
    void selectionRequested(int row);
    void commandChosen(const pellox::SlashCommand &command);

private:
    void applyStyle();

    QList<SlashCommand> m_commands;
    // The panel's style sheet waits until there are rows to show: styling a
    // hidden list costs the start-up for a menu most sessions never open.
    bool m_styleStale = false;
    int m_selection = 0;
};

} // namespace pellox
