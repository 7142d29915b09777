#include "Support/FieldDocument.h"

#include "Support/BoundedRead.h"
#include "Support/Error.h"
#include "Support/TextBuffer.h"

#include <QFile>
#include <QJsonDocument>

#include <simdjson.h>

#include <cstring>
#include <cerrno>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// Qt's parser refuses containers nested deeper than this; simdjson gets the
// same limit, so that both accept the same texts.
constexpr size_t maxDepth = 1024;

// A parser's buffers are sized for the largest text it has read, and the
// text needs a padded copy; mapping such buffers afresh costs more than the
// parse of a small text (page faults, above all under a hypervisor). So each
// thread keeps the buffers of its last document for the next one while they
// stay within FieldDocument::maxKeptBytes. simdjson reserves about 14 bytes
// per byte of text, so a large text's buffers are released with its
// document, and its padded copy as soon as it is parsed: the document holds
// its own copy of every string.
struct Buffers {
    simdjson::dom::parser parser{};
    TextBuffer text{};  // the text, then SIMDJSON_PADDING bytes
    size_t size = 0;

    // The bytes these buffers reserve, near enough: simdjson's stage 1 keeps
    // a 32-bit index per byte of capacity, its document a 64-bit tape word
    // and 5/3 string bytes per byte (and 9 bytes per nesting level).
    size_t reserved() const
    {
        const size_t documented = parser.doc.capacity();
        return text.capacity() + 4 * parser.capacity() + 8 * documented + 5 * documented / 3;
    }
};

thread_local std::unique_ptr<Buffers> spareBuffers;

std::unique_ptr<Buffers> takeBuffers()
{
    if (spareBuffers)
        return std::move(spareBuffers);
    return std::make_unique<Buffers>();
}

} // namespace

struct FieldDocument::State {
    std::unique_ptr<Buffers> buffers = takeBuffers();
    simdjson::dom::element root{};
    // Set instead of `root` when Qt's parser read the text.
    std::optional<QJsonValue> qtRoot{};

    char *prepare(size_t size)
    {
        buffers->size = size;
        char *text = buffers->text.reserve(size + simdjson::SIMDJSON_PADDING);
        std::memset(text + size, 0, simdjson::SIMDJSON_PADDING);
        return text;
    }

    ~State()
    {
        if (buffers && !spareBuffers && buffers->reserved() <= maxKeptBytes)
            spareBuffers = std::move(buffers);
    }
};

FieldDocument::FieldDocument(std::unique_ptr<State> state) : m_state(std::move(state)) {}
FieldDocument::FieldDocument(FieldDocument &&) noexcept = default;
FieldDocument &FieldDocument::operator=(FieldDocument &&) noexcept = default;
FieldDocument::~FieldDocument() = default;

size_t FieldDocument::keptBytes()
{
    return spareBuffers ? spareBuffers->reserved() : 0;
}

void FieldDocument::releaseKept()
{
    spareBuffers.reset();
}

FieldValue FieldDocument::root() const
{
    if (m_state->qtRoot)
        return FieldValue(*m_state->qtRoot);
    return FieldValue::wrap(&m_state->root);
}

FieldDocument FieldDocument::parse(QByteArrayView text)
{
    return parseNamed(text, u"JSON text"_s);
}

FieldDocument FieldDocument::readFile(const QString &path, qint64 cap)
{
    struct stat status {};
    const FileDescriptor file = BoundedRead::openRegular(path, BoundedRead::Links::follow, &status);
    if (status.st_size > cap)
        throw IoError(u"%1 is larger than %2 bytes"_s.arg(path, QString::number(cap)));
    auto state = std::make_unique<State>();
    // Read straight into the padded buffer: no second copy of a large file.
    const qint64 size = status.st_size;
    char *buffer = state->prepare(size_t(size));
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::read(file.get(), buffer + done, size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    char probe;
    ssize_t more;
    do
        more = ::read(file.get(), &probe, 1);
    while (more < 0 && errno == EINTR);
    if (done != size || more != 0) {
        // The file changed under us: read it whole again, still within the cap.
        if (::lseek(file.get(), 0, SEEK_SET) < 0)
            throw IoError(u"cannot read %1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return parseNamed(BoundedRead::readUpTo(file.get(), path, cap), path);
    }
    FieldDocument document(std::move(state));
    document.parseHeld(path);
    return document;
}

FieldDocument FieldDocument::parseNamed(QByteArrayView text, const QString &name)
{
    auto state = std::make_unique<State>();
    if (!text.isEmpty())
        std::memcpy(state->prepare(size_t(text.size())), text.data(), size_t(text.size()));
    else
        state->prepare(0);
    FieldDocument document(std::move(state));
    document.parseHeld(name);
    return document;
}

void FieldDocument::parseHeld(const QString &name)
{
    State &state = *m_state;
    // Qt's documents hold an array or an object, never a bare scalar.
    simdjson::dom::parser &parser = state.buffers->parser;
    const size_t size = state.buffers->size;
    const bool sized = (parser.capacity() >= size && parser.max_depth() == maxDepth)
        || parser.allocate(size, maxDepth) == simdjson::SUCCESS;
    if (sized && parser.parse(state.buffers->text.data(), size, false).get(state.root) == simdjson::SUCCESS
        && (state.root.is_object() || state.root.is_array())) {
        if (state.buffers->reserved() > maxKeptBytes)
            state.buffers->text.release();
        return;
    }
    // simdjson refused the text: Qt's parser decides, and names the fault.
    // (It reads integers beyond 64 bits and escapes of unpaired surrogates,
    // which JSON allows and simdjson does not.)
    const QByteArray bytes = QByteArray::fromRawData(state.buffers->text.data(), qsizetype(size));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        throw DecodeError(
            u"%1 is not valid JSON: %2 at offset %3"_s.arg(name, error.errorString(), QString::number(error.offset)));
    }
    state.qtRoot = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    if (state.buffers->reserved() > maxKeptBytes)
        state.buffers->text.release();
}

} // namespace pellox
