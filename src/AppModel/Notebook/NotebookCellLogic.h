#pragma once

#include "AgentCore/SubagentLane.h"
#include "AppModel/Shell/ColorRole.h"
#include "NotebookKit/Cell.h"
#include "NotebookKit/Notebook.h"
#include "ToolKit/ChangePreview.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace pellox {

// The stream and error texts of outputs joined into one trimmed text: a
// stream gives its text, an error its traceback lines (or, without one, its
// name, ": " and its message); data and interactive outputs give nothing.
QString notebookStreamText(const QList<Output> &outputs);

// What a notebook card shows of its cell, computed afresh on every drawing.
namespace NotebookCellLogic {

enum class Look { code, userPrompt, agentReply, subagents, other };

struct LookStyle {
    QString title;
    QString symbol;
    ColorRole label;
    ColorRole fill;
    qreal fillOpacity;
};

// A markdown cell whose metadata "role" is a JSON string.
bool isConversation(const Cell &cell);
// "role" is exactly the JSON string "user".
bool isUser(const Cell &cell);
Look look(const Cell &cell);
LookStyle style(const Cell &cell);

// Only while collapsed: the sub-agents summary, or the first non-blank line
// of a code or conversation cell's source.
std::optional<QString> previewLine(const Cell &cell);

// A diff cell's change when its four metadata strings are there and its kind
// is "create" or "modify".
std::optional<ChangePreview> changePreview(const Cell &cell);

// A sub-agents cell's lanes, decoded from their JSON text; none when absent
// or undecodable.
QList<SubagentLane> subagentLanes(const Cell &cell);

// The outputs a web view shows: interactive ones and data with a shown type.
QList<Output> richSelection(const QList<Output> &outputs);

// The height a card gives its web view: 500 with a chart, else 340.
int webViewHeight(const QList<Output> &outputs);

// "collapsed" counts only as a JSON bool.
bool isCollapsed(const Cell &cell);

// The errored call to action shows under a code cell that is errored and can run the cells above.
bool showsErroredCTA(const Cell &cell, bool errored, bool canRunAbove);

} // namespace NotebookCellLogic

// What the notebook view decides for its cards.
namespace NotebookViewLogic {

// Changes whenever the notebook grows or its last cell changes; wrapping
// 64-bit arithmetic over the cell count and the last cell's source and outputs.
qint64 scrollKey(const Notebook &notebook);

// Where a card's expand control leads.
struct ExpandAction {
    enum class Kind { none, fullScreenFile, fullScreenCell };
    Kind kind = Kind::none;
    QUrl file;

    friend bool operator==(const ExpandAction &, const ExpandAction &) = default;
};
// The backing file when `fileURL` gives one, else the cell full screen for
// code and rich documents, else nothing.
ExpandAction expandAction(const Cell &cell, const std::function<std::optional<QUrl>(const Cell &)> &fileURL);

// Run buttons are for code cells only.
bool canRun(const Cell &cell);

} // namespace NotebookViewLogic

} // namespace pellox
