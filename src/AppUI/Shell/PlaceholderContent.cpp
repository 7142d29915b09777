/*
 * Fills a view with a title over a dimmed note, held in the middle by a stretch above and one
 * below.
 */
#include "AppUI/Shell/PlaceholderContent.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pellox::PlaceholderContent {

// Call this once, on a view without a layout, since a widget takes only one. With a 10-point body,
// a scale of 1.5 gives a 15-point title.
void fill(QWidget *view, const QString &title, qreal titleScale, const QString &noteText)
{
    auto *heading = new QLabel(title, view);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * titleScale);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);

    QLabel *body = note(noteText, view);
    body->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(view);
    layout->addStretch();
    layout->addWidget(heading);
    layout->addWidget(body);
    layout->addStretch();
}

QLabel *note(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

} // namespace pellox::PlaceholderContent
