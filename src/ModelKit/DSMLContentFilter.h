#pragma once

#include <QString>
#include <QStringView>

namespace pellox {

// Keeps DSML tool-call markup out of the text shown while a reply streams. Text
// is released as it arrives, except a tail that could be the start of the
// marker; once the whole marker has arrived, the rest of the reply is captured
// in `held` for the parser. One filter serves one reply.
class DSMLContentFilter {
public:
    // The text that may be shown now (possibly empty).
    QString feed(const QString &delta);
    // What may still be shown at the end of the reply: a partial marker that
    // never completed.
    QString finish();

    // The captured markup, from the marker to the end of the reply.
    const QString &held() const { return m_held; }
    bool inBlock() const { return m_inBlock; }

    // The length of the longest tail of `text` that is a proper beginning of
    // `marker` (the whole marker never counts).
    static qsizetype partialPrefixOverlap(QStringView text, QStringView marker);

private:
    // Received but not yet released: between deltas at most a partial marker.
    QString m_pending;
    QString m_held;
    bool m_inBlock = false;
};

} // namespace pellox
