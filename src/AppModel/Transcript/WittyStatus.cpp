/*
 * Produces one-line status texts by asking the on-device model, screening what it answers and
 * falling back to fixed lines. Each model operation only fills in an Operation record; ask() then
 * runs it through the same steps: availability, generation, the operation's filter, one log entry.
 * An empty optional means that no usable line came back, whatever the cause, so the caller has to
 * supply a replacement, as workingLine() does with a random phrase. Apart from constant lists, the
 * operations share only the log file, which is written from worker threads.
 */
#include "AppModel/Transcript/WittyStatus.h"

#include "AgentCore/FileSessionLog.h"
#include "Support/AppendOnlyFile.h"
#include "Support/Paths.h"
#include "Support/Error.h"
#include "Support/Text.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QCoroFuture>
#include <QtConcurrent>

#include <array>

namespace pellox::WittyStatus {

using namespace Qt::StringLiterals;

namespace {

Q_LOGGING_CATEGORY(lcWitty, "pellox.status")

const QString skippedOutcome = u"skipped — on-device model unavailable"_s;
// The three texts ending in an arrow are prefixes: the raw answer or the error description is
// appended to them. The skipped outcome above is a complete text, since without a model there is
// no answer to show.
const QString rejectedOutcome = u"fallback ← "_s;
const QString refusedOutcome = u"fallback (refusal/empty) ← "_s;
const QString errorOutcome = u"fallback (error) ← "_s;

// Used where closing punctuation belongs to the line: a quoted "Welcome back." loses its quotes
// and keeps its full stop.
const QString quotes = u"\"'`"_s;
// Used for lines cut to one sentence, where the final stop goes as well, so that "Parsing..."
// becomes "Parsing" before an ellipsis is added.
const QString quotesAndStops = u"\"'`. "_s;

// Phrases in this and the following lists must be lower case, because containsAny() lowers only
// the text it searches. An entry with a capital would match nothing.
const QStringList apologies = {u"i'm sorry"_s, u"i cannot"_s, u"i can't"_s, u"cannot assist"_s, u"i apologize"_s};
const QStringList workingRefusals = {u"i'm sorry"_s,   u"i am sorry"_s,    u"i cannot"_s,     u"i can't"_s,
                                     u"i apologize"_s, u"cannot assist"_s, u"can't assist"_s, u"cannot comply"_s};
// Must stay below workingRefusals, which it copies during static initialization in order of
// definition. The additions catch answers that thank the developer or tell the reader to do
// something. They match as substrings, so "thank" also covers "Thanks" and "thankful".
const QStringList cardRejections = workingRefusals + QStringList{
    u"keep me posted"_s, u"let me know"_s,  u"stay tuned"_s,    u"check back"_s,          u"hang tight"_s,
    u"sit tight"_s,      u"hold tight"_s,   u"watch this space"_s, u"thank"_s,            u"good to know"_s,
    u"noted, thanks"_s,  u"appreciate"_s,   u"for letting me know"_s, u"for the heads"_s, u"will keep"_s};
const QStringList noteRefusals = {u"i'm sorry"_s,     u"i am sorry"_s,    u"i cannot"_s,   u"i can't"_s,
                                  u"cannot assist"_s, u"can't assist"_s, u"i apologize"_s};

// The list must not be empty: the bound is exclusive, so 15 lines give an index from 0 to 14,
// while an empty list has no valid index. Returns a copy, which lets callers pass a local list.
QString pick(const QStringList &lines)
{
    return lines.at(QRandomGenerator::system()->bounded(qsizetype(lines.size())));
}

// Plain substring search without word boundaries; an empty phrase list matches nothing.
bool containsAny(const QString &text, const QStringList &phrases)
{
    const QString lower = text.toLower();
    return std::any_of(phrases.cbegin(), phrases.cend(), [&](const QString &phrase) { return lower.contains(phrase); });
}

// How one of the one-line filters treats an answer.
struct LineRules {
    // Keeps only what stands before the first full stop that is followed by a space.
    bool firstSentence = false;
    // A view, like prefix, and rejected is a reference: the strings and lists behind them must
    // outlive the rules. The callers pass constants and literals for this reason.
    QStringView trimmed;
    const QStringList &rejected;
    bool ellipsis = false;
    qsizetype maxCharacters = 80;
    QStringView prefix{};
};

// Applies the rules in a fixed order: first line, first sentence, trimming, rejection, ellipsis,
// length, prefix. Returns nothing for an answer that is blank or holds a rejected phrase.
std::optional<QString> cleanLine(const QString &raw, const LineRules &rules)
{
    QString text = raw.trimmed();
    const QStringList pieces = text.split(u'\n', Qt::SkipEmptyParts);
    // A blank answer splits into no pieces; text then stays empty and is rejected below.
    if (!pieces.isEmpty())
        text = pieces.first();
    if (rules.firstSentence) {
        // The space is part of the search so that dots inside names don't cut: "Node.js woes.
        // Please wait" becomes "Node.js woes".
        const qsizetype stop = text.indexOf(u". "_s);
        if (stop >= 0)
            text = text.left(stop);
    }
    // Trimming has to follow the sentence cut, which can separate a pair of quotes: "On it.
    // Starting now." in quotes is cut to an opening quote and On it, and the leftover quote is
    // removed here.
    text = Text::trimCharacters(text, rules.trimmed);
    // Only the part that was kept is searched. "On it. Keep me posted." passes as a card line
    // because its second sentence is already gone.
    if (text.isEmpty() || containsAny(text, rules.rejected))
        return std::nullopt;
    if (rules.ellipsis && !text.endsWith(u'…'))
        text += u'…';
    // The limit counts the ellipsis but not the prefix, so a card line may hold 100 graphemes plus
    // the hourglass and its space. Cutting by graphemes avoids splitting a combined character.
    return rules.prefix.toString() + Text::leftGraphemes(text, rules.maxCharacters);
}

// One on-device operation: what it asks, how, and how it screens and logs the answer.
struct Operation {
    QString instructions;
    QString prompt;
    double temperature;
    int maximumResponseTokens;
    SystemLanguageModel::GenerationSchema schema;
    // A plain function pointer, so a filter can capture nothing. It must accept an empty string,
    // which is what ask() passes when the model's reply lacks the field.
    std::optional<QString> (*filter)(const QString &);
    // Put before the raw answer in the log when the filter turns it down.
    QString rejectedPrefix;
    // Written after "PROMPT:" in the log in place of the prompt that was sent.
    QString label;
};

// Builds a schema with exactly one property, which ask() relies on when it takes the first one as
// the answer's field.
SystemLanguageModel::GenerationSchema record(const QString &type, const QString &field, const QString &guide)
{
    return {.type = type, .description = std::nullopt, .properties = {{.name = field, .description = guide}}};
}

// The entry is written off the GUI thread; several operations may log at once.
QCoro::Task<> logOffThread(QString prompt, QString outcome)
{
    // The lambda holds its own copies of both strings, since it runs on a pool thread. Awaiting it
    // means that an operation's result reaches the caller after its log entry has been attempted.
    co_await QtConcurrent::run([prompt, outcome] { log(prompt, outcome); });
}

// Runs one operation and turns every unusable outcome into an empty optional, so exceptions from
// the model don't reach the caller. Both parameters are taken by value because they must live in
// the coroutine across its suspensions; the callers' temporaries are gone by then.
QCoro::Task<std::optional<QString>> ask(Operation operation, SystemLanguageModel model)
{
    if (model.availability() != SystemLanguageModel::Availability::available) {
        co_await logOffThread(operation.label, skippedOutcome);
        co_return std::nullopt;
    }
    // Read from the schema itself, so the name requested and the name looked up can't drift apart.
    const QString field = operation.schema.properties.first().name;
    QString answer;
    std::exception_ptr failure;
    try {
        const QJsonObject filled = co_await model.generate(
            operation.instructions, operation.prompt, operation.schema, true,
            {.temperature = operation.temperature, .maximumResponseTokens = operation.maximumResponseTokens});
        // A missing or non-string field gives an empty string here, which both kinds of filter
        // reject, so it is logged as a rejected answer and not as an error.
        answer = filled.value(field).toString();
    } catch (...) {
        // C++ forbids co_await inside a catch handler, so the exception is stored and logged after
        // the block.
        failure = std::current_exception();
    }
    if (failure) {
        co_await logOffThread(operation.label, errorOutcome + describeError(failure));
        co_return std::nullopt;
    }
    const std::optional<QString> line = operation.filter(answer);
    // An accepted line is logged as cleaned, a rejected one as the model gave it. For the working
    // line, "Untangling the yak" is logged as "Untangling the yak…", while an apology appears
    // whole behind its prefix.
    co_await logOffThread(operation.label, line ? *line : operation.rejectedPrefix + answer);
    co_return line;
}

// A separate coroutine, so that the model and context live in its own frame. If the narrator's
// lambda were the coroutine, its captured model would be lost once the lambda was destroyed during
// a suspension.
QCoro::Task<std::optional<QString>> narrate(SystemLanguageModel model, QString context)
{
    if (!SystemLanguageModel::isOperatingSystemSupported())
        co_return std::nullopt;
    co_return co_await appleIntelligenceEmptyReplyNote(std::move(context), std::move(model));
}

} // namespace

// ---- Fixed lines ----

const QStringList &composerNudges()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList lines = {
        u"Roses are #FF0000, violets are #0000FF…"_s, u"There once was a prompt left unwritten…"_s,
        u"Type a wish; I'll pretend I can grant it."_s, u"Give me a task, I'll give you a chart."_s,
        u"Whisper a regex; watch me weep."_s,          u"Hum a few bars — I'll write the rest."_s,
        u"Two hard things: naming this placeholder."_s, u"Ask me to overengineer something small."_s,
        u"Speak, friend, and enter… a prompt."_s,      u"A semicolon walks into a bar;"_s,
        u"What shall we ship and then revert?"_s,      u"I'm here — caffeinated and concurrent."_s,
        u"There once was a coder named you…"_s,        u"Tell me your bug; I'll feign surprise."_s,
        u"Describe it badly; I'll guess gamely."_s,    u"Recursion joke: see 'recursion joke.'"_s,
    };
    return lines;
}

const QStringList &fallbacks()
{
    // Each phrase ends with an ellipsis, matching what clean() enforces on the model's line that
    // may replace it.
    static const QStringList lines = {
        u"Reticulating splines…"_s,       u"Bribing the compiler…"_s,
        u"Summoning a daemon…"_s,         u"Consulting the rubber duck…"_s,
        u"Negotiating with the borrow checker…"_s, u"Spinning up neurons…"_s,
        u"git blame-ing the universe…"_s, u"sudo make me a sandwich…"_s,
        u"Defragging my thoughts…"_s,     u"Untangling the yak…"_s,
        u"Resolving merge conflicts in my head…"_s, u"Counting to 0b1010…"_s,
        u"Paging Dr. Turing…"_s,          u"Overclocking optimism…"_s,
        u"Recursion: see recursion…"_s,
    };
    return lines;
}

QString randomNudge()
{
    return pick(composerNudges());
}

QString randomFallback()
{
    return pick(fallbacks());
}

QString greetingFallback(const QString &home)
{
    // Not static, unlike the other lists, because three of the lines contain this call's folder.
    const QStringList lines = {
        u"Ready when you are."_s,
        u"Let's build something in "_s + home + u"."_s,
        u"Fresh session in "_s + home + u" — what's the plan?"_s,
        u"All set. What are we working on?"_s,
        u"Ready to dig into "_s + home + u"."_s,
        u"Clean slate. Let's make something great."_s,
    };
    return pick(lines);
}

QString cardWorkingCommentFallback(const QString &instruction)
{
    static const QStringList openers = {u"On it —"_s,           u"Digging in —"_s,      u"Getting started —"_s,
                                        u"Rolling up my sleeves —"_s, u"Right, let's go —"_s, u"Picking this up —"_s};
    // "Fix login" may give "⏳ On it — Fix login". The hourglass matches the prefix in
    // cleanCardLine(), but no length limit applies here.
    return u"⏳ "_s + pick(openers) + u" "_s + instruction;
}

// ---- Screening ----

std::optional<QString> cleanGreeting(const QString &raw)
{
    // Keeps later sentences on the first line, up to the default 80 graphemes: "Hi there. Ready?"
    // passes whole.
    return cleanLine(raw, {.trimmed = quotes, .rejected = apologies});
}

std::optional<QString> cleanNudge(const QString &raw)
{
    return cleanLine(raw, {.trimmed = quotes, .rejected = apologies});
}

std::optional<QString> clean(const QString &raw)
{
    // "Untangling the cache. Please wait." becomes "Untangling the cache…". An answer that already
    // ends with an ellipsis doesn't get a second one.
    return cleanLine(raw, {.firstSentence = true, .trimmed = quotesAndStops, .rejected = workingRefusals,
                           .ellipsis = true, .maxCharacters = 64});
}

std::optional<QString> cleanCardLine(const QString &raw)
{
    return cleanLine(raw, {.firstSentence = true, .trimmed = quotesAndStops, .rejected = cardRejections,
                           .maxCharacters = 100, .prefix = u"⏳ "});
}

// Doesn't use cleanLine(), since a note may span several sentences or lines. It demands the word
// "continue" in any case, because the note has to tell the user how to resume.
std::optional<QString> cleanNote(const QString &raw)
{
    QString text = raw;
    text.remove(u"```"_s);
    // The set covers quotes, backticks, newlines and spaces; trimmed() then takes other white
    // space, such as tabs, from the ends.
    text = Text::trimCharacters(text, u"\"'`\n ").trimmed();
    // Twelve graphemes are enough, eleven are not. "Continue?" has the required word but only
    // nine, so it is rejected.
    if (Text::graphemeCount(text) < 12 || containsAny(text, noteRefusals) || !text.toLower().contains(u"continue"_s))
        return std::nullopt;
    return Text::leftGraphemes(text, 280);
}

// ---- On-device operations ----

QCoro::Task<std::optional<QString>> appleIntelligenceGreeting(QString home, Model model)
{
    // Not a coroutine itself: it hands over a complete Operation and returns the task of ask().
    // The word range in the instructions is only a request; the filter enforces a length in
    // graphemes.
    return ask({.instructions = u"You write a single short, warm welcome line shown when a developer opens a new\n"
                                u"coding session in an AI dev tool. 4–10 words, friendly and a little playful, clean,\n"
                                u"no emoji. You may nod to their project folder by name. Never ask the user to set up\n"
                                u"keys or configure anything."_s,
                .prompt = u"Project folder: "_s + home,
                .temperature = 1.0,
                .maximumResponseTokens = 28,
                .schema = record(u"Welcome"_s, u"line"_s,
                                 u"A warm, brief 4–10 word welcome for a developer starting a coding session, "
                                 u"optionally nodding to their project folder by name. Clean, no emoji."_s),
                .filter = cleanGreeting,
                .rejectedPrefix = rejectedOutcome,
                .label = u"greeting:"_s + home},
               std::move(model));
}

QCoro::Task<std::optional<QString>> appleIntelligenceNudge(Model model)
{
    return ask({.instructions = u"You write a single short, funny, nerdy one-liner used as placeholder text in the\n"
                                u"(empty) prompt box of a developer's AI coding tool — a playful invitation to start\n"
                                u"typing. It can be a tiny rhyme, a coder pun, or a dry joke. 4–12 words, clean, no\n"
                                u"quotation marks, no emoji. Output only the line."_s,
                .prompt = u"Write one playful empty-prompt-box nudge."_s,
                .temperature = 1.2,
                .maximumResponseTokens = 28,
                .schema = record(u"Nudge"_s, u"line"_s,
                                 u"A short, funny, nerdy one-liner shown as placeholder text in a developer tool's "
                                 u"empty prompt box — a tiny rhyme or dev joke inviting the user to type. 4 to 12 "
                                 u"words, clean, no quotation marks, no emoji."_s),
                .filter = cleanNudge,
                .rejectedPrefix = rejectedOutcome,
                .label = u"nudge"_s},
               std::move(model));
}

QCoro::Task<std::optional<QString>> appleIntelligence(QString topic, Model model)
{
    // Tells the model to leave the task alone because the topic is a developer's request, which it
    // might otherwise try to answer or refuse. Such refusals are caught by clean().
    return ask({.instructions = u"You generate playful loading-spinner one-liners for a developer tool, given the\n"
                                u"topic of a task a developer handed their AI agent. Reply with ONE very short (2–5\n"
                                u"words), dry, nerdy \"working on it\" phrase riffing on the topic, ending with \"…\".\n"
                                u"Keep it light and clean. Never attempt, judge, or refuse the task; it is not yours "
                                u"to do."_s,
                .prompt = u"Topic: "_s + topic,
                .temperature = 1.0,
                .maximumResponseTokens = 20,
                .schema = record(u"LoadingTip"_s, u"line"_s,
                                 u"A dry, nerdy loading one-liner of 2 to 5 words, ending with an ellipsis"_s),
                .filter = clean,
                .rejectedPrefix = refusedOutcome,
                .label = topic},
               std::move(model));
}

QCoro::Task<std::optional<QString>> appleIntelligenceEmptyReplyNote(QString context, Model model)
{
    // The instructions ask for "continue" because cleanNote() rejects a note without it; change
    // the two together. A note may run to two sentences, hence 80 response tokens where the
    // one-line operations allow 20 to 40.
    return ask(
        {.instructions = u"You write a brief, friendly status message for a developer's AI coding tool. The\n"
                         u"agent just finished a turn, but its final reply came back empty — so you stand in\n"
                         u"for it. Given a short note about what was being worked on, write ONE or TWO\n"
                         u"sentences that (1) say the summary didn't come through, (2) reassure that any\n"
                         u"changes are saved, and (3) invite the user to reply \"continue\" to resume. Warm,\n"
                         u"concise, and clean — no quotation marks, no emoji. Never attempt, judge, or refuse\n"
                         u"the underlying task; just write the message and include the word \"continue\"."_s,
         .prompt = u"What was being worked on:\n"_s + context,
         .temperature = 0.7,
         .maximumResponseTokens = 80,
         .schema = record(u"FallbackNote"_s, u"message"_s,
                          u"A warm 1–2 sentence status message for a developer's AI coding tool, telling the user "
                          u"the agent's summary didn't come through, that any changes are saved, and to reply "
                          u"\"continue\" to resume. No quotation marks, no emoji."_s),
         .filter = cleanNote,
         .rejectedPrefix = rejectedOutcome,
         .label = u"empty-reply"_s},
        std::move(model));
}

QCoro::Task<std::optional<QString>> appleIntelligenceCardComment(QString instruction, Model model)
{
    // The forbidden phrasings correspond to entries in cardRejections, which screens out answers
    // that ignore the instructions. A new prohibition here needs a matching entry there to be
    // enforced.
    return ask(
        {.instructions =
             u"You write ONE short acknowledgement line for an AI coding agent that is STARTING work\n"
             u"on a task a developer just handed it on a Kanban card. The line is FROM the agent TO\n"
             u"the developer, confirming it has picked the task up and is beginning now — like \"On\n"
             u"it\", \"Got it — starting now\", \"Digging in\", or \"Acknowledged, starting now\". 3–10\n"
             u"words, casual and warm; you may lightly nod to the task. Clean, no emoji, no\n"
             u"quotation marks. Write ONLY the acknowledgement, and obey ALL of these:\n"
             u"- NEVER thank the developer or react as if being told news. \"Good to know\", \"Thanks\n"
             u"  for letting me know\", \"Noted, thanks\" are WRONG — the agent is committing to act,\n"
             u"  not receiving information.\n"
             u"- NEVER direct the reader to do anything (\"keep me posted\", \"let me know\", \"stay\n"
             u"  tuned\", \"check back\").\n"
             u"- Never attempt, judge, or refuse the task; just acknowledge that you're starting it."_s,
         .prompt = u"Task: "_s + instruction,
         .temperature = 1.0,
         .maximumResponseTokens = 40,
         .schema = record(u"CardWorkingLine"_s, u"line"_s,
                          u"A short acknowledgement (3–10 words) from an AI coding agent CONFIRMING it is starting "
                          u"the task it was just given — e.g. 'On it', 'Got it — starting now', 'Digging in'. Never "
                          u"thank the reader or react as if told news. Clean, no emoji, no quotation marks."_s),
         .filter = cleanCardLine,
         .rejectedPrefix = refusedOutcome,
         .label = u"card-comment:"_s + instruction},
        std::move(model));
}

// ---- Callers' paths ----

QCoro::Task<QString> workingLine(QString titleSeed, Model model)
{
    if (SystemLanguageModel::isOperatingSystemSupported()) {
        // An empty seed would leave the model nothing to riff on, so a fixed topic stands in and
        // also becomes the log label.
        const QString topic = titleSeed.isEmpty() ? u"analyze the attached files"_s : titleSeed;
        if (std::optional<QString> line = co_await appleIntelligence(topic, std::move(model)))
            co_return *line;
    }
    // Reached both without system support and after any failed attempt, so the caller gets a line
    // in each case.
    co_return randomFallback();
}

Agent::Narrator emptyReplyNarrator(Model model)
{
    // Copies the captured model on each call, leaving the narrator usable for further replies.
    return [model](QString context) { return narrate(model, std::move(context)); };
}

// ---- Log ----

QString logFilePath()
{
    return QDir(FileSessionLog::logsDirectory()).filePath(u"witty.log"_s);
}

// Called from pool threads, possibly several at once, so it must not touch GUI objects or
// unguarded shared state.
void log(const QString &prompt, const QString &outcome)
{
    const QString path = logFilePath();
    // The folder has to exist before the open below, which is given only the file's path.
    Paths::makeFolders(QFileInfo(path).absolutePath());
    // The whole entry is assembled first so that it can go out in a single write; separate writes
    // for prompt and outcome could interleave with another thread's entry.
    const QByteArray entry = (u"PROMPT: "_s + prompt + u"\nOUTCOME: "_s + outcome + u"\n---\n"_s).toUtf8();
    // One write at the end of the file, so entries written at once stay whole;
    // created for this user alone; a FIFO, device or folder in its place is
    // never waited on.
    const AppendOnlyFile::Opened opened = AppendOnlyFile::open(path, S_IRUSR | S_IWUSR);
    // Without a file the entry is dropped, and the warning depends on isNewRefusal(), so a lasting
    // problem need not be reported for every entry.
    if (opened.file)
        opened.file->write(entry);
    else if (AppendOnlyFile::isNewRefusal(path, opened.refusal))
        qCWarning(lcWitty, "the one-liner log is not written: %s", qUtf8Printable(opened.refusal));
}

} // namespace pellox::WittyStatus
