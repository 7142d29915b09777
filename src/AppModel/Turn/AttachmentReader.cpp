#include "AppModel/Turn/AttachmentReader.h"

#include "AppModel/Session/SessionSupport.h"
#include "ToolKit/ImageMime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringDecoder>

#include <vector>

using namespace Qt::StringLiterals;

namespace pellox::AttachmentReader {

namespace {

// At most `cap` bytes from the start of the open file.
QByteArray readHead(QFile &file, qint64 cap)
{
    return file.read(cap);
}

// Text of a head read up to `cap` from a file of `size` bytes: a head that
// stopped at the cap loses only its cut character.
QString textOf(const QByteArray &head, qint64 size, qint64 cap)
{
    const bool cut = head.size() == cap && size > cap;
    return utf8Text(cut ? wholeCharacters(head) : head);
}

bool isSourceFile(const QFileInfo &info)
{
    const QString name = info.fileName().toLower();
    const QString extension = info.suffix().toLower();
    const QStringList &words = sourceWords();
    return words.contains(name) || (!extension.isEmpty() && words.contains(extension));
}

} // namespace

const QStringList &skippedFolders()
{
    static const QStringList names = {
        u".git"_s,   u"node_modules"_s, u".build"_s,       u"build"_s,         u"dist"_s,
        u".swiftpm"_s, u"__pycache__"_s, u".venv"_s,       u"venv"_s,          u".mypy_cache"_s,
        u".pytest_cache"_s, u"Pods"_s,  u"DerivedData"_s,  u"target"_s,
    };
    return names;
}

const QStringList &sourceWords()
{
    static const QStringList words = {
        u"swift"_s, u"py"_s,   u"js"_s,   u"ts"_s,    u"tsx"_s,  u"jsx"_s,  u"rs"_s,     u"go"_s,
        u"java"_s,  u"kt"_s,   u"scala"_s, u"c"_s,    u"cpp"_s,  u"cc"_s,   u"h"_s,      u"hpp"_s,
        u"m"_s,     u"mm"_s,   u"rb"_s,   u"php"_s,   u"cs"_s,   u"sh"_s,   u"bash"_s,   u"sql"_s,
        u"json"_s,  u"yaml"_s, u"yml"_s,  u"toml"_s,  u"xml"_s,  u"html"_s, u"css"_s,    u"scss"_s,
        u"less"_s,  u"md"_s,   u"txt"_s,  u"csv"_s,   u"tsv"_s,  u"env"_s,  u"cfg"_s,    u"ini"_s,
        u"conf"_s,  u"dockerfile"_s, u"makefile"_s, u"gemfile"_s, u"gradle"_s, u"vue"_s, u"svelte"_s,
    };
    return words;
}

QByteArray wholeCharacters(const QByteArray &bytes)
{
    // The lead byte of the last character: at most three continuation bytes back.
    qsizetype lead = bytes.size() - 1;
    while (lead >= 0 && lead >= bytes.size() - 4 && (uchar(bytes[lead]) & 0xC0) == 0x80)
        --lead;
    if (lead < 0)
        return bytes;
    const uchar first = uchar(bytes[lead]);
    qsizetype length = 1;
    if ((first & 0xE0) == 0xC0)
        length = 2;
    else if ((first & 0xF0) == 0xE0)
        length = 3;
    else if ((first & 0xF8) == 0xF0)
        length = 4;
    if (bytes.size() - lead < length)
        return bytes.left(lead);
    return bytes;
}

QString utf8Text(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

Attachment readFile(const QString &path)
{
    const QFileInfo info(path);
    Attachment attachment{.name = info.fileName()};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return attachment;
    // The size as the file system gives it: the file is not read for it.
    const qint64 size = info.size();
    attachment.bytes = size;
    const QByteArray head = readHead(file, maxTextBytes);
    attachment.content = textOf(head, size, maxTextBytes);

    // Only a picture is read further: by its name or first bytes, or a
    // format the image reader knows by its first bytes.
    const std::optional<QString> mime = imageMime(head, attachment.name);
    if (!file.seek(0) || (!mime && QImageReader::imageFormat(&file).isEmpty()) || !file.seek(0))
        return attachment;
    if (size <= maxImageDataURLBytes) {
        // Small enough to send: the whole picture is held once, for both.
        const QByteArray whole = file.readAll();
        attachment.thumbnailData = SessionSupport::thumbnail(whole, thumbnailPixels);
        if (attachment.thumbnailData && mime)
            attachment.imageDataURL = u"data:"_s + *mime + u";base64,"_s + QString::fromLatin1(whole.toBase64());
        return attachment;
    }
    // Too large to send: only a thumbnail, decoded from the file.
    attachment.thumbnailData = SessionSupport::thumbnail(&file, thumbnailPixels);
    return attachment;
}

QList<Attachment> readFolder(const QString &folder)
{
    // The picked folder itself may be reached through a link; links inside it are passed over.
    const QFileInfo root(folder);
    if (!root.isDir())
        return {};
    const QString rootPath = root.canonicalFilePath();
    if (rootPath.isEmpty())
        return {};

    QList<Attachment> picked;
    qint64 total = 0;
    // Depth first, by name; a folder's entries are listed when it is reached.
    std::vector<QFileInfoList> pending;
    const auto list = [](const QString &dir) {
        // Hidden entries ("." names) are not listed; links are listed, to be passed over.
        return QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    };
    pending.push_back(list(rootPath));
    std::vector<qsizetype> positions{0};
    while (!pending.empty()) {
        QFileInfoList &entries = pending.back();
        qsizetype &position = positions.back();
        if (position >= entries.size()) {
            pending.pop_back();
            positions.pop_back();
            continue;
        }
        if (picked.size() >= maxFolderFiles || total >= maxFolderBytes)
            break;
        const QFileInfo entry = entries.at(position++);
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            if (!skippedFolders().contains(entry.fileName())) {
                QFileInfoList inner = list(entry.absoluteFilePath());
                pending.push_back(std::move(inner));
                positions.push_back(0);
            }
            continue;
        }
        if (!entry.isFile() || !isSourceFile(entry))
            continue;
        QFile file(entry.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = readHead(file, maxFolderFileBytes);
        total += data.size();
        const QString path = QDir::cleanPath(entry.absoluteFilePath());
        QString name = entry.fileName();
        if (path.startsWith(rootPath + u'/'))
            name = path.mid(rootPath.size() + 1);
        picked.append(Attachment{.name = name,
                                 .content = textOf(data, entry.size(), maxFolderFileBytes),
                                 .bytes = data.size()});
    }
    return picked;
}

} // namespace pellox::AttachmentReader
