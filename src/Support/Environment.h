#pragma once

#include <QByteArray>

// Changes to this process's own environment that are safe while other threads
// run. glibc's getenv reads the table of variables without a lock (libsecret,
// GLib and Qt call it on worker threads), while its setenv reallocates that
// table when a name is added, freeing the one a reader may be walking, and
// unsetenv shifts the entries in place, so that a reader can miss a variable
// that stays set. Here each change publishes a new table in one pointer store
// and keeps the earlier tables and strings alive for the rest of the run: a
// reader sees the environment before the change or after it, never freed
// memory. Writes through here are serialised with each other only; the
// environment of a child process is given to it explicitly instead.
namespace pellox::Environment {

// Sets `name` to `value` (an empty value is still a set variable).
void set(const char *name, const QByteArray &value);

// Removes `name`, if it is set.
void unset(const char *name);

} // namespace pellox::Environment
