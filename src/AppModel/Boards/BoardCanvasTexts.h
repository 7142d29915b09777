#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "BoardKit/PersistedBoard.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace pellox {

// The texts of the board canvas's header and of the boards sidebar's rows.
namespace BoardCanvasTexts {

// The board's colour: its own, else the default purple.
QColor boardColor(const PersistedBoard &board, const QColor &fallback);
// The last component of each linked folder (a trailing slash ignored), joined by " · ".
QString linkedFoldersText(const QStringList &paths);
// The full paths, one per line.
QString linkedFoldersHelp(const QStringList &paths);
// "2 skills attached: a, b" and the sentence on how card sessions use them.
QString skillsIndicatorHelp(const QStringList &skills);
// How many of the board's cards, in every column, match the search text.
int searchCount(const PersistedBoard &board, const QString &query);
// "1 card", "12 cards".
QString cardCountText(qsizetype cards);
// "1 skill attached", "3 skills attached".
QString skillsRowHelp(qsizetype skills);
// The last path component of a folder; a trailing slash is ignored.
QString folderName(const QString &path);

} // namespace BoardCanvasTexts

// What one card's chip shows, computed from the card and its running state.
struct CardChipTexts {
    static CardChipTexts make(const Card &card, bool running, const QDateTime &now = QDateTime::currentDateTime());

    struct Label {
        QString text;
        ColorRole color;
        bool operator==(const Label &) const = default;
    };

    QString title;
    bool completed = false;
    QString toggleSymbol;      // "checkmark.circle.fill" or "checkmark.circle"
    ColorRole toggleColor = ColorRole::secondary;
    QString toggleHelp;        // "Mark Incomplete" or "Mark Complete"
    bool question = false;     // an external agent waits on the user
    QList<Label> labels;
    QString folder;
    QString lastActivity;
    int queued = 0;
    int comments = 0;
    std::optional<QString> cost;
    enum class SessionMark { none, idle, running };
    SessionMark sessionMark = SessionMark::none;
    bool running = false;
    qreal opacity = 1.0;

    static QString questionHelp();
    static QString costHelp();
    QString sessionSymbol() const;
};

} // namespace pellox
