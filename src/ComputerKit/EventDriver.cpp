/*
 * Each input operation opens its own X connection, or hands back a failure line, then posts events
 * on it in a fixed order with awaited pauses between them. Typing turns text into chunks, code
 * points, keysyms and finally strokes: a stroke comes from the keyboard map or, when its first two
 * columns lack the character, from a pool of spare keycodes. That pool is shared by the whole
 * process, while a connection and a map snapshot belong to one call. Xlib may hold events back
 * until a flush or sync, so these must come before the pauses they are meant to precede.
 */
#include "ComputerKit/EventDriver.h"

#include "ComputerKit/ComputerPermissions.h"
#include "ComputerKit/Pause.h"
#include "ComputerKit/X11Extensions.h"
#include "ComputerKit/XConnection.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <mutex>
#include <vector>

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pellox::EventDriver {

namespace {

using ComputerKit::XConnection;

constexpr int kChunkLimit = 20;

// The connection input goes through, or the failure text when there is none.
struct Input {
    // Empty whenever failure is set; callers test failure before they touch the display.
    XConnection display;
    std::optional<QString> failure;
};

Input connect()
{
    // This check must come first: the helpers below dereference the XTEST library without a test,
    // and unavailable() answers none only after it has seen the library and the extension.
    if (const auto why = unavailable())
        return {{}, why};
    XConnection display = ComputerKit::openDisplay();
    if (!display)
        return {{}, ComputerPermissions::accessibilityRemedy(u"send clicks and keys"_s)};
    return {display, std::nullopt};
}

void move(Display *display, int x, int y)
{
    // Screen -1 means the screen the pointer is on. The last argument of the XTEST calls is a
    // delay, and CurrentTime is 0, so the server adds no wait of its own.
    ComputerKit::xtestLibrary()->XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
}

void button(Display *display, unsigned int number, bool down)
{
    ComputerKit::xtestLibrary()->XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
    XFlush(display);
}

// Only queues the event, unlike move and button: callers send a whole sequence and then flush or
// sync once.
void key(Display *display, KeyCode code, bool down)
{
    ComputerKit::xtestLibrary()->XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
}

// The keysym of one code point: Latin-1 directly, everything else in the
// Unicode keysym range.
KeySym keysymOf(char32_t codePoint)
{
    if (codePoint == U'\n' || codePoint == U'\r')
        return XK_Return;
    if (codePoint == U'\t')
        return XK_Tab;
    if ((codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff))
        return KeySym(codePoint);
    // For example, the euro sign U+20AC becomes 0x010020AC, while U+00E9 has already returned
    // above as plain 0xE9.
    return KeySym(0x01000000 | codePoint);
}

// Keycodes that no key of the layout uses, bound on demand to characters the
// layout cannot type. The bindings stay for the life of the process: a client
// translates a key event with the mapping current when it reads the event, so
// undoing a binding right after typing could change keys not yet read.
class SpareKeys {
public:
    static SpareKeys &shared()
    {
        static SpareKeys keys;
        return keys;
    }

    // A keycode that now produces `sym` (unshifted), or 0 when none is free.
    KeyCode bind(Display *display, KeySym sym, bool *rebound)
    {
        // The spare list and the bindings are shared by all calls in the process, so the lookup,
        // the choice of a keycode and the remapping happen under one lock.
        std::lock_guard guard(m_lock);
        *rebound = false;
        // The search runs before the first binding, because a keycode that has been bound no
        // longer looks empty. Once filled, the list is kept.
        if (m_spares.empty())
            findSpares(display);
        if (m_spares.empty())
            return 0;
        // A character that still has its keycode reuses it, with no change to the mapping and no
        // pause for the caller.
        if (const auto bound = m_bound.constFind(sym); bound != m_bound.cend())
            return *bound;
        // Spares are handed out in turn. With 3 spares, the fourth new character finds m_next at
        // 3, takes index 3 % 3 = 0 again, and reports rebound because 4 > 3.
        const KeyCode code = m_spares.at(m_next % m_spares.size());
        ++m_next;
        // The spare is taken over from an older character: that one's key
        // events must be read before the mapping changes under them.
        *rebound = m_next > m_spares.size();
        // Forget the older character of this keycode; otherwise a later request for it would
        // return a code that now types something else. A keycode has at most one entry, so the
        // loop can stop at the first.
        for (auto it = m_bound.begin(); it != m_bound.end(); ++it) {
            if (*it == code) {
                m_bound.erase(it);
                break;
            }
        }
        // The same symbol fills the plain and the shifted column, so the state of Shift does not
        // change what the key produces.
        KeySym syms[2] = {sym, sym};
        XChangeKeyboardMapping(display, code, 2, syms, 1);
        // Wait until the server has handled the new mapping before the caller posts a key event
        // that depends on it.
        XSync(display, False);
        m_bound.insert(sym, code);
        return code;
    }

private:
    void findSpares(Display *display)
    {
        int minCode = 0, maxCode = 0;
        XDisplayKeycodes(display, &minCode, &maxCode);
        int perCode = 0;
        KeySym *map = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &perCode);
        if (!map)
            return;
        // From the top: the high keycodes are the ones no physical key sends.
        for (int code = maxCode; code >= minCode; --code) {
            bool empty = true;
            // A keycode is spare only if all of its columns are NoSymbol; one symbol in a higher
            // column is enough to rule it out.
            for (int i = 0; i < perCode && empty; ++i)
                empty = map[(code - minCode) * perCode + i] == NoSymbol;
            if (empty)
                m_spares.push_back(KeyCode(code));
        }
        XFree(map);
    }

    std::mutex m_lock;
    std::vector<KeyCode> m_spares;
    // Counts the spares handed out and is never reset; the remainder picks the keycode, the total
    // tells whether the pool has been used up once.
    std::size_t m_next = 0;
    QHash<KeySym, KeyCode> m_bound;
};

// How one character is typed: its keycode and whether Shift is held.
struct Stroke {
    // 0 means that no keycode could be found; X keycodes start at 8.
    KeyCode code = 0;
    bool shift = false;
    bool rebound = false; // a spare keycode changed its character for it
};

// A snapshot of the server's keyboard map, taken at construction. It does not follow later mapping
// changes, so type() builds a new one for each chunk.
class Layout {
public:
    explicit Layout(Display *display) : m_display(display)
    {
        XDisplayKeycodes(display, &m_min, &m_max);
        m_map = XGetKeyboardMapping(display, KeyCode(m_min), m_max - m_min + 1, &m_perCode);
    }
    ~Layout()
    {
        if (m_map)
            XFree(m_map);
    }
    // The map is freed in the destructor, so a copy would free it twice.
    Layout(const Layout &) = delete;
    Layout &operator=(const Layout &) = delete;

    Stroke stroke(KeySym sym) const
    {
        if (m_map) {
            // Column 0 is searched over all keycodes before column 1, so a key that needs no Shift
            // wins. Symbols found only in higher columns go to a spare keycode.
            for (int column : {0, 1}) {
                if (column >= m_perCode)
                    break;
                for (int code = m_min; code <= m_max; ++code) {
                    // The map holds m_perCode symbols per keycode, one row after another. With
                    // m_min 8 and 7 columns, the shifted symbol of keycode 38 is at 30 * 7 + 1 =
                    // 211.
                    if (m_map[(code - m_min) * m_perCode + column] == sym)
                        return {KeyCode(code), column == 1, false};
                }
            }
        }
        Stroke spare;
        spare.code = SpareKeys::shared().bind(m_display, sym, &spare.rebound);
        return spare;
    }

private:
    Display *m_display;
    int m_min = 0, m_max = 0, m_perCode = 0;
    KeySym *m_map = nullptr;
};

// The keycodes come in the order they are to be pressed; pressOn releases them in reverse.
std::vector<KeyCode> modifierCodes(Display *display, quint32 flags)
{
    std::vector<KeyCode> codes;
    const std::pair<quint32, KeySym> modifiers[] = {
        {KeyCombo::control, XK_Control_L}, {KeyCombo::option, XK_Alt_L}, {KeyCombo::shift, XK_Shift_L}};
    for (const auto &[flag, sym] : modifiers) {
        if (flags & flag) {
            if (const KeyCode code = XKeysymToKeycode(display, sym))
                codes.push_back(code);
        }
    }
    return codes;
}

// Takes the connection by value, so the coroutine keeps its own handle while it is suspended. The
// pointer must already be in place.
QCoro::Task<std::optional<QString>> postClick(XConnection display, int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    button(display.get(), 1, true);
    co_await ComputerKit::pause(60ms);
    button(display.get(), 1, false);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> pressOn(XConnection display, KeyCombo combo)
{
    Display *d = display.get();
    Layout layout(d);
    // The combo's keyCode is used as a keysym here and is looked up in the layout to get the real
    // keycode.
    const Stroke stroke = layout.stroke(KeySym(combo.keyCode));
    // Checked before any modifier goes down, so this early return leaves no key held.
    if (!stroke.code)
        co_return u"couldn't create the key events"_s;
    const std::vector<KeyCode> modifiers = modifierCodes(d, combo.flags);
    for (const KeyCode code : modifiers)
        key(d, code, true);
    key(d, stroke.code, true);
    // Without the flush the press could sit in Xlib's buffer during the pause and reach the server
    // together with the release.
    XFlush(d);
    co_await ComputerKit::pause(40ms);
    key(d, stroke.code, false);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        key(d, *it, false);
    XSync(d, False);
    co_return std::nullopt;
}

} // namespace

std::optional<QString> unavailable()
{
    if (ComputerPermissions::waylandSession())
        return ComputerPermissions::waylandRefusal();
    static std::once_flag checked;
    static bool xtest = false;
    // The extension does not come and go; the display's absence is checked on every connect.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::call_once(checked, [] {
            if (const XConnection display = ComputerKit::openDisplay()) {
                int eventBase = 0, errorBase = 0, major = 0, minor = 0;
                const ComputerKit::XTestLibrary *library = ComputerKit::xtestLibrary();
                xtest = library
                    && library->XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor);
            }
        });
    }
    // DISPLAY is read on every call, so a remembered XTEST result does not count once the variable
    // is empty.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !xtest)
        return ComputerPermissions::accessibilityRemedy(u"send clicks and keys"_s);
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> click(int x, int y)
{
    const Input input = connect();
    if (input.failure)
        co_return input.failure;
    move(input.display.get(), x, y);
    // Gives the program under the pointer time to notice the move before the button goes down.
    co_await ComputerKit::pause(60ms);
    auto pending = postClick(input.display, x, y);
    co_return co_await std::move(pending);
}

QCoro::Task<std::optional<QString>> doubleClick(int x, int y)
{
    const Input input = connect();
    if (input.failure)
        co_return input.failure;
    move(input.display.get(), x, y);
    co_await ComputerKit::pause(60ms);
    auto firstTask = postClick(input.display, x, y);
    const auto first = co_await std::move(firstTask);
    if (first)
        co_return first;
    // Counted from the first release to the second press; with the 60 ms hold, the two presses are
    // about 140 ms apart.
    co_await ComputerKit::pause(80ms);
    auto pending = postClick(input.display, x, y);
    co_return co_await std::move(pending);
}

QCoro::Task<std::optional<QString>> press(KeyCombo combo)
{
    const Input input = connect();
    if (input.failure)
        co_return input.failure;
    auto pending = pressOn(input.display, combo);
    co_return co_await std::move(pending);
}

QStringList chunks(const QString &text, int limit)
{
    QStringList result;
    QString current;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // The finder answers -1 when it has no further boundary; taking the end of the text
        // instead keeps the loop moving forward.
        if (end < 0)
            end = text.size();
        const QStringView character = QStringView(text).mid(start, end - start);
        // With a limit of 20, a current piece of 19 units and an emoji of 2 make 21, so the piece
        // closes at 19 and the emoji starts the next. An empty piece is never closed, which lets
        // an overlong character through whole.
        if (!current.isEmpty() && current.size() + character.size() > limit) {
            result.append(current);
            current.clear();
        }
        current += character;
        start = end;
    }
    if (!current.isEmpty())
        result.append(current);
    return result;
}

QCoro::Task<std::optional<QString>> type(QString text, bool submit)
{
    const Input input = connect();
    if (input.failure)
        co_return input.failure;
    Display *d = input.display.get();
    const std::optional<KeyCode> shiftCode = [&]() -> std::optional<KeyCode> {
        const KeyCode code = XKeysymToKeycode(d, XK_Shift_L);
        return code ? std::optional<KeyCode>(code) : std::nullopt;
    }();
    for (const QString &chunk : chunks(text, kChunkLimit)) {
        const Layout layout(d);
        // Surrogate pairs become one code point here. CR LF counts as one grapheme, so chunks()
        // never splits it and looking ahead within the chunk is enough.
        const QList<uint> codePoints = chunk.toUcs4();
        for (qsizetype i = 0; i < codePoints.size(); ++i) {
            const char32_t codePoint = codePoints.at(i);
            // A CR LF pair is one line break.
            if (codePoint == U'\r' && i + 1 < codePoints.size() && codePoints.at(i + 1) == U'\n')
                continue;
            const Stroke stroke = layout.stroke(keysymOf(codePoint));
            // Earlier chunks have already been sent, so a failure here can leave part of the text
            // typed.
            if (!stroke.code)
                co_return u"couldn't create the typing events"_s;
            if (stroke.rebound)
                co_await ComputerKit::pause(50ms);
            // Shift goes down and up around each single character, so it is never held across a
            // pause.
            if (stroke.shift && shiftCode)
                key(d, *shiftCode, true);
            key(d, stroke.code, true);
            key(d, stroke.code, false);
            if (stroke.shift && shiftCode)
                key(d, *shiftCode, false);
        }
        // Delivers the chunk's queued events and waits for the server to handle them, so that the
        // pause starts after them.
        XSync(d, False);
        co_await ComputerKit::pause(25ms);
    }
    if (!submit)
        co_return std::nullopt;
    co_await ComputerKit::pause(120ms);
    auto pending = pressOn(input.display, KeyCombo{XK_Return, 0});
    co_return co_await std::move(pending);
}

QCoro::Task<std::optional<QString>> scroll(int x, int y, qint32 lineDelta)
{
    const Input input = connect();
    if (input.failure)
        co_return input.failure;
    move(input.display.get(), x, y);
    co_await ComputerKit::pause(30ms);
    // X has no wheel event of its own: buttons 4 (up) and 5 (down), one click per line.
    const unsigned int wheel = lineDelta > 0 ? 4 : 5;
    // Widened before taking the absolute value, since that of the smallest qint32 does not fit in
    // 32 bits. A delta of 3 gives three clicks of button 4; a delta of 0 only moves the pointer.
    const qint64 lines = qAbs(qint64(lineDelta));
    for (qint64 i = 0; i < lines; ++i) {
        ComputerKit::xtestLibrary()->XTestFakeButtonEvent(input.display.get(), wheel, True, CurrentTime);
        ComputerKit::xtestLibrary()->XTestFakeButtonEvent(input.display.get(), wheel, False, CurrentTime);
    }
    XSync(input.display.get(), False);
    co_return std::nullopt;
}

} // namespace pellox::EventDriver
