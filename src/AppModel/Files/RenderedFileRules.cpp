// The folder rule and link policy of the rendered file views: Qt Core only,
// so that the web engine module builds them in beside its views.
#include "AppModel/Files/RenderKind.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pellox::RenderedFile {

bool mayLoad(const QString &path, const QString &folder)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    QString root = QFileInfo(folder).canonicalFilePath();
    if (target.isEmpty() || root.isEmpty())
        return false;
    if (!root.endsWith(u'/'))
        root += u'/';
    return target.startsWith(root);
}

LinkAction linkAction(const QUrl &target, bool clickedLink, const QUrl &page, const QString &folder)
{
    if (!clickedLink || target.isEmpty())
        return LinkAction::allow;
    const QString scheme = target.scheme();
    if (scheme == u"http" || scheme == u"https")
        return LinkAction::openExternally;
    if (target.adjusted(QUrl::RemoveFragment) == page.adjusted(QUrl::RemoveFragment))
        return LinkAction::allow;
    // A local page's own folder scheme: its handler applies the folder rule.
    if (scheme == u"pellox-file" && target.host() == page.host())
        return LinkAction::allow;
    if (scheme == u"file")
        return mayLoad(target.toLocalFile(), folder) ? LinkAction::allow : LinkAction::refuse;
    return LinkAction::refuse;
}

} // namespace pellox::RenderedFile
