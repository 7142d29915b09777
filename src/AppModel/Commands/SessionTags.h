#pragma once

#include "AppModel/Commands/SessionCategory.h"

#include <QList>
#include <QStringView>

namespace pellox {

// The record a system language model is asked to fill for a session's tags
// (not requested on Linux, which has no such model; see GeneratedTitle).
struct SessionTags {
    QList<SessionCategory> tags;

    static constexpr QStringView tagsDescription = u"1 to 4 distinct tags describing this session, most relevant first";
};

} // namespace pellox
