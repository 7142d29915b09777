#pragma once

#include <QFont>

namespace pellox::Kit {

// The text styles the views name, from the largest to the smallest.
enum class TextStyle {
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption,
    caption2,
};

// The application font resized for a style (headline is semibold). Sizes are
// relative to the application font, which stands for body text, so the views
// follow the desktop's font size.
QFont font(TextStyle style);
// A style at another weight ("the caption font, semibold").
QFont font(TextStyle style, QFont::Weight weight);
// The application font at a size given against a 13-point body text ("the
// system font at 9 points, semibold"), scaled as the text styles are.
QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal);
// The system's fixed-pitch font at a style's size ("callout, monospaced design").
QFont monospacedFont(TextStyle style);

} // namespace pellox::Kit
