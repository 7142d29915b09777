#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// The rule every observed property of a view model follows when it is set:
// an assignment of an equal value is stored without telling anyone; a type
// without equality (a callback) tells on every assignment; an in-place change
// (appending to a list, changing one element) always tells. "Equal" is the
// value's own equality; two absent optionals are equal, an absent and a
// present one differ; a task handle (held as a shared_ptr) compares by
// identity, which is what shared_ptr's own equality does.
//
//     void AgentViewModel::setInput(const QString &input)
//     {
//         assignObserved(this, &AgentViewModel::inputChanged, m_input, input);
//         inputObserver(); // an observer runs after every assignment
//     }
//
//     changeObserved(this, &AgentViewModel::attachmentsChanged, m_attachments,
//                    [&](auto &list) { list.append(attachment); });
namespace pellox {

// Whether assigning `b` over `a` may be skipped: true only for a type with
// equality (optionals of one included) whose values are equal.
template<typename T>
inline constexpr bool hasObservedEquality = requires(const T &a, const T &b) { bool(a == b); };

template<typename T>
bool observedEqual(const T &a, const T &b)
{
    if constexpr (hasObservedEquality<T>)
        return a == b;
    else
        return false;
}

// Stores `value` unless it equals what is stored; true when it stored, that
// is when observers must be told.
template<typename T, typename U>
    requires std::is_assignable_v<T &, U &&>
bool assignObserved(T &storage, U &&value)
{
    if constexpr (hasObservedEquality<T>) {
        if constexpr (std::is_same_v<std::remove_cvref_t<U>, T>) {
            if (observedEqual(storage, value))
                return false;
        } else {
            // Compared as the property's own type, as the stored value will be.
            T converted(std::forward<U>(value));
            if (observedEqual(storage, converted))
                return false;
            storage = std::move(converted);
            return true;
        }
    }
    storage = std::forward<U>(value);
    return true;
}

namespace detail {

template<typename Owner, typename Signal, typename T>
void emitObserved(Owner *owner, Signal signal, const T &value)
{
    if constexpr (std::is_invocable_v<Signal, Owner *>)
        std::invoke(signal, owner);
    else
        std::invoke(signal, owner, value);
}

} // namespace detail

// assignObserved, then `signal` on `owner` (with the new value when the
// signal takes one) when the value changed. True when it emitted.
template<typename Owner, typename Signal, typename T, typename U>
bool assignObserved(Owner *owner, Signal signal, T &storage, U &&value)
{
    if (!assignObserved(storage, std::forward<U>(value)))
        return false;
    detail::emitObserved(owner, signal, storage);
    return true;
}

// An in-place change: `change(storage)`, then `signal`, always.
template<typename Owner, typename Signal, typename T, typename Change>
    requires std::is_invocable_v<Change, T &>
void changeObserved(Owner *owner, Signal signal, T &storage, Change &&change)
{
    std::invoke(std::forward<Change>(change), storage);
    detail::emitObserved(owner, signal, storage);
}

} // namespace pellox
