#pragma once

#include <QString>

// Keeps inline base64 image data out of model-written text wherever such text
// is shown or kept: a data URL can be megabytes of noise in a transcript.
namespace pellox::TextSanitizer {

// True when the text holds "data:image/<type>;base64," anywhere.
bool containsInlineImageData(const QString &text);

// Replaces markdown images whose target is a data URL by "🖼️ " + their alt
// text, then any remaining base64 image data URL by "(image omitted)". Text
// without "data:image" comes back unchanged.
QString stripInlineImages(const QString &text);

} // namespace pellox::TextSanitizer
