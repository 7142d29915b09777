#pragma once

#include "ComputerKit/KeyCombo.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

// Synthetic mouse, keyboard and wheel input through the X server's XTEST
// extension, with fixed short pauses between events. Every operation answers
// nothing on success, else one line for the model; nothing throws.
namespace pellox::EventDriver {

// Why no input can be posted here (Wayland, no display, no XTEST), else none.
std::optional<QString> unavailable();

QCoro::Task<std::optional<QString>> click(int x, int y);
// Two clicks 80 ms apart.
QCoro::Task<std::optional<QString>> doubleClick(int x, int y);
QCoro::Task<std::optional<QString>> press(KeyCombo combo);
// Types every character of `text` (characters no key produces through a spare
// keycode bound for them), in chunks of at most 20 UTF-16 units with 25 ms
// between chunks; with `submit`, presses Return after 120 ms.
QCoro::Task<std::optional<QString>> type(QString text, bool submit);
// The text cut into pieces of at most `limit` UTF-16 units, never inside a
// user-perceived character (one longer than the limit is a piece of its own).
QStringList chunks(const QString &text, int limit);
// Moves the pointer there, then one wheel click per line: up for a positive
// delta, down for a negative one.
QCoro::Task<std::optional<QString>> scroll(int x, int y, qint32 lineDelta);

} // namespace pellox::EventDriver
