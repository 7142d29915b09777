#pragma once

// The note above the composer while the session shown was written by a newer
// version of Pellox, and what the composer's controls say meanwhile.
namespace pellox::ReadOnlyBar {

inline constexpr auto title = "This session is open read-only";
inline constexpr auto detail =
    "It was written by a newer version of Pellox. You can read and copy it here, but nothing can be sent "
    "and nothing is saved, so its file stays as that version wrote it.";
// The composer's prompt and its controls' help meanwhile.
inline constexpr auto composerPrompt = "Read-only: written by a newer version of Pellox";
inline constexpr auto controlsHelp = "This session was written by a newer version of Pellox and can't be changed here";

} // namespace pellox::ReadOnlyBar
