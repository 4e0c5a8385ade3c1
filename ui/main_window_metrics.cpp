// MainWindow: the metrics endpoint that serves the window's latest results.
#include "ui/main_window.h"

#include "controls/message_dialog_ex.h"
#include "core/app_config.h"
#include "core/logger.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "ui/window_metrics.h"

// Settings turn the endpoint on or off. When off, it stops any running endpoint but keeps the
// object. When on, it creates the endpoint on first use and applies the listen address from
// settings. tell controls whether a failed start also opens an error dialog, or is only logged.
void MainWindow::applyMetrics(bool tell)
{
    // Without settings there is nothing to read, so this does nothing.
    if (!settings_)
        return;
    if (!settings_->metricsEnabled()) {
        // The stop is logged only when something was serving, so switching off an idle endpoint
        // writes no log line.
        if (metrics_ && metrics_->serving())
            gLogger.log(LogLevel::Info, "Metrics endpoint stopped");
        if (metrics_)
            metrics_->apply(false, {});
        return;
    }
    if (!metrics_)
        metrics_ = std::make_unique<WindowMetrics>(targets_, database_);
    // An empty error text means the endpoint is listening; any other text is the reason it could
    // not start.
    const std::string error = metrics_->apply(true, settings_->metricsListen());
    if (error.empty()) {
        gLogger.log(LogLevel::Info, "Metrics endpoint serves http://%s/metrics", metrics_->address().c_str());
        return;
    }
    gLogger.log(LogLevel::Error, "The metrics endpoint could not start: %s", error.c_str());
    if (tell)
        wxMessageBoxEx(textformat::formatText("metrics.cannot_listen", wxString::FromUTF8(error)), tr("dialog.error"),
                       wxOK | wxICON_ERROR | wxCENTRE, this);
}
