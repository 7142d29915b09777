/*
 * Converts question kinds to their raw text and back; the switch here and the header's table spell
 * the same words, so a new kind must be added to both.
 */
#include "ToolKit/UserQuestion.h"

#include "Support/RawValue.h"

using namespace Qt::StringLiterals;

namespace pellox {

QString toString(UserQuestion::Kind kind)
{
    switch (kind) {
    case UserQuestion::Kind::text: return u"text"_s;
    case UserQuestion::Kind::select: return u"select"_s;
    case UserQuestion::Kind::multiselect: return u"multiselect"_s;
    }
    return {};
}

std::optional<UserQuestion::Kind> userQuestionKindFromRawValue(const QString &rawValue)
{
    return RawValue::find({UserQuestion::Kind::text, UserQuestion::Kind::select, UserQuestion::Kind::multiselect},
                          rawValue);
}

} // namespace pellox
