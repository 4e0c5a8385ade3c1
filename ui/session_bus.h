#pragma once
// Whether this session has a D-Bus session bus to talk to, asked without
// letting GLib start one of its own (an X11 autolaunch would leave a stray
// daemon behind and can take seconds).

/// DBUS_SESSION_BUS_ADDRESS is set, or $XDG_RUNTIME_DIR/bus is a socket.
bool SessionBusConfigured();
