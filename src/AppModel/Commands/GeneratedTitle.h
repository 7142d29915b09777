#pragma once

#include <QString>

namespace pellox {

// The record a system language model is asked to fill for a session title.
// Linux has no such model, so it is never requested; the field's description
// is kept with it for a platform that has one.
struct GeneratedTitle {
    QString title;

    static constexpr QStringView titleDescription =
        u"A specific 3–8 word title for this coding session, naming what is being worked on — like a short issue "
        u"title. Sentence case, no quotes, no trailing period, no emoji.";
};

} // namespace pellox
