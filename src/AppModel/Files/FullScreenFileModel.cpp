/*
 * Drives the full-screen view of one file, from choosing what to show to running an edit from read
 * to save. beginEdit() numbers each request, open() reads and checks the file on a worker thread,
 * and beginEditIn() moves the result into the members when it comes back. save() turns the draft
 * or the grid rows into text again and hands it to the session with the version and text the edit
 * began from. The session is held by a guarded pointer, so queries fall back to zero or empty
 * values once it is gone. The changed() signal carries no details: a listener asks for the state
 * again.
 */
#include "AppModel/Files/FullScreenFileModel.h"

#include "AppModel/Files/FileContentReader.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/SaveOutcome.h"
#include "Support/Error.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace pellox {

FullScreenFileModel::FullScreenFileModel(AgentViewModel &model, QUrl url, QObject *parent)
    : QObject(parent), m_model(&model), m_url(std::move(url))
{
    // Nothing here filters by file, so a session change that concerns another file raises
    // changed() too.
    for (auto signal : {&AgentViewModel::fileVersionsChanged, &AgentViewModel::changedLinesChanged,
                        &AgentViewModel::notebookChanged})
        connect(&model, signal, this, &FullScreenFileModel::changed);
}

QString FullScreenFileModel::name() const
{
    return QFileInfo(m_url.path()).fileName();
}

bool FullScreenFileModel::isTableFile() const
{
    const QString ext = QFileInfo(m_url.path()).suffix().toLower();
    return ext == u"csv" || ext == u"tsv";
}

QChar FullScreenFileModel::delimiter() const
{
    return CSVTable::delimiter(QFileInfo(m_url.path()).suffix());
}

bool FullScreenFileModel::canEdit() const
{
    // The suffix is lower-cased before the lookup, so "CSV" and "csv" get the same answer.
    return AgentViewModel::editableExtensions().contains(QFileInfo(m_url.path()).suffix().toLower());
}

std::optional<QString> FullScreenFileModel::lastEditedText() const
{
    if (!m_model)
        return std::nullopt;
    const std::optional<QString> editor = m_model->lastEditor(path());
    if (!editor)
        return std::nullopt;
    return u"\u00B7 last edited by "_s + *editor;
}

qint64 FullScreenFileModel::version() const
{
    // 0 stands both for a file the session has no version for and for a session that is gone.
    return m_model ? m_model->fileVersions().value(m_url.path(), 0) : 0;
}

QSet<qint64> FullScreenFileModel::changedLines() const
{
    return m_model ? m_model->changedLines().value(m_url.path()) : QSet<qint64>();
}

void FullScreenFileModel::setShowSource(bool on)
{
    // Setting the same value again stays silent, so listeners do not refresh for nothing.
    if (on == m_showSource)
        return;
    m_showSource = on;
    Q_EMIT changed();
}

QString FullScreenFileModel::editNoteDescription() const
{
    return u"Use Show in File Manager to edit it in your editor."_s;
}

QString FullScreenFileModel::editNoteSymbol() const
{
    // Recognizes the row-limit note by its opening words, so this prefix and the text built in
    // open() must change together. A table that failed to parse gets the question mark instead.
    return isTableFile() && m_editNote && m_editNote->startsWith(u"Too large to edit as a table"_s) ? u"tablecells"_s
                                                                                 : u"doc.questionmark"_s;
}

// Static and fed by value, because it runs on a worker thread and must not touch the model. A note
// means the editor cannot be used; text can still be set beside it when only the table step
// failed.
FullScreenFileModel::Opened FullScreenFileModel::open(const QString &path, bool table, QChar delimiter)
{
    Opened opened;
    if (std::optional<QString> refused = FileContentReader::editRefusal(path)) {
        opened.note = std::move(refused);
        return opened;
    }
    // Capped again while reading: the file may have grown since its size was read.
    const std::optional<FileContentReader::Head> head = FileContentReader::readHead(path, FileContentReader::editByteCap);
    if (!head) {
        opened.note = u"Couldn't read file"_s;
        return opened;
    }
    if (head->size > FileContentReader::editByteCap) {
        opened.note = QStringView(FileContentReader::tooLargeToEdit).toString();
        return opened;
    }
    // The byte-order mark stays in the text, so that a save writes it back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    std::optional<QString> text = decoder.decode(head->bytes);
    // The decoder runs when its result is converted to a string in the statement above, so the
    // error flag is meaningful only from here on. Being stateless, it also reports a character cut
    // off at the end of the bytes.
    if (decoder.hasError())
        text.reset();
    if (!text) {
        opened.note = u"Not a UTF-8 text file"_s;
        return opened;
    }
    opened.text = text;
    if (!table)
        return opened;
    try {
        opened.table = CSVTable::parseForEditing(*text, delimiter);
    } catch (const DecodeError &error) {
        opened.note = error.description();
        return opened;
    }
    // 2000 rows still open in the grid; 2001 give the note "Too large to edit as a table (2001
    // rows)" and the parsed rows are dropped.
    if (opened.table.rows.size() > gridRowLimit) {
        opened.note = u"Too large to edit as a table ("_s + QString::number(opened.table.rows.size()) + u" rows)"_s;
        opened.table = {};
    }
    return opened;
}

void FullScreenFileModel::beginEdit()
{
    m_opening = true;
    beginEditIn(this, ++m_request);
}

// Takes a guarded pointer instead of being a member call, because the object may be deleted while
// the read runs. What the worker needs is copied out before the await.
QCoro::Task<> FullScreenFileModel::beginEditIn(QPointer<FullScreenFileModel> self, quint64 request)
{
    const QString path = self->path();
    const bool table = self->isTableFile();
    const QChar delimiter = self->delimiter();
    Opened opened = co_await QtConcurrent::run([path, table, delimiter] { return open(path, table, delimiter); });
    // Only the newest request may write state. If beginEdit() runs twice, as requests 1 and 2, the
    // first read finds m_request at 2 and leaves; cancel() raises the number too, so a late read
    // cannot reopen the editor.
    if (!self || request != self->m_request)
        co_return;
    FullScreenFileModel &model = *self;
    model.m_opening = false;
    model.m_editBaseVersion = model.version();
    model.m_saveError.reset();
    model.m_conflict = false;
    model.m_editNote = opened.note;
    model.m_baseText = opened.text.value_or(QString());
    if (opened.text) {
        if (table && !opened.note) {
            // The rows are copied before the table is moved away: the grid edits m_editRows, while
            // m_baseTable keeps the parsed original that save() passes along for comparison.
            model.m_editRows = opened.table.rows;
            model.m_baseTable = std::move(opened.table);
        } else if (!table) {
            model.m_draft = *opened.text;
        }
    }
    model.m_editing = true;
    ++model.m_openings;
    Q_EMIT model.changed();
}

void FullScreenFileModel::save()
{
    // With a note set, the draft or rows may be empty or left from an earlier opening, so writing
    // them would replace the file with the wrong content.
    if (!canSave() || !m_model)
        return;
    const QString content =
        isTableFile() ? CSVTable::serializeEdited(m_editRows, m_baseTable, delimiter()) : m_draft;
    // The text the editor started from goes with the save: a change on disk by
    // another program is a conflict too.
    const SaveOutcome outcome = m_model->saveUserEdit(path(), m_editBaseVersion, content, m_baseText);
    switch (outcome.kind) {
    case SaveOutcome::Kind::saved:
    // Nothing to write ends the edit just as a successful save does.
    case SaveOutcome::Kind::noChange:
        m_editing = false;
        m_saveError.reset();
        m_conflict = false;
        m_editNote.reset();
        break;
    // A conflict or a failure leaves m_editing set and the draft or rows untouched, so the user's
    // work survives until a reload or cancel.
    case SaveOutcome::Kind::conflict:
        m_conflict = true;
        break;
    case SaveOutcome::Kind::failed:
        m_saveError = outcome.message;
        break;
    }
    Q_EMIT changed();
}

void FullScreenFileModel::cancel()
{
    // Disowns a read still under way; its result is dropped when it arrives.
    ++m_request;
    m_opening = false;
    m_editing = false;
    m_saveError.reset();
    m_conflict = false;
    m_editNote.reset();
    Q_EMIT changed();
}

void FullScreenFileModel::exit()
{
    if (m_model)
        m_model->setFullScreenFile(std::nullopt);
}

FullScreenFileModel::Content FullScreenFileModel::content() const
{
    if (m_editing) {
        // The note wins over both editors, since there is nothing valid to edit behind it.
        if (m_editNote)
            return Content::editNote;
        return isTableFile() ? Content::grid : Content::textEditor;
    }
    // A file without a rendered form shows as source whatever the toggle says.
    if (!kind() || m_showSource)
        return Content::source;
    return Content::rendered;
}

QString FullScreenFileModel::contentKey() const
{
    // Version 3 of /a/b.md gives "/a/b.md#3"; a new version changes the key even though the path
    // stays the same.
    return m_url.path() + u'#' + QString::number(version());
}

} // namespace pellox
