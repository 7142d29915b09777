/*
 * Decides, as text arrives, whether each marker opens a tool call or is prose. feed() and finish()
 * lead to drain(), which walks the pending buffer marker by marker and asks probe() about the text
 * behind each. Prose is released, an undecided marker stays at the front of the buffer, and a call
 * moves everything from its marker on into the held text. Once that has happened, nothing more is
 * released.
 */
#include "ModelKit/GLMContentFilter.h"

#include "ModelKit/DSMLContentFilter.h"
#include "ModelKit/GLMToolCallParser.h"

#include <algorithm>

namespace pellox {

namespace {

bool isBlockSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

} // namespace

GLMContentFilter::GLMContentFilter(const QSet<QString> &toolNames)
{
    for (const QString &name : toolNames) {
        // An empty name would be the beginning of every word.
        if (name.isEmpty())
            continue;
        // Lowered here and again in probe(), so names match without regard to case.
        m_toolNames.append(name.toLower());
        m_maxNameLength = std::max(m_maxNameLength, m_toolNames.constLast().size());
    }
}

QString GLMContentFilter::feed(const QString &delta)
{
    if (m_inCall) {
        m_held.append(delta);
        return {};
    }
    // Text without the marker's first character, and nothing held before
    // it, passes as it is (most of a reply).
    if (m_pending.isEmpty() && !delta.contains(GLMToolCallParser::marker.front())) {
        m_knownSpace = 0;
        return delta;
    }
    m_pending.append(delta);
    return drain(Stage::streaming);
}

QString GLMContentFilter::finish()
{
    if (m_inCall)
        return {};
    // This last look can still turn a waiting marker into a call, so held() and inCall() are final
    // only after finish().
    return drain(Stage::ended);
}

QString GLMContentFilter::drain(Stage stage)
{
    const QStringView marker = GLMToolCallParser::marker;
    QString output;
    // Released text is cut from `m_pending` once, at the end, so a delta full
    // of markers that turn out to be prose costs one pass.
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = m_pending.indexOf(marker, from);
        if (at < 0) {
            // While streaming, a tail that may begin a marker is kept back; at the end it can no
            // longer grow and is released as text.
            const qsizetype keep =
                stage == Stage::ended ? 0 : DSMLContentFilter::partialPrefixOverlap(QStringView(m_pending).mid(from), marker);
            const qsizetype end = m_pending.size() - keep;
            output.append(QStringView(m_pending).mid(from, end - from));
            m_pending.remove(0, end);
            m_knownSpace = 0;
            return output;
        }

        const qsizetype afterMarker = at + marker.size();
        // The remembered count belongs to the marker at the front of the buffer; for a marker
        // further in, it would skip characters that were never checked.
        const qsizetype knownSpace = at == 0 ? m_knownSpace : 0;
        const Probe judged = probe(QStringView(m_pending).mid(afterMarker), stage, knownSpace);
        switch (judged.verdict) {
        case Verdict::plainText:
            // The marker itself is prose too, so it is released with the text before it and the
            // search resumes behind it.
            output.append(QStringView(m_pending).mid(from, afterMarker - from));
            from = afterMarker;
            m_knownSpace = 0;
            continue;
        case Verdict::undecided:
            output.append(QStringView(m_pending).mid(from, at - from));
            // Cutting up to the marker puts it at index 0, where the next call expects it when it
            // reuses the white space count.
            m_pending.remove(0, at);
            m_knownSpace = judged.skippedSpace;
            return output;
        case Verdict::toolCall:
            output.append(QStringView(m_pending).mid(from, at - from));
            m_held = m_pending.mid(at);
            m_pending.clear();
            m_inCall = true;
            return output;
        }
    }
}

GLMContentFilter::Probe GLMContentFilter::probe(QStringView after, Stage stage, qsizetype knownSpace) const
{
    qsizetype i = knownSpace;
    while (i < after.size() && isBlockSpace(after.at(i)))
        ++i;
    if (i == after.size())
        return {stage == Stage::ended ? Verdict::plainText : Verdict::undecided, i};
    if (after.at(i) == u'{')
        return {Verdict::toolCall, i};

    const qsizetype run = GLMToolCallParser::toolNameRunLength(after, i);
    // A name touching the end may still grow. If the longest offered name has 9 characters, a run
    // of 7 waits, while one of 10 is judged at once, since more letters cannot change a match on
    // its beginning.
    if (i + run == after.size() && stage == Stage::streaming && run <= m_maxNameLength)
        return {Verdict::undecided, i};
    if (run == 0)
        return {Verdict::plainText, i};

    const QString name = after.mid(i, run).toString().toLower();
    const bool offered = std::any_of(m_toolNames.cbegin(), m_toolNames.cend(), [&](const QString &tool) { return name.startsWith(tool); });
    return {offered ? Verdict::toolCall : Verdict::plainText, i};
}

} // namespace pellox
