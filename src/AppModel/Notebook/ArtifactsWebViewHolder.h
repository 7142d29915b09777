#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace pellox {

// Keeps a session's artifacts web view alive across redraws of its pane. The
// model holds no web view itself: the view layer puts one in `view` when the
// artifacts panel is first shown, and the last page shown stays in
// `lastHTML` so that a new view starts on it.
struct ArtifactsWebViewHolder {
    QPointer<QObject> view{};
    QString lastHTML{};
};

} // namespace pellox
