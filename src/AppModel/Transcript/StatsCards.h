#pragma once

#include "AppModel/Session/ContextStats.h"
#include "AppModel/Session/UsageStats.h"
#include "AppModel/Shell/ColorRole.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// The figures, colours and help texts of the context and usage cards.
namespace pellox::StatsCards {

// A token count in the user's locale, digits grouped (12,345; 12.345).
QString tokens(qint64 count);
// "$" and two decimals with a point, no grouping, whatever the locale.
QString money(double amount);
// "unlimited" for none.
QString money(const std::optional<double> &amount);

// -- ContextStatsView

// Input × 100 / window, truncated; 0 without a window.
qint64 fillPercent(const ContextStats &stats);
// Input / max(window, 1) × 100 with one decimal and a point.
QString inputPercentText(const ContextStats &stats);
// "Context · 9% full".
QString contextHeader(const ContextStats &stats);
QString windowLine(const ContextStats &stats);
QString windowHelp(const ContextStats &stats);

// One gauge row of the card.
struct Gauge {
    QString label;
    qint64 value = 0;
    ColorRole color = ColorRole::blue;
    bool marker = false;
    QString help;
    // The fill's share of the gauge, 0 to 1.
    double fraction = 0;
    // The fill's least width: a sliver for any value above 0.
    double minimumWidth = 0;
};
QList<Gauge> gauges(const ContextStats &stats);
// Where the compaction marker sits, 0 to 1.
double markerFraction(const ContextStats &stats);

// -- UsageStatsView

// Secondary without a balance, red below 0.5, orange below 5, green from 5.
ColorRole creditColor(const std::optional<double> &balance);
// Below 10: the warning line shows and the top-up link is emphasized.
bool isNearlyOut(const std::optional<double> &balance);
// The balance row's help, naming the credits page without its scheme.
QString balanceHelp(const QString &topUpURL);

struct Figure {
    QString title;
    QString value;
    QString help;
};
QList<Figure> figures(const UsageStats &stats);

// A link's address when `text` is a web address (http or https with a
// host); anything else is left out.
std::optional<QUrl> webLink(const QString &text);

struct Link {
    QString title;
    QUrl url;
    bool emphasized = false;
};
// "Top up credits" and "Manage key & limits", those whose address is a web address.
QList<Link> links(const UsageStats &stats, const QString &topUpURL);

} // namespace pellox::StatsCards
