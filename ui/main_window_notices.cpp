// MainWindow: the desktop notifications of outages and certificates, one live
// notification of each kind that follows the services it reported.
#include "ui/main_window.h"

#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "model/target.h"
#include "ui/desktop_notifier.h"

void MainWindow::noteAnswer(const ServiceKey& key, const ScanResult& result)
{
    if (result.status != ProbeStatus::Available || notifiedDown_.erase(key) == 0 || outageNoticeDue_)
        return;
    // After the whole batch: its own new alarms count too.
    outageNoticeDue_ = true;
    CallAfter([this] {
        outageNoticeDue_ = false;
        refreshOutageNotice();
    });
}

void MainWindow::refreshOutageNotice()
{
    DesktopNotification notice;
    if (notifiedDown_.empty()) {
        if (notifier_ == nullptr || notifier_->current(MainWindow::kOutageNotice) == nullptr)
            return;
        notice.title = tr("notification.recovered_title");
        notice.body = tr("notification.recovered");
        notice.urgency = NotificationUrgency::Normal;
    } else {
        const ServiceKey& first = *notifiedDown_.begin();
        notice.title = tr("notification.outage_title");
        notice.body = outageMessage(AlertList(notifiedDown_.begin(), notifiedDown_.end()), alarmNow());
        notice.urgency = NotificationUrgency::Critical;
        notice.host = first.first;
        // Until the user or the recovery closes it.
        notice.timeoutMs = 0;
    }
    notifier().show(MainWindow::kOutageNotice, notice);
}

DesktopNotifier& MainWindow::notifier()
{
    if (!notifier_)
        notifier_ = std::make_unique<DesktopNotifier>([this](const std::string& host) { showHost(host); });
    return *notifier_;
}

void MainWindow::showHost(const std::string& host)
{
    restoreFromTray();
    for (unsigned row = 0; row < source_->GetRowCount(); ++row)
        if (const Target* target = rowTarget(static_cast<int>(row)); target != nullptr && target->hostname == host) {
            list_->SelectRowById(source_->GetRowId(row));
            return;
        }
}
