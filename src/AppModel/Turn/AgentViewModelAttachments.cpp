// Composer attachments and the sandbox switch.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Turn/AttachmentReader.h"
#include "KernelKit/PythonKernel.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace pellox {

namespace {

// Ends a replaced kernel's process, awaited by nobody; a failure is not reported.
QCoro::Task<> shutDownKernel(std::shared_ptr<PythonKernel> kernel)
{
    try {
        co_await kernel->shutdown();
    } catch (...) {
    }
}

} // namespace

void AgentViewModel::attach(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls)
        paths.append(url.toLocalFile());
    if (paths.isEmpty())
        return;
    readAttachmentsInOrder([paths] {
        QList<Attachment> read;
        for (const QString &path : paths)
            read.append(AttachmentReader::readFile(path));
        return read;
    });
}

void AgentViewModel::attachFolder(const QUrl &url)
{
    const QString folder = url.toLocalFile();
    readAttachmentsInOrder([folder] { return AttachmentReader::readFolder(folder); });
}

void AgentViewModel::attachPastedText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    Attachment pasted;
    pasted.name = QStringLiteral("Pasted text.txt");
    pasted.bytes = bytes.size();
    // The model gets the start, as of a picked file; the whole is kept for the user.
    const QByteArray sent = bytes.size() > AttachmentReader::maxTextBytes
                                ? AttachmentReader::wholeCharacters(bytes.first(AttachmentReader::maxTextBytes))
                                : bytes;
    pasted.content = sent.size() == bytes.size() ? text : AttachmentReader::utf8Text(sent);
    pasted.pasted = PastedText{.whole = text, .file = {}, .sentBytes = sent.size()};
    QList<Attachment> next = m_attachments;
    next.append(std::move(pasted));
    setAttachments(std::move(next));
}

void AgentViewModel::readAttachmentsInOrder(std::function<QList<Attachment>()> read)
{
    auto slot = std::make_shared<std::optional<QList<Attachment>>>();
    m_pendingAttachmentReads.push_back(slot);
    // The watcher goes with the view model: a read that ends later lands nowhere.
    auto *watcher = new QFutureWatcher<QList<Attachment>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, slot] {
        *slot = watcher->result();
        watcher->deleteLater();
        // A quick read waits for the slower ones picked before it.
        QList<Attachment> arrived;
        while (!m_pendingAttachmentReads.empty() && m_pendingAttachmentReads.front()->has_value()) {
            arrived.append(std::move(m_pendingAttachmentReads.front()->value()));
            m_pendingAttachmentReads.pop_front();
        }
        if (!arrived.isEmpty())
            setAttachments(m_attachments + arrived);
    });
    watcher->setFuture(QtConcurrent::run(std::move(read)));
}

void AgentViewModel::removeAttachment(const QUuid &id)
{
    QList<Attachment> kept = m_attachments;
    kept.removeIf([&id](const Attachment &attachment) { return attachment.id == id; });
    setAttachments(std::move(kept));
}

bool AgentViewModel::canSend() const
{
    if (m_isRunning || m_loadFailure || m_isReadOnly)
        return false;
    return !m_input.trimmed().isEmpty() || !m_attachments.isEmpty();
}

void AgentViewModel::setUnsandboxed(bool off)
{
    setSandboxDisabled(off);
    setAllowOutsideRoot(off);
    // Without the sandbox every tool call is asked for, from the running
    // turn's next one on; switching it back on leaves the policy as it is.
    if (off && m_approvalPolicy != ApprovalPolicy::manual)
        setApprovalPolicy(ApprovalPolicy::manual);
    std::shared_ptr<PythonKernel> old = m_kernel;
    setKernel(nullptr);
    if (old)
        shutDownKernel(std::move(old)); // nobody waits for it
}

} // namespace pellox
