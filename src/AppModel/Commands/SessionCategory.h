#pragma once

#include "Support/RawValue.h"

namespace pellox {

// The tag categories a session is classified into; the raw value is the case
// name, which is what `sessionTags` stores.
enum class SessionCategory {
    coding,
    debugging,
    data,
    research,
    design,
    writing,
    devops,
    media,
    chat,
    frontend,
    backend,
    infra,
    database,
    api,
    testing,
    ml,
    security,
    docs,
    refactor,
};

constexpr CaseTexts<SessionCategory, 19> rawValues(SessionCategory)
{
    using C = SessionCategory;
    return {{
        {C::coding, u"coding"},
        {C::debugging, u"debugging"},
        {C::data, u"data"},
        {C::research, u"research"},
        {C::design, u"design"},
        {C::writing, u"writing"},
        {C::devops, u"devops"},
        {C::media, u"media"},
        {C::chat, u"chat"},
        {C::frontend, u"frontend"},
        {C::backend, u"backend"},
        {C::infra, u"infra"},
        {C::database, u"database"},
        {C::api, u"api"},
        {C::testing, u"testing"},
        {C::ml, u"ml"},
        {C::security, u"security"},
        {C::docs, u"docs"},
        {C::refactor, u"refactor"},
    }};
}

} // namespace pellox
