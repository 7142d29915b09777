#pragma once

#include "AppModel/Shell/ColorScheme.h"

#include <QFont>
#include <QHash>
#include <QString>
#include <QUuid>

#include <array>
#include <memory>
#include <optional>

namespace pellox {

class MarkdownLayout;

// The laid-out markdown of the rows a painting delegate shows, by row: at most
// `capacity` layouts are kept and the one used longest ago is freed first, so
// that memory follows the rows on screen, not the rows in the list. A row's
// height is measured once per width and content and outlives its layout.
// Every layout is bounded (`MarkdownLayout::setBounded`): a row shows at most
// the caps' worth of its text.
class MarkdownLayoutCache {
public:
    explicit MarkdownLayoutCache(qsizetype capacity = 48, bool wrapsCode = false);
    ~MarkdownLayoutCache();

    // The layout of row `id` showing `markdown` at `width`: the kept one when
    // it still fits, else laid out once (width first, so the text is never
    // laid out at a width it is not shown at).
    std::shared_ptr<MarkdownLayout> layout(const QUuid &id, const QString &markdown, qreal width, const QFont &font,
                                           ColorScheme scheme);
    // The height of that layout, from the measurements when the row was laid
    // out at this width with this text before.
    qreal height(const QUuid &id, const QString &markdown, qreal width, const QFont &font);
    // The row's height at the width it was last measured at, whatever its text
    // is now: a stand-in while the rows are not shown.
    std::optional<qreal> lastHeight(const QUuid &id) const;

    qsizetype size() const { return m_layouts.size(); }
    qsizetype capacity() const { return m_capacity; }
    void clear();

private:
    struct Kept {
        std::shared_ptr<MarkdownLayout> layout;
        quint64 used = 0;
    };
    struct Measured {
        size_t key = 0;
        qreal width = -1;
        qreal height = 0;
    };
    // A row measured at the two widths it was last asked at.
    struct Heights {
        std::array<Measured, 2> widths;
    };
    void remember(const QUuid &id, size_t key, qreal width, qreal height);
    void evict();

    qsizetype m_capacity;
    bool m_wrapsCode;
    quint64 m_clock = 0;
    QHash<QUuid, Kept> m_layouts;
    QHash<QUuid, Heights> m_heights;
};

} // namespace pellox
