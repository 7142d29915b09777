/*
 * Brings a window to the front and passes a desktop activation token on by the route the platform
 * takes. On Wayland the token must be in the environment before activateWindow() is called. On
 * X11, Qt's own request goes first and activateOnX11() then sends a second one, dated by
 * timestampOf().
 */
#include "pellox/WindowActivation.h"

#include "Support/Environment.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pellox::WindowActivation {

namespace {

void activateOnX11(::Display *display, ::Window window, const QString &token)
{
    const QByteArray id = token.toUtf8();
    const Atom startupID = XInternAtom(display, "_NET_STARTUP_ID", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, startupID, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(id.constData()), int(id.size()));
    // From the application (source 1) at the time of the click that the token stands for.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;
    event.xclient.data.l[1] = long(timestampOf(token));
    event.xclient.data.l[2] = 0;
    // Sent to the root window with these masks, the message reaches the window manager as a
    // request.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    // Xlib buffers its output; without the flush the request could wait for later traffic.
    XFlush(display);
}

} // namespace

unsigned long timestampOf(const QString &startupId)
{
    // Anchored at the end: "app_TIME4207" gives 4207, while "app_TIME4207x" does not match and
    // gives 0.
    static const QRegularExpression time(QStringLiteral("_TIME(\\d+)$"));
    const QRegularExpressionMatch match = time.match(startupId);
    return match.hasMatch() ? match.captured(1).toULong() : 0;
}

void activate(QWidget *window, const QString &token)
{
    if (!window)
        return;
    // Qt's Wayland shell reads the token when the window next asks to be activated.
    if (!token.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland"))
        Environment::set("XDG_ACTIVATION_TOKEN", token.toUtf8());
    // show() alone would leave a minimised window minimised.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
    if (token.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        activateOnX11(x11->display(), ::Window(window->winId()), token);
}

} // namespace pellox::WindowActivation
