/*
 * Works out whether the view's palette is dark or light and marks its present and future documents
 * to match; it can be called again after each palette change.
 */
#include "AppUI/Notebook/WebEngine/PageSchemeFollower.h"

#include "AppModel/Notebook/PageScheme.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace pellox {

void followWindowScheme(QWebEngineView &view)
{
    const ColorScheme scheme =
        view.palette().color(QPalette::Window).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
    QWebEnginePage *page = view.page();
    QWebEngineScriptCollection &scripts = page->scripts();
    const QString name = u"pxScheme"_s;
    // The script of an earlier call has to go first, or new documents would run both. find()
    // returns a copy, so removing inside the loop is fine.
    for (const QWebEngineScript &old : scripts.find(name))
        scripts.remove(old);
    QWebEngineScript mark;
    mark.setName(name);
    mark.setSourceCode(PageScheme::creationScript(scheme));
    mark.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // Its own world: the marks are on the shared document, and no page script sees the code.
    mark.setWorldId(QWebEngineScript::ApplicationWorld);
    mark.setRunsOnSubFrames(true);
    scripts.insert(mark);
    page->runJavaScript(PageScheme::script(scheme));
}

} // namespace pellox
