/*
 * Does the pane's width arithmetic and picks what it shows, from arguments alone.
 */
#include "AppModel/SessionPane/SessionLayout.h"

#include <algorithm>

namespace pellox::SessionPane {

double sidePanelMaxWidth(double total)
{
    // A total of 1000 allows 640. A total of 500 would leave 140, so the panel keeps its 280 and
    // the chat column gets less than its minimum.
    return std::max(total - chatColumnMinWidth, sidePanelMinWidth);
}

double shownSidePanelWidth(double stored, double total)
{
    return std::min(std::max(stored, sidePanelMinWidth), sidePanelMaxWidth(total));
}

double proposeSidePanelWidth(double start, double drag, double total)
{
    // From 440 in a total of 1000, a drag of 100 gives 340, and one of -300 gives 740, cut to 640.
    return std::min(std::max(start - drag, sidePanelMinWidth), sidePanelMaxWidth(total));
}

double sidePanelGhostX(double total, double width)
{
    return total - width;
}

SidePanel sidePanel(bool showFiles, bool showArtifacts, bool showSkills)
{
    if (showFiles)
        return SidePanel::files;
    if (showArtifacts)
        return SidePanel::artifacts;
    return showSkills ? SidePanel::skills : SidePanel::none;
}

FullScreen fullScreen(const std::optional<QUrl> &file, const std::optional<QUuid> &cell)
{
    if (file)
        return FullScreen::file;
    return cell ? FullScreen::cell : FullScreen::none;
}

QuestionCards questionCards(qsizetype pending)
{
    if (pending <= 0)
        return QuestionCards::none;
    return pending == 1 ? QuestionCards::single : QuestionCards::combined;
}

int layoutEpoch(bool editingTitle, bool isCreatingPR, const std::optional<PRState> &prState)
{
    // Each state has its own bit, so different combinations never share a number: a state that
    // needs a pull request gives 4 + 8 = 12.
    int epoch = 0;
    if (editingTitle)
        epoch |= 1;
    if (isCreatingPR)
        epoch |= 2;
    if (prState) {
        epoch |= 4;
        if (prState->needsPR())
            epoch |= 8;
        if (prState->openPRURL)
            epoch |= 16;
    }
    return epoch;
}

} // namespace pellox::SessionPane
