// MainWindow: outage alarms, the state badge of the window and tray icons, and
// hiding to the tray.
#include "ui/main_window.h"

#include <algorithm>
#include <ctime>

#include <wx/iconbndl.h>
#include <wx/menu.h>

#include "controls/cell_view.h"
#include "controls/theme_manager.h"
#include "core/app_config.h"
#include "core/program_files.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "engine/scan_scheduler.h"
#include "model/target.h"
#include "ui/alarm_sound.h"
#include "ui/artwork.h"
#include "ui/command_ids.h"
#include "ui/desktop_notifier.h"
#include "ui/tray_icon.h"
#include "ui/tray_watch.h"

namespace {

// The sizes the window's icon bundle is drawn at. All are at most 64, so statusBitmap draws each
// from the 64-pixel logo, and only the 64 entry needs no rescaling.
constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64};

} // namespace

// The slow rule pairs the theme's slow colour with the alarm-when-slow setting. Only a new result
// goes to noteAnswer, so colouring a stored result again never clears an outage notice. The
// verdict and any alerts come from the outage tracker.
wxColour MainWindow::evaluateResult(const std::string& host, const std::string& service,
                                    const ScanResult& result, std::int64_t now,
                                    std::int64_t period, int mode, bool isNew, AlertList& alerts,
                                    const AlarmRule& rule)
{
    const SlowRule slow{themeManager_->current().slowColour(), settings_->alarmWhenSlow()};
    if (isNew)
        noteAnswer({host, service}, result);
    return outages_.evaluate({host, service}, result, now, period, mode, isNew, alerts, slow, rule);
}

// Uses the test clock when one is set, otherwise the wall clock in Unix seconds.
std::int64_t MainWindow::alarmNow() const
{
    return alarmClock_ ? alarmClock_() : static_cast<std::int64_t>(std::time(nullptr));
}

// Both values are the target's own when it has them, else the global settings'. Negative remind
// minutes are clamped to 0 before conversion, so 15 minutes gives 900 seconds.
AlarmRule MainWindow::alarmRuleFor(const Target& target) const
{
    AlarmRule rule;
    rule.everyFailure = target.effectiveAlarmOn(settings_->alarmOn()) == kAlarmOnEveryFailure;
    rule.remindSeconds = std::int64_t{std::max(0, target.effectiveRemindMinutes(settings_->remindMinutes()))} * 60;
    return rule;
}

// Cached by the identity of shown_, so the work is redone only after the list takes a new vector
// from the store. Holding that shared_ptr in dependenciesOf_ keeps the vector alive, and with it
// the pointers in targetByHost_. For a duplicated host name, the later target wins.
const TargetDependencies& MainWindow::dependencies()
{
    if (dependenciesOf_ != shown_) {
        dependenciesOf_ = shown_;
        dependencies_ = TargetDependencies(*shown_);
        targetByHost_.clear();
        for (const Target& target : *shown_)
            targetByHost_[target.hostname] = &target;
    }
    return dependencies_;
}

// The call to dependencies() is needed here because it fills targetByHost_. An unknown or disabled
// host is never down, and neither is a host with no results. Example: with two services timing out
// and a third without a result the host is down; one available service makes it not down.
bool MainWindow::hostDown(const std::string& host)
{
    dependencies();
    const auto it = targetByHost_.find(host);
    if (it == targetByHost_.end() || !it->second->enabled)
        return false;
    const Target& target = *it->second;
    const AlarmRule rule = alarmRuleFor(target);
    bool any = false;
    for (const Service& service : target.services) {
        const auto result = latest_.find({host, service.name});
        if (result == latest_.end())
            continue;
        // A host that answers on any of its services is reachable.
        if (!OutageTracker::isFailure(result->second, rule))
            return false;
        any = true;
    }
    return any;
}

// Walks the ancestors from the nearest parent outward and stops at the first that is up. Example:
// with parent P1 down, grandparent P2 down and P3 up, the result is P2; with P1 up it is empty.
std::string MainWindow::downParentOf(const Target& target)
{
    std::string down;
    for (const std::string& parent : dependencies().ancestors(target.hostname)) {
        if (!hostDown(parent))
            break;
        down = parent;
    }
    return down;
}

// While settling it never waits, so results released from waiting_ are judged rather than queued
// again. A target whose parent is not shown never waits. The start time of a wait is kept across
// repeated failures, so the 120-second cap counts from the first one. Example: waiting since 100,
// at 220 the failure is judged.
bool MainWindow::waitsForParent(const ScanResult& result, const Target& target)
{
    const ServiceKey key{result.hostname, result.svc_name};
    const std::string& parent = dependencies().parentOf(target.hostname);
    if (settling_ || parent.empty())
        return false;
    const auto it = targetByHost_.find(parent);
    if (it == targetByHost_.end())
        return false;
    // Results of one pass carry the pass's time: a parent with one as new
    // as this result has been heard in this pass.
    for (const Service& service : it->second->services) {
        const auto latest = latest_.find({parent, service.name});
        if (latest != latest_.end() && latest->second.scanned_at >= result.scanned_at)
            return false;
    }
    const std::int64_t now = alarmNow();
    const auto waiting = waiting_.find(key);
    const std::int64_t since = waiting == waiting_.end() ? now : waiting->second.second;
    // A parent probed on another schedule is not waited for beyond this.
    constexpr std::int64_t kLongestWait = 120;
    if (now - since >= kLongestWait)
        return false;
    waiting_[key] = {result, since};
    return true;
}

// A waiting failure is released when all is set, or when its parent is not shown. It is also
// released when the parent is not waiting itself and has a result at least as new. The sweeps
// repeat until one releases nothing, so a host listed before its parent in key order follows it
// within this call.
std::vector<ScanResult> MainWindow::takeSettledResults(bool all)
{
    std::vector<ScanResult> due;
    // A failure is judged once its parent has a result of the pass that is
    // itself judged: a parent still waiting keeps its hosts waiting, and one
    // settled here lets them follow in the same round.
    const auto waitingHost = [&](const std::string& host) {
        // waiting_ is ordered by host first, so lower_bound on the host with the smallest service
        // name finds that host's first entry if it has any.
        const auto it = waiting_.lower_bound({host, std::string()});
        return it != waiting_.end() && it->first.first == host;
    };
    for (bool moved = true; moved;) {
        moved = false;
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            bool ready = all;
            const std::string& parent = dependencies().parentOf(it->first.first);
            const auto target = targetByHost_.find(parent);
            if (parent.empty() || target == targetByHost_.end())
                ready = true;
            else if (!ready && !waitingHost(parent))
                for (std::size_t i = 0; !ready && i < target->second->services.size(); ++i) {
                    const auto latest = latest_.find({parent, target->second->services[i].name});
                    ready = latest != latest_.end() && latest->second.scanned_at >= it->second.first.scanned_at;
                }
            if (!ready) {
                ++it;
                continue;
            }
            due.push_back(std::move(it->second.first));
            // erase returns the next entry, so iteration continues safely past the removed one.
            it = waiting_.erase(it);
            moved = true;
        }
    }
    return due;
}

// settling_ makes waitsForParent pass everything through during applyResults. It also keeps a
// nested call from settling the same map while it is being applied.
void MainWindow::settleWaitingResults(bool all)
{
    if (settling_ || waiting_.empty())
        return;
    const std::vector<ScanResult> due = takeSettledResults(all);
    if (due.empty())
        return;
    // A batch of their own, judged by what the parents said meanwhile.
    settling_ = true;
    applyResults(due);
    settling_ = false;
}

wxString MainWindow::outageMessage(const AlertList& alerts, std::int64_t now) const
{
    // Time since the outage's recorded start, or 0 when none is recorded, and never negative.
    const auto duration = [&](const ServiceKey& key) {
        const auto start = outages_.outageStarts().find(key);
        return start == outages_.outageStarts().end() ? std::int64_t{0} : std::max<std::int64_t>(0, now - start->second);
    };
    // Whole minutes. Under an hour the minutes alone are shown, else hours and the remaining
    // minutes: 135 minutes gives 2 and 15.
    const auto durationText = [](std::int64_t seconds) {
        const long long minutes = seconds / 60;
        return minutes < 60 ? textformat::formatText("notification.duration_minutes", minutes)
                            : textformat::formatText("notification.duration_hours", minutes / 60, minutes % 60);
    };
    // Reminder wording applies only when every alert is a reminder; a batch mixing new outages and
    // reminders reads as an outage.
    const bool allReminders = std::all_of(alerts.begin(), alerts.end(),
                                          [&](const ServiceKey& key) { return outages_.reminding(key); });
    wxString message;
    if (alerts.size() == 1) {
        const ServiceKey& key = alerts.front();
        message = allReminders
                      ? textformat::formatText("notification.reminder_one", key.first, key.second,
                                               durationText(duration(key)))
                      : textformat::formatText("notification.outage_one", key.first, key.second);
    } else if (allReminders) {
        // Several reminders name the longest outage among them.
        std::int64_t longest = 0;
        for (const ServiceKey& key : alerts)
            longest = std::max(longest, duration(key));
        message = textformat::formatText("notification.reminder_many", static_cast<int>(alerts.size()),
                                         durationText(longest));
    } else {
        message = textformat::formatText("notification.outage_many", static_cast<int>(alerts.size()));
    }
    // The hosts that cannot be reached through the ones that alarmed: each
    // is named by the farthest of its parents that is down.
    std::set<std::string> alarming;
    for (const ServiceKey& key : alerts)
        alarming.insert(key.first);
    // Hosts held down through an alarming host are counted once each, however many of their
    // services are held.
    std::set<std::string> behind;
    for (const auto& [key, via] : heldVia_)
        if (alarming.count(via) != 0)
            behind.insert(key.first);
    if (!behind.empty())
        message += "\n" + textformat::formatText("notification.holding_down", static_cast<int>(behind.size()));
    return message;
}

// The message is recorded even with notifications off, so tests can read it. A failed playback is
// recorded as having had to beep. The sound object is made once and kept.
void MainWindow::raiseOutageAlarm(const AlertList& alerts)
{
    ++alarmsRaised_;
    lastOutageMessage_ = outageMessage(alerts, alarmNow());
    // Kept: an asynchronous playback outlives this call.
    if (!alarmSound_)
        alarmSound_ = std::make_unique<AlarmSound>(programfiles::path("houston.wav"));
    lastAlarmBeeped_ = !alarmSound_->play();
    if (!settings_->osNotifications())
        return;
    // The alerted services join the notice's set before it is refreshed, so the shown notice
    // covers them.
    notifiedDown_.insert(alerts.begin(), alerts.end());
    refreshOutageNotice();
}

// Counted even with notifications off. Expects at least one entry, since front() is read for the
// host and the single-service text.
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

// Paused outranks any result. Disabled targets are skipped, and the first failure found decides.
// NoData means no enabled service of a shown target has a result yet.
IconState MainWindow::computeIconState() const
{
    // Failures count as alarms count them: with "timeouts only", a refusal
    // leaves the badge as it is.
    if (isPaused())
        return IconState::Paused;
    bool found = false;
    for (const Target& target : *shown_) {
        if (!target.enabled)
            continue;
        const AlarmRule rule = alarmRuleFor(target);
        for (const Service& service : target.services) {
            const auto it = latest_.find({target.hostname, service.name});
            if (it == latest_.end())
                continue;
            if (OutageTracker::isFailure(it->second, rule))
                return IconState::SomeFailing;
            found = true;
        }
    }
    return found ? IconState::AllAvailable : IconState::NoData;
}

// Skips the work when the state is unchanged, unless forced. Sizes whose bitmap cannot be made are
// left out, and the icons stay as they were when none could be made. The tray icon follows every
// change.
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

// The 128-pixel logo is used only above 64. Example: 24 is scaled down from 64 and 96 from 128,
// while 64 is used as loaded.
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

// Turning the setting off drops both the icon and the watch. The watch's callback goes through
// CallAfter, so onTrayChanged runs later from the event loop. When no tray icon can be made the
// call returns, and the next sync tries again.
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

// A tray of another kind, or none, makes the icon be rebuilt. A hidden window left without a shown
// tray icon is brought back, so it cannot stay unreachable.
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

// A minimized start with a shown tray icon stays hidden. Otherwise the window is iconized before
// it is shown.
void MainWindow::showAtStart(bool minimized)
{
    if (minimized && settings_->hideToTray() && trayIcon_ && trayIcon_->IsIconShown())
        return;
    if (minimized)
        Iconize(true);
    Show(true);
}

// Shown first, then de-iconized and raised, so a window hidden while minimized comes back in
// front.
void MainWindow::restoreFromTray()
{
    Show(true);
    Iconize(false);
    Raise();
}

// Skip lets the default handling minimize normally whenever the window is not hidden.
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
