/*
 * Keeps a files panel in step with its session: the session's signals start a new folder walk,
 * refresh the touch marks or move the selection. A walk runs on a worker thread and its result
 * comes back through the event loop, where a request number decides whether it is still wanted.
 * The selection is a URL held apart from the tree, so a new snapshot leaves it in place.
 */
#include "AppModel/Files/FilesPanelModel.h"

#include "AppModel/Files/FileTree.h"
#include "AppModel/Session/AgentViewModel.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QLocale>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace pellox {

FilesPanelModel::FilesPanelModel(AgentViewModel &model, QObject *parent) : QObject(parent), m_model(&model)
{
    connect(&model, &AgentViewModel::workingDirectoryChanged, this, &FilesPanelModel::reload);
    connect(&model, &AgentViewModel::currentFileChanged, this, [this] {
        if (m_follow)
            followCurrentFile();
    });
    connect(&model, &AgentViewModel::touchedFilesChanged, this,
            [this] { m_tree.setTouches(m_model->touchedFiles()); });
    for (auto signal : {&AgentViewModel::fileVersionsChanged, &AgentViewModel::changedLinesChanged})
        connect(&model, signal, this, &FilesPanelModel::selectionActivityChanged);
    m_tree.setTouches(model.touchedFiles());
    followCurrentFile();
    reload();
}

AgentViewModel &FilesPanelModel::session() const
{
    return *m_model;
}

void FilesPanelModel::reload()
{
    if (!m_model)
        return;
    // The flag starts out true, so the constructor's reload emits no loadingChanged, and neither
    // does a reload that overlaps a running walk.
    if (!m_loading) {
        m_loading = true;
        Q_EMIT loadingChanged();
    }
    // After two quick calls numbered 1 and 2, result 1 finds m_request at 2 and is dropped;
    // loading stays true until result 2 is applied.
    reloadIn(this, m_model->workingDirectory(), ++m_request);
}

// Static and with its arguments by value, because the coroutine can outlive the panel. The guarded
// pointer is tested after the wait and again when the queued call runs.
QCoro::Task<> FilesPanelModel::reloadIn(QPointer<FilesPanelModel> self, QUrl folder, quint64 request)
{
    auto [tree, cut] = co_await QtConcurrent::run([folder] {
        int budget = FileTree::snapshotBudget;
        bool isCut = false;
        QList<FileNode> nodes = FileTree::children(folder, budget, &isCut);
        return std::pair(std::move(nodes), isCut);
    });
    if (!self)
        co_return;
    // Applied from the event loop: a walk that ended before it was awaited
    // resumes here at once, and the caller still sees the panel loading.
    QMetaObject::invokeMethod(
        self.data(),
        [self, request, tree = std::move(tree), cut = cut]() mutable {
            // A later request's walk decides; this one ran to its end for nothing.
            if (!self || request != self->m_request)
                return;
            // Set before the tree, so that a slot run by the model's reset or by treeChanged reads
            // the flag that belongs to the new snapshot. Such a slot still sees loading() as true.
            self->m_treeCut = cut;
            self->m_tree.setTree(std::move(tree));
            Q_EMIT self->treeChanged();
            self->m_loading = false;
            Q_EMIT self->loadingChanged();
        },
        Qt::QueuedConnection);
}

void FilesPanelModel::select(const std::optional<QUrl> &url)
{
    // Leaves following as it is: while that is on, the agent's next change of file replaces this
    // choice.
    setSelection(url);
}

void FilesPanelModel::setSelection(const std::optional<QUrl> &url)
{
    if (url == m_selection)
        return;
    m_selection = url;
    Q_EMIT selectionChanged();
}

void FilesPanelModel::followCurrentFile()
{
    // With no current file, the previous selection stays.
    if (m_model && m_model->currentFile())
        setSelection(QUrl::fromLocalFile(*m_model->currentFile()));
}

void FilesPanelModel::toggleFollow()
{
    m_follow = !m_follow;
    Q_EMIT followChanged();
    if (m_follow)
        followCurrentFile();
}

void FilesPanelModel::close()
{
    if (m_model)
        m_model->setShowFiles(false);
}

void FilesPanelModel::expandSelection()
{
    if (m_model && m_selection)
        m_model->setFullScreenFile(*m_selection);
}

qint64 FilesPanelModel::selectionVersion() const
{
    if (!m_model || !m_selection)
        return 0;
    // A file without a recorded version also gives 0.
    return m_model->fileVersions().value(m_selection->path(), 0);
}

QSet<qint64> FilesPanelModel::selectionChangedLines() const
{
    if (!m_model || !m_selection)
        return {};
    return m_model->changedLines().value(m_selection->path());
}

QString FilesPanelModel::icon(const FileNode &node)
{
    if (node.isDirectory)
        return u"folder.fill"_s;
    const QString name = node.name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // "Photo.JPG" gives "jpg" and so the photo symbol; "README" has no dot, matches no set and
    // ends at "doc".
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (ext == u"swift")
        return u"swift"_s;
    static const QSet<QString> text{u"md"_s, u"markdown"_s, u"txt"_s};
    static const QSet<QString> data{u"json"_s, u"yaml"_s, u"yml"_s, u"toml"_s, u"plist"_s};
    static const QSet<QString> images{u"png"_s, u"jpg"_s, u"jpeg"_s, u"gif"_s, u"webp"_s, u"heic"_s, u"pdf"_s};
    if (text.contains(ext))
        return u"doc.text"_s;
    if (data.contains(ext))
        return u"curlybraces"_s;
    if (images.contains(ext))
        return u"photo"_s;
    return u"doc"_s;
}

QString FilesPanelModel::cutNotice()
{
    return QLocale().toString(FileTree::snapshotBudget)
        + u" entries shown, nearest the top first: the folder holds more than the panel lists."_s;
}

FilesPanelModel::TouchMark FilesPanelModel::touchMark(FileTouch touch)
{
    if (touch == FileTouch::edited)
        return {u"pencil"_s, ColorRole::orange, u"Edited by the agent"_s};
    return {u"eye"_s, ColorRole::secondary, u"Read by the agent"_s};
}

} // namespace pellox
