#pragma once

#include "Support/RawValue.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace pellox {

// One question the model asks the user through ask_user, as the session shows it.
struct UserQuestion {
    // How the user answers; stored as its raw text ("text", "select", "multiselect").
    enum class Kind {
        text,        // a free-form answer
        select,      // one of the options
        multiselect, // any number of the options
    };

    QUuid id;                            // new for every question
    QString prompt;                      // as the model wrote it, untrimmed
    Kind kind = Kind::text;
    QStringList options;                 // empty for a text question
    bool allowCustom = false;            // a typed answer beside the options
    std::optional<QString> placeholder;  // hint in an empty answer field

    friend bool operator==(const UserQuestion &, const UserQuestion &) = default;
};

constexpr CaseTexts<UserQuestion::Kind, 3> rawValues(UserQuestion::Kind)
{
    return {{
        {UserQuestion::Kind::text, u"text"},
        {UserQuestion::Kind::select, u"select"},
        {UserQuestion::Kind::multiselect, u"multiselect"},
    }};
}

// The kind with exactly that raw text, else none.
inline std::optional<UserQuestion::Kind> userQuestionKindFromRawValue(QStringView rawValue)
{
    return RawValue::find<UserQuestion::Kind>(rawValue);
}

} // namespace pellox
