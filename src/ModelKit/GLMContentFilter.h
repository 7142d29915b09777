#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace pellox {

// Keeps tool-call blocks out of the text shown while a reply streams. Unlike
// DSML's marker, "<tool_call>" also turns up in ordinary prose (a model
// explaining the format), so a marker is captured only when what follows it
// looks like a call: a JSON object, or a name that is, or begins with, an
// offered tool's. Until that can be told, the marker is held back. Once a block
// is captured, the rest of the reply goes to `held`. One filter serves one reply.
class GLMContentFilter {
public:
    enum class Verdict {
        toolCall,
        plainText,
        undecided,
    };

    explicit GLMContentFilter(const QSet<QString> &toolNames);

    // The text that may be shown now (possibly empty).
    QString feed(const QString &delta);
    // What may still be shown at the end of the reply.
    QString finish();

    // The captured block text, from "<tool_call>" to the end of the reply.
    const QString &held() const { return m_held; }
    bool inCall() const { return m_inCall; }

private:
    // Whether more text may still come: a marker or a name at the very end can
    // only be judged once it cannot grow any more.
    enum class Stage {
        streaming,
        ended,
    };

    struct Probe {
        Verdict verdict;
        // White space known to follow the marker, so a long run of it is not
        // scanned again with every delta while the verdict is undecided.
        qsizetype skippedSpace;
    };

    QString drain(Stage stage);
    Probe probe(QStringView after, Stage stage, qsizetype knownSpace) const;

    QString m_held;
    bool m_inCall = false;
    QString m_pending;
    QStringList m_toolNames;
    qsizetype m_maxNameLength = 0;
    // White space already seen after the marker that `m_pending` starts with.
    qsizetype m_knownSpace = 0;
};

} // namespace pellox
