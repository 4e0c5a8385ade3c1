// MainWindow: "Trace route" from the list's context menu.
#include "ui/main_window.h"
#include "ui/trace_route_window.h"

void MainWindow::traceRoute(const std::string& host)
{
    // A child window the toolkit owns; it destroys itself when closed.
    auto* window = new TraceRouteWindow(this, host);
    window->Show();
}
