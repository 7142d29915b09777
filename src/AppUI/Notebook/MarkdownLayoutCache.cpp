/*
 * Keeps the text layouts of painted rows in one table and their measured heights in another, both
 * keyed by row id. Asking for a layout updates the kept one in place, stamps it from a running
 * counter, records its height and frees the entries with the lowest stamps above capacity. Asking
 * for a height tries the measurements first and lays text out only on a miss. Eviction touches
 * layouts alone; heights stay until both tables are cleared.
 */
#include "AppUI/Notebook/MarkdownLayoutCache.h"

#include "AppUI/Notebook/MarkdownLayout.h"

#include <algorithm>

namespace pellox {

namespace {

// What a row's height depends on: the part its bounded layout shows, and
// whether anything is left out; never a pass over megabytes left out.
size_t keyOf(const QString &markdown, const QFont &font)
{
    const qsizetype shown = MarkdownLayout::shownLength(markdown);
    // The flag keeps apart a text that ends exactly at the cut and one that goes on past it. The
    // colour scheme is not hashed, so a height counts for every scheme.
    return qHashMulti(0, QStringView(markdown).first(shown), shown < markdown.size(), font);
}

} // namespace

MarkdownLayoutCache::MarkdownLayoutCache(qsizetype capacity, bool wrapsCode)
    : m_capacity(std::max<qsizetype>(1, capacity)), m_wrapsCode(wrapsCode)
{
}

MarkdownLayoutCache::~MarkdownLayoutCache() = default;

std::shared_ptr<MarkdownLayout> MarkdownLayoutCache::layout(const QUuid &id, const QString &markdown, qreal width,
                                                            const QFont &font, ColorScheme scheme)
{
    Kept &kept = m_layouts[id];
    kept.used = ++m_clock;
    if (!kept.layout) {
        kept.layout = std::make_shared<MarkdownLayout>();
        kept.layout->setBounded(true);
        kept.layout->setWrapsCode(m_wrapsCode);
    }
    MarkdownLayout &layout = *kept.layout;
    layout.setStyle(font, scheme);
    layout.setWidth(width);
    layout.setMarkdown(markdown);
    remember(id, keyOf(markdown, font), width, layout.height());
    // The caller shares ownership, so a later eviction cannot free a layout still in use. This row
    // holds the newest stamp, so the eviction below passes over it.
    std::shared_ptr<MarkdownLayout> result = kept.layout;
    if (m_layouts.size() > m_capacity)
        evict();
    return result;
}

qreal MarkdownLayoutCache::height(const QUuid &id, const QString &markdown, qreal width, const QFont &font)
{
    const size_t key = keyOf(markdown, font);
    if (const auto found = m_heights.constFind(id); found != m_heights.constEnd()) {
        for (const Measured &m : found->widths) {
            if (m.width == width && m.key == key)
                return m.height;
        }
    }
    const auto kept = m_layouts.constFind(id);
    if (kept == m_layouts.constEnd() || !kept->layout || kept->layout->width() == width)
        return layout(id, markdown, width, font, kept == m_layouts.constEnd() ? ColorScheme::light
                                                                               : kept->layout->scheme())
            ->height();
    // The kept layout is shown at another width: measure aside rather than
    // laying the shown one out again at each of the two widths in turn.
    MarkdownLayout aside;
    aside.setBounded(true);
    aside.setWrapsCode(m_wrapsCode);
    aside.setStyle(font, kept->layout->scheme());
    aside.setWidth(width);
    aside.setMarkdown(markdown);
    remember(id, key, width, aside.height());
    return aside.height();
}

std::optional<qreal> MarkdownLayoutCache::lastHeight(const QUuid &id) const
{
    const auto found = m_heights.constFind(id);
    if (found == m_heights.constEnd() || found->widths[0].width < 0)
        return std::nullopt;
    return found->widths[0].height;
}

void MarkdownLayoutCache::remember(const QUuid &id, size_t key, qreal width, qreal height)
{
    Heights &heights = m_heights[id];
    // Measured at 300 and then 500, the slots hold 500, 300; measuring at 300 again makes them
    // 300, 500. A repeat of the front width only overwrites the front, so new text does not push
    // out the other width.
    if (heights.widths[0].width != width)
        heights.widths[1] = heights.widths[0];
    heights.widths[0] = {key, width, height};
}

void MarkdownLayoutCache::clear()
{
    m_layouts.clear();
    m_heights.clear();
}

void MarkdownLayoutCache::evict()
{
    while (m_layouts.size() > m_capacity) {
        auto oldest = m_layouts.begin();
        for (auto it = m_layouts.begin(); it != m_layouts.end(); ++it) {
            if (it->used < oldest->used)
                oldest = it;
        }
        if (oldest->used == m_clock)
            break;
        m_layouts.erase(oldest);
    }
}

} // namespace pellox
