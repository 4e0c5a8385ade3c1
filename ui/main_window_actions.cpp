// MainWindow: the actions (commands, webhooks) of outage starts and ends. An
// outage starts for the actions when its first alarm is raised, by whatever
// rule the alarm mode follows, and ends when the outage bookkeeping closes
// the run; so the actions follow every decision the alarms make.
#include <wx/datetime.h>

#include "core/app_config.h"
#include "engine/action_dispatcher.h"
#include "model/target.h"
#include "ui/global_actions_dialog.h"
#include "ui/main_window.h"

namespace {

const char* statusWord(ProbeStatus status)
{
    switch (status) {
    case ProbeStatus::Available: return "available";
    case ProbeStatus::Timeout: return "timeout";
    case ProbeStatus::Refused: return "refused";
    case ProbeStatus::Error: return "error";
    }
    return "error";
}

std::string localTimeText(std::int64_t unixSeconds)
{
    return wxDateTime(static_cast<time_t>(unixSeconds)).Format("%Y-%m-%d %H:%M:%S").utf8_string();
}

}  // namespace

void MainWindow::runOutageActions(const Target& target, const ScanResult& result, bool alarmed)
{
    const ServiceKey key{result.hostname, result.svc_name};
    const auto started = actionsStarted_.find(key);
    const auto& runs = outages_.outageStarts();
    const auto run = runs.find(key);
    const bool begins = started == actionsStarted_.end() && alarmed;
    const bool ends = started != actionsStarted_.end() && run == runs.end();
    if (!begins && !ends)
        return;
    std::int64_t since = 0;
    if (begins) {
        since = run != runs.end() ? run->second : result.scanned_at;
        actionsStarted_.emplace(key, since);
    } else {
        since = started->second;
        actionsStarted_.erase(started);
    }
    std::vector<Action> actions = target.actions;
    if (settings_) {
        const std::vector<Action> global = globalActionsFromText(settings_->globalActionsJson());
        actions.insert(actions.end(), global.begin(), global.end());
    }
    if (actions.empty())
        return;
    // Made at the first use: most users never set an action.
    if (!actionDispatcher_)
        actionDispatcher_ = std::make_unique<ActionDispatcher>();
    actionDispatcher_->outageChanged(actions, result.hostname, result.svc_name, statusWord(result.status),
                                     result.details, localTimeText(since), begins);
}
