#include "ComputerKit/WindowList.h"

#include "ComputerKit/X11Extensions.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace pellox::WindowList {

namespace {

struct ConnectionDeleter {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// xcb rather than Xlib: a window that vanishes between two requests is an
// error reply here, not a call of Xlib's process-wide error handler.
Connection connect(xcb_window_t *root)
{
    if (!std::getenv("DISPLAY"))
        return {};
    int screenNumber = 0;
    Connection connection(xcb_connect(nullptr, &screenNumber));
    if (!connection || xcb_connection_has_error(connection.get()))
        return {};
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return {};
    *root = screens.data->root;
    return connection;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The bytes of a property, empty when it is missing or of another format.
QByteArray property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint8_t format)
{
    if (name == XCB_ATOM_NONE)
        return {};
    const auto cookie = xcb_get_property(connection, 0, window, name, type, 0, 1 << 16);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != format)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get())); // bytes
}

QList<quint32> windowIds(const QByteArray &bytes)
{
    QList<quint32> ids;
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4) {
        quint32 id = 0;
        std::memcpy(&id, bytes.constData() + at, 4);
        ids.append(id);
    }
    return ids;
}

struct Atoms {
    xcb_atom_t clientList, activeWindow, pid, state, hidden, utf8, name;
    explicit Atoms(xcb_connection_t *c)
        : clientList(atom(c, "_NET_CLIENT_LIST")), activeWindow(atom(c, "_NET_ACTIVE_WINDOW")),
          pid(atom(c, "_NET_WM_PID")), state(atom(c, "_NET_WM_STATE")), hidden(atom(c, "_NET_WM_STATE_HIDDEN")),
          utf8(atom(c, "UTF8_STRING")), name(atom(c, "_NET_WM_NAME"))
    {
    }
};

Window describe(xcb_connection_t *connection, const Atoms &atoms, xcb_window_t id)
{
    Window window{.id = id};
    if (const auto pid = windowIds(property(connection, id, atoms.pid, XCB_ATOM_CARDINAL, 32)); !pid.isEmpty())
        window.pid = qint32(pid.first());
    const QByteArray wmClass = property(connection, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8);
    for (const QByteArray &part : wmClass.split('\0')) {
        if (!part.isEmpty())
            window.classNames.append(QString::fromLatin1(part));
    }
    window.title = QString::fromUtf8(property(connection, id, atoms.name, atoms.utf8, 8));
    if (window.title.isEmpty())
        window.title = QString::fromLatin1(property(connection, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8));

    const auto attributesCookie = xcb_get_window_attributes(connection, id);
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, attributesCookie, nullptr), &std::free);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const bool minimised = windowIds(property(connection, id, atoms.state, XCB_ATOM_ATOM, 32)).contains(atoms.hidden);
    window.onScreen = viewable && !minimised;
    return window;
}

} // namespace

QList<Window> windows()
{
    xcb_window_t root = 0;
    const Connection connection = connect(&root);
    if (!connection)
        return {};
    const Atoms atoms(connection.get());
    QList<Window> result;
    for (const quint32 id : windowIds(property(connection.get(), root, atoms.clientList, XCB_ATOM_WINDOW, 32)))
        result.append(describe(connection.get(), atoms, id));
    return result;
}

std::optional<Window> activeWindow()
{
    xcb_window_t root = 0;
    const Connection connection = connect(&root);
    if (!connection)
        return std::nullopt;
    const Atoms atoms(connection.get());
    const auto ids = windowIds(property(connection.get(), root, atoms.activeWindow, XCB_ATOM_WINDOW, 32));
    if (ids.isEmpty() || ids.first() == XCB_WINDOW_NONE)
        return std::nullopt;
    // A window manager may leave a closed window's id behind; only a managed one counts.
    if (!windowIds(property(connection.get(), root, atoms.clientList, XCB_ATOM_WINDOW, 32)).contains(ids.first()))
        return std::nullopt;
    return describe(connection.get(), atoms, ids.first());
}

bool activate(quint32 windowId)
{
    xcb_window_t root = 0;
    const Connection connection = connect(&root);
    if (!connection)
        return false;
    const Atoms atoms(connection.get());
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = windowId;
    event.type = atoms.activeWindow;
    event.data.data32[0] = 2; // from a pager-like tool: the window manager does not second-guess it
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection.get(), 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(connection.get());
    return true;
}

bool hasDisplay()
{
    xcb_window_t root = 0;
    return bool(connect(&root));
}

bool hasXTest()
{
    if (!std::getenv("DISPLAY"))
        return false;
    const ComputerKit::XTestLibrary *library = ComputerKit::xtestLibrary();
    if (!library)
        return false;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const bool present = library->XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
    XCloseDisplay(display);
    return present;
}

} // namespace pellox::WindowList
