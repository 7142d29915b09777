/*
 * Lets an agent that cannot ask questions during a run hand one back at its end. framedTask puts
 * the protocol before the task, and pendingQuestion looks for the agreed line in the final
 * message.
 */
#include "ExternalAgentKit/ExternalAgentInput.h"

#include <QList>

using namespace Qt::StringLiterals;

namespace pellox::ExternalAgentInput {

namespace {

// Spaces and tabs only: a line break is not trimmed.
QStringView trimBlanks(QStringView text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

} // namespace

// The marker is inserted from the same constant that pendingQuestion searches for, so the
// instruction and the reader cannot drift apart.
const QString &protocolPreamble()
{
    static const QString preamble =
        u"You are running non-interactively on behalf of a user, through pellox. You cannot ask questions during the run. "
        u"If you hit a decision only the user can make \u2014 ambiguous or conflicting requirements, missing information, "
        u"or a risky/irreversible step you're not sure they want \u2014 do NOT guess. Stop and make the LAST line of your "
        u"reply exactly:"_s
        + u'\n' + marker.toString() + u" <one clear, concise question>"_s + u'\n'
        + u"pellox relays that question to the user and resumes you with their answer, so ask instead of assuming. "
          u"If you can complete the task safely, just do it and never emit that line."_s;
    return preamble;
}

QString framedTask(const QString &task)
{
    return protocolPreamble() + u"\n\n"_s + task;
}

// Scans every line and keeps the last question found, so a marker line counts even when more text
// follows it. With two such lines asking "A?" and "B?", the answer is "B?".
std::optional<QString> pendingQuestion(const QString &finalMessage)
{
    std::optional<QString> found;
    for (QStringView line : QStringView(finalMessage).split(u'\n')) {
        const QStringView trimmed = trimBlanks(line);
        if (!trimmed.startsWith(marker))
            continue;
        // A marker with nothing after it is ignored and leaves an earlier question in place.
        const QStringView question = trimBlanks(trimmed.sliced(marker.size()));
        if (!question.isEmpty())
            found = question.toString();
    }
    return found;
}

} // namespace pellox::ExternalAgentInput
