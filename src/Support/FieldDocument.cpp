#include "Support/FieldDocument.h"

#include "Support/Error.h"

#include <QFile>
#include <QJsonDocument>

#include <simdjson.h>

#include <cstring>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// Qt's parser refuses containers nested deeper than this; simdjson gets the
// same limit, so that both accept the same texts.
constexpr size_t maxDepth = 1024;

} // namespace

struct FieldDocument::State {
    simdjson::padded_string text{};
    simdjson::dom::parser parser{};
    simdjson::dom::element root{};
    // Set instead of `root` when Qt's parser read the text.
    std::optional<QJsonValue> qtRoot{};
};

FieldDocument::FieldDocument(std::unique_ptr<State> state) : m_state(std::move(state)) {}
FieldDocument::FieldDocument(FieldDocument &&) noexcept = default;
FieldDocument &FieldDocument::operator=(FieldDocument &&) noexcept = default;
FieldDocument::~FieldDocument() = default;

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

FieldDocument FieldDocument::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(u"cannot read %1: %2"_s.arg(path, file.errorString()));
    auto state = std::make_unique<State>();
    // Read straight into simdjson's padded buffer: no second copy of a large file.
    const qint64 size = file.size();
    state->text = simdjson::padded_string(size_t(size));
    qint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(state->text.data() + done, size - done);
        if (got <= 0)
            break;
        done += got;
    }
    if (done != size || !file.atEnd()) {
        // The file changed under us or is not a regular file: read it whole the plain way.
        file.seek(0);
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw IoError(u"cannot read %1: %2"_s.arg(path, file.errorString()));
        return parseNamed(bytes, path);
    }
    FieldDocument document(std::move(state));
    document.parseHeld(path);
    return document;
}

FieldDocument FieldDocument::parseNamed(QByteArrayView text, const QString &name)
{
    auto state = std::make_unique<State>();
    state->text = simdjson::padded_string(text.data(), size_t(text.size()));
    FieldDocument document(std::move(state));
    document.parseHeld(name);
    return document;
}

void FieldDocument::parseHeld(const QString &name)
{
    State &state = *m_state;
    // Qt's documents hold an array or an object, never a bare scalar.
    if (state.parser.allocate(state.text.size(), maxDepth) == simdjson::SUCCESS
        && state.parser.parse(state.text).get(state.root) == simdjson::SUCCESS
        && (state.root.is_object() || state.root.is_array())) {
        state.text = simdjson::padded_string();  // the document holds its own strings
        return;
    }
    // simdjson refused the text: Qt's parser decides, and names the fault.
    // (It reads integers beyond 64 bits and escapes of unpaired surrogates,
    // which JSON allows and simdjson does not.)
    const QByteArray bytes = QByteArray::fromRawData(state.text.data(), qsizetype(state.text.size()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        throw DecodeError(
            u"%1 is not valid JSON: %2 at offset %3"_s.arg(name, error.errorString()).arg(error.offset));
    }
    state.qtRoot = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    state.parser = simdjson::dom::parser();
}

} // namespace pellox
