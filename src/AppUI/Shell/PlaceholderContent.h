#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace pellox::PlaceholderContent {

// Lays out a view that is not built yet: a bold title, `titleScale` times the
// body size, over a dimmed note saying what will appear there, centred.
void fill(QWidget *view, const QString &title, qreal titleScale, const QString &note);

// The dimmed, wrapping note alone.
QLabel *note(const QString &text, QWidget *parent);

} // namespace pellox::PlaceholderContent
