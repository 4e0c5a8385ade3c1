// MainWindow: outage alarms, the state badge of the window and tray icons, and
// hiding to the tray.
#include "ui/main_window.h"

#include <wx/iconbndl.h>
#include <wx/menu.h>

#include "controls/cell_view.h"
#include "controls/theme_manager.h"
#include "core/app_config.h"
#include "core/program_files.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "engine/scan_scheduler.h"
#include "ui/alarm_sound.h"
#include "ui/artwork.h"
#include "ui/command_ids.h"
#include "ui/desktop_notifier.h"
#include "ui/tray_icon.h"
#include "ui/tray_watch.h"

namespace {

constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64};

} // namespace

wxColour MainWindow::evaluateResult(const std::string& host, const std::string& service,
                                    const ScanResult& result, std::int64_t now,
                                    std::int64_t period, int mode, bool isNew, AlertList& alerts)
{
    const SlowRule slow{themeManager_->current().slowColour(), settings_->alarmWhenSlow()};
    if (isNew)
        noteAnswer({host, service}, result);
    return outages_.evaluate({host, service}, result, now, period, mode, isNew, alerts, slow);
}

void MainWindow::raiseOutageAlarm(const AlertList& alerts)
{
    ++alarmsRaised_;
    // Kept: an asynchronous playback outlives this call.
    if (!alarmSound_)
        alarmSound_ = std::make_unique<AlarmSound>(programfiles::path("houston.wav"));
    lastAlarmBeeped_ = !alarmSound_->play();
    if (!settings_->osNotifications())
        return;
    notifiedDown_.insert(alerts.begin(), alerts.end());
    refreshOutageNotice();
}

void MainWindow::raiseCertificateNotice(const std::vector<std::pair<ServiceKey, std::int32_t>>& expiring)
{
    ++certificateNotices_;
    if (!settings_->osNotifications())
        return;
    const wxString message =
        expiring.size() == 1
            ? textformat::formatText("notification.tls_one", expiring.front().first.first,
                                     expiring.front().first.second, static_cast<int>(expiring.front().second))
            : textformat::formatText("notification.tls_many", static_cast<int>(expiring.size()));
    // Its own notification: an outage notice on screen stays where it is.
    DesktopNotification notice;
    notice.title = tr("notification.tls_title");
    notice.body = message;
    notice.host = expiring.front().first.first;
    notifier().show(MainWindow::kCertificateNotice, notice);
}

IconState MainWindow::computeIconState() const
{
    if (isPaused())
        return IconState::Paused;
    bool found = false;
    for (const Target& target : *shown_) {
        if (!target.enabled)
            continue;
        for (const Service& service : target.services) {
            const auto it = latest_.find({target.hostname, service.name});
            if (it == latest_.end())
                continue;
            if (it->second.status != ProbeStatus::Available)
                return IconState::SomeFailing;
            found = true;
        }
    }
    return found ? IconState::AllAvailable : IconState::NoData;
}

void MainWindow::updateStatusIcon(bool force)
{
    const IconState state = computeIconState();
    if (!force && state == iconState_)
        return;
    iconState_ = state;
    wxIconBundle icons;
    for (int size : kWindowIconSizes) {
        const wxBitmap bitmap = statusBitmap(size, state);
        if (!bitmap.IsOk())
            continue;
        wxIcon icon;
        icon.CopyFromBitmap(bitmap);
        icons.AddIcon(icon);
    }
    if (!icons.IsEmpty())
        SetIcons(icons);
    syncTrayIcon();
}

wxBitmap MainWindow::statusBitmap(int size, IconState state) const
{
    wxImage image = artwork::logoImage(size > 64 ? 128 : 64);
    if (!image.IsOk())
        return {};
    if (image.GetWidth() != size)
        image.Rescale(size, size, wxIMAGE_QUALITY_BICUBIC);
    drawStatusBadge(image, state);
    return wxBitmap(image);
}

void MainWindow::syncTrayIcon()
{
    if (!settings_->hideToTray()) {
        trayIcon_.reset();
        trayWatch_.reset();
        return;
    }
    if (!trayWatch_)
        trayWatch_ = std::make_unique<TrayWatch>([this] { CallAfter([this] { onTrayChanged(); }); });
    if (!trayIcon_) {
        // The kind of tray is asked for anew until the desktop has one.
        trayIcon_ = CreateTrayIcon({[this] { restoreFromTray(); },
                                    // From the tray the user has already chosen to quit: no question.
                                    [this] { Close(true); }});
        if (!trayIcon_)
            return;
    }
    const wxBitmap bitmap = statusBitmap(trayIcon_->GetIconSize(), iconState_);
    if (!bitmap.IsOk())
        return;
    trayIcon_->SetIcon(bitmap, isPaused() ? tr("tray.tooltip_paused") : tr("tray.tooltip"));
}

void MainWindow::onTrayChanged()
{
    if (!settings_->hideToTray())
        return;
    if (!trayIcon_ || trayIcon_->GetKind() != AvailableTrayKind()) {
        trayIcon_.reset();
        syncTrayIcon();
    }
    if (!IsShown() && !(trayIcon_ && trayIcon_->IsIconShown()))
        restoreFromTray();
}

void MainWindow::showAtStart(bool minimized)
{
    if (minimized && settings_->hideToTray() && trayIcon_ && trayIcon_->IsIconShown())
        return;
    if (minimized)
        Iconize(true);
    Show(true);
}

void MainWindow::restoreFromTray()
{
    Show(true);
    Iconize(false);
    Raise();
}

void MainWindow::onIconize(wxIconizeEvent& event)
{
    // Hidden only where a tray can show the way back; elsewhere a hidden
    // window could not be brought back at all.
    if (event.IsIconized() && settings_->hideToTray() && trayIcon_ && trayIcon_->IsIconShown()) {
        Hide();
        return;
    }
    event.Skip();
}
