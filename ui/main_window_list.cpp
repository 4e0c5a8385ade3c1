// MainWindow: the target list - its columns and rows, the cells of results
// and uptimes, their colours and fonts, sorting and the context menu.
#include "ui/main_window.h"

#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/colour_contrast.h"
#include "controls/theme_manager.h"
#include "core/app_config.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "engine/scan_scheduler.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"
#include "ui/command_ids.h"
#include "ui/list_colours.h"
#include "ui/result_text.h"
#include "ui/target_grouping.h"
#include "storage/uptime_tally.h"

namespace {

constexpr int kColumnWidth = 100;
constexpr unsigned kUptimeColumn = 2;
constexpr std::int64_t kUptimeRefreshSeconds = 60;

std::int64_t unixNow()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool hasService(const Target& target, const std::string& name)
{
    return std::any_of(target.services.begin(), target.services.end(),
                       [&](const Service& s) { return s.name == name; });
}

} // namespace

// --- batches ---

MainWindow::ListBatch::ListBatch(MainWindow& window) : window_(window)
{
    window_.source_->BeginUpdate();
}

MainWindow::ListBatch::~ListBatch()
{
    // The outermost end lays the list out once, keeps the selection by row
    // id, and repaints once.
    window_.source_->EndUpdate();
}

// --- rebuilding ---

void MainWindow::resetList(bool reload)
{
    ListBatch batch(*this);
    sortColumn_ = source_->GetSortColumn();
    sortOrder_ = source_->GetSortOrder();
    source_->ClearRows();
    for (unsigned col = source_->GetColumnCount(); col > 0; --col)
        source_->RemoveColumn(col - 1);
    buildList(reload);
}

void MainWindow::buildList(bool reload)
{
    ListBatch batch(*this);
    shown_ = targets_->targets();
    const std::vector<Target>& targets = *shown_;
    source_->ClearRows();
    rowTargets_.clear();
    rowKeys_.clear();
    if (reload)
        reloadLatest();

    uptimeColumnShown_ = settings_->uptimeMode() != 0;
    source_->AddColumn(wxColumn(tr("main.col_host_name"), kColumnWidth, 0, true));
    source_->AddColumn(wxColumn(tr("main.col_ip_address"), kColumnWidth, 0, true));
    if (uptimeColumnShown_)
        source_->AddColumn(wxColumn(tr("main.col_uptime"), kColumnWidth, 1, false));
    const std::vector<std::string> services = serviceColumnNames(targets);
    serviceColumns_.clear();
    for (const std::string& name : services) {
        serviceColumns_.emplace(name, source_->GetColumnCount());
        source_->AddColumn(wxColumn(Translations::fromUtf8Lossy(name), kColumnWidth, 1, false));
    }

    const bool grouped = groupingShown(settings_->showGroups(), targets);
    for (TargetGroup& group : groupTargets(targets)) {
        if (grouped)
            appendHeaderRow(group.name);
        sortMembers(group.members, targets, sortColumn_, sortOrder_);
        for (std::size_t index : group.members)
            appendTargetRow(index, services);
    }

    applyListColours();
    recolourResults();
    if (reload)
        refreshUptime(true);
    else
        writeUptimeCells();
    applyListFonts();
    updateStatusIcon(false);

}

void MainWindow::reloadLatest()
{
    latest_.clear();
    if (database_)
        for (ScanResult& result : database_->loadLatestScanResults())
            latest_[{result.hostname, result.svc_name}] = std::move(result);
}

void MainWindow::appendTargetRow(std::size_t index, const std::vector<std::string>& columns)
{
    const Target& target = (*shown_)[index];
    wxArrayString texts;
    wxString host = Translations::fromUtf8Lossy(target.hostname);
    if (!target.enabled)
        host += " " + tr("target.monitoring_disabled");
    texts.Add(host);
    texts.Add(addressShown(target));
    if (uptimeColumnShown_)
        texts.Add(tr("common.not_available"));
    for (const std::string& name : columns) {
        if (!hasService(target, name)) {
            texts.Add(tr("common.none"));
            continue;
        }
        const auto it = latest_.find({target.hostname, name});
        texts.Add(it == latest_.end() ? tr("common.not_available")
                                      : resultText(it->second, tlsWarnDaysFor(target)));
    }
    // The host name is the row's id: the list keeps the selection on it
    // through sorts and rebuilds.
    const wxString id = Translations::fromUtf8Lossy(target.hostname);
    source_->AddRow(texts, id);
    rowKeys_[id] = {false, target.hostname};
    rowTargets_.push_back(static_cast<int>(index));
}

void MainWindow::appendHeaderRow(const std::string& group)
{
    wxArrayString texts;
    texts.Add(group.empty() ? tr("target.group_ungrouped") : Translations::fromUtf8Lossy(group));
    for (unsigned col = 1; col < source_->GetColumnCount(); ++col)
        texts.Add(wxString());
    // A control character keeps group ids apart from any host name.
    const wxString id = "\x01group\x01" + Translations::fromUtf8Lossy(group);
    source_->AddRow(texts, id);
    rowKeys_[id] = {true, group};
    rowTargets_.push_back(-1);
}

const Target* MainWindow::rowTarget(int row) const
{
    if (row < 0 || row >= static_cast<int>(rowTargets_.size()) || rowTargets_[row] < 0)
        return nullptr;
    const auto index = static_cast<std::size_t>(rowTargets_[row]);
    return index < shown_->size() ? &(*shown_)[index] : nullptr;
}

void MainWindow::selectFirstTarget()
{
    for (unsigned row = 0; row < source_->GetRowCount() && row < rowTargets_.size(); ++row)
        if (rowTargets_[row] >= 0) {
            list_->SelectRowById(source_->GetRowId(row));
            return;
        }
}

// --- colours ---

wxColour MainWindow::pausedColour(const wxColour& c) const
{
    if (!isPaused())
        return c;
    return listcolours::toned(c, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
}

void MainWindow::paintCell(unsigned row, unsigned col, const wxColour& background)
{
    source_->SetCellBackgroundColour(background, row, col);
    // The theme's text colour where it reads on the background; the fixed
    // pastel colours need dark text even on a dark desktop. Greyed text of a
    // disabled target may be fainter, but stays legible.
    const Theme& theme = themeManager_->current();
    const bool header = row < rowTargets_.size() && rowTargets_[row] < 0;
    const Target* target = rowTarget(static_cast<int>(row));
    const bool disabled = target != nullptr && !target->enabled;
    const wxColour preferred = header     ? listcolours::headerText()
                               : disabled ? theme.grayTextColour()
                                          : theme.textColour();
    source_->SetCellTextColour(disabled ? contrast::ReadableOn(preferred, background, 3.0)
                                        : readableText_.For(preferred, background),
                               row, col);
}

void MainWindow::applyListColours()
{
    ListBatch batch(*this);
    const Theme& theme = themeManager_->current();
    list_->SetHoverColour(pausedColour(theme.hoverColour()));
    const unsigned columns = source_->GetColumnCount();
    const wxColour header = pausedColour(theme.groupHeaderColour());
    unsigned stripe = 0;
    for (unsigned row = 0; row < source_->GetRowCount(); ++row) {
        const int entry = row < rowTargets_.size() ? rowTargets_[row] : static_cast<int>(row);
        if (entry < 0) {
            for (unsigned col = 0; col < columns; ++col)
                paintCell(row, col, header);
            continue;
        }
        const wxColour base = stripe++ % 2 == 0 ? theme.rowColour() : theme.altRowColour();
        for (unsigned col = 0; col < columns; ++col)
            paintCell(row, col, pausedColour(listcolours::stripe(base, col)));
    }
}

std::int32_t MainWindow::tlsWarnDaysFor(const Target& target) const
{
    return target.effectiveTlsWarnDays(settings_->tlsWarnDays());
}

wxString MainWindow::addressShown(const Target& target) const
{
    for (const Service& service : target.services) {
        const auto it = latest_.find({target.hostname, service.name});
        if (it != latest_.end() && !it->second.probed_address.empty())
            return Translations::fromUtf8Lossy(it->second.probed_address);
    }
    return Translations::fromUtf8Lossy(target.ipAddress);
}

int MainWindow::alarmModeFor(const Target& target) const
{
    return effectiveAlarmMode(target.alarmModeOverride, settings_->alarmMode());
}

std::int64_t MainWindow::periodFor(const Target& target) const
{
    return std::max<std::int64_t>(1, target.effectiveScanPeriod(settings_->scanPeriod()));
}

void MainWindow::recolourResults()
{
    if (!database_)
        return;
    ListBatch batch(*this);
    const std::int64_t now = unixNow();
    const bool themeOnly = settings_->themeColorsOnly();
    AlertList ignored;
    for (unsigned row = 0; row < source_->GetRowCount(); ++row) {
        const Target* target = rowTarget(static_cast<int>(row));
        if (target == nullptr || !target->enabled)
            continue;
        for (const auto& [service, col] : serviceColumns_) {
            if (!hasService(*target, service))
                continue;
            const auto it = latest_.find({target->hostname, service});
            if (it == latest_.end())
                continue;
            wxColour colour =
                evaluateResult(target->hostname, service, it->second, now, periodFor(*target),
                               alarmModeFor(*target), false, ignored);
            if (colour.IsOk() && it->second.certificateExpiring(tlsWarnDaysFor(*target)))
                colour = listcolours::expiring();
            if (!themeOnly && colour.IsOk())
                paintCell(row, col, pausedColour(colour));
        }
    }
    writeUptimeCells();
}

// --- results ---

void MainWindow::applyResults(const std::vector<ScanResult>& batch)
{
    if (batch.empty())
        return;
    ListBatch listBatch(*this);
    std::unordered_map<std::string, unsigned> rowOfHost;
    for (unsigned row = 0; row < source_->GetRowCount(); ++row)
        if (const Target* target = rowTarget(static_cast<int>(row)))
            rowOfHost[target->hostname] = row;

    const std::int64_t now = unixNow();
    const bool themeOnly = settings_->themeColorsOnly();
    bool grown = false;
    AlertList alerts;
    std::vector<std::pair<ServiceKey, std::int32_t>> expiring;
    for (const ScanResult& result : batch) {
        latest_[{result.hostname, result.svc_name}] = result;
        const auto row = rowOfHost.find(result.hostname);
        const auto col = serviceColumns_.find(result.svc_name);
        if (row == rowOfHost.end() || col == serviceColumns_.end())
            continue;
        const Target* target = rowTarget(static_cast<int>(row->second));
        if (target == nullptr || !target->enabled || !hasService(*target, result.svc_name))
            continue;
        const std::int32_t warnDays = tlsWarnDaysFor(*target);
        const wxString text = resultText(result, warnDays);
        if (source_->GetCellText(row->second, col->second).length() < text.length())
            grown = true;
        source_->SetCellText(text, row->second, col->second);
        if (!result.probed_address.empty()) {
            const wxString address = Translations::fromUtf8Lossy(result.probed_address);
            if (source_->GetCellText(row->second, 1) != address) {
                grown = grown || source_->GetCellText(row->second, 1).length() < address.length();
                source_->SetCellText(address, row->second, 1);
            }
        }
        const std::size_t alertsBefore = alerts.size();
        wxColour colour =
            evaluateResult(result.hostname, result.svc_name, result, now, periodFor(*target),
                           alarmModeFor(*target), true, alerts);
        runOutageActions(*target, result, alerts.size() > alertsBefore);
        // A certificate that ends soon is announced once, until it is renewed
        // (or the service stops answering, which alarms by itself).
        const ServiceKey key{result.hostname, result.svc_name};
        if (result.certificateExpiring(warnDays)) {
            if (colour.IsOk())
                colour = listcolours::expiring();
            if (certificateWarned_.insert(key).second)
                expiring.emplace_back(key, result.tls_days_left);
        } else if (result.status == ProbeStatus::Available) {
            certificateWarned_.erase(key);
        }
        if (!themeOnly && colour.IsOk())
            paintCell(row->second, col->second, colour);
    }
    if (isPaused()) {
        applyListColours();
        recolourResults();
    }
    // Longer texts widen their columns (the source remembers each column's
    // widest text); the rows keep their height, as the fonts did not change.
    if (grown)
        source_->AutoSizeColumns();
    updateStatusIcon(false);
    if (!alerts.empty())
        raiseOutageAlarm(alerts);
    if (!expiring.empty())
        raiseCertificateNotice(expiring);
}

// --- uptime ---

void MainWindow::refreshUptime(bool force)
{
    if (!uptimeColumnShown_ || !database_)
        return;
    const std::int64_t now = unixNow();
    if (!force && lastUptimeRefresh_ != 0 && now - lastUptimeRefresh_ < kUptimeRefreshSeconds)
        return;
    lastUptimeRefresh_ = now;
    const int mode = settings_->uptimeMode();
    const std::int64_t since = mode == 1 ? now - 86400 : mode == 2 ? now - 604800 : 0;
    std::vector<std::string> hosts;
    for (const Target& target : *shown_)
        hosts.push_back(target.hostname);
    // The figures of a long history take a while: they are counted off the
    // GUI thread and written when they arrive. Until then the cells keep
    // the figures they had.
    const std::int64_t generation = ++uptimeGeneration_;
    auto work = [database = database_, tally = uptimeTally_, hosts, since, now](std::stop_token) {
        return tally->uptimes(*database, hosts, since, now);
    };
    uptimeRunner_.run(this, std::move(work),
                      [this, generation, hosts](std::vector<double> values) {
                          applyUptimes(generation, hosts, values);
                      });
}

void MainWindow::applyUptimes(std::int64_t generation, const std::vector<std::string>& hosts,
                              const std::vector<double>& values)
{
    // A newer query is on its way: these figures may be for another mode.
    if (generation != uptimeGeneration_)
        return;
    appliedUptimeGeneration_ = generation;
    uptime_.clear();
    for (std::size_t i = 0; i < hosts.size() && i < values.size(); ++i)
        uptime_[hosts[i]] = values[i];
    writeUptimeCells();
}

bool MainWindow::uptimeLoading() const
{
    return appliedUptimeGeneration_ != uptimeGeneration_;
}

void MainWindow::writeUptimeCells()
{
    if (!uptimeColumnShown_ || uptime_.empty())
        return;
    ListBatch batch(*this);
    const bool themeOnly = settings_->themeColorsOnly();
    for (unsigned row = 0; row < source_->GetRowCount(); ++row) {
        const Target* target = rowTarget(static_cast<int>(row));
        if (target == nullptr)
            continue;
        const auto it = uptime_.find(target->hostname);
        if (it == uptime_.end())
            continue;
        if (it->second < 0) {
            source_->SetCellText(tr("common.not_available"), row, kUptimeColumn);
            continue;
        }
        source_->SetCellText(wxString::Format("%.1f%%", it->second), row, kUptimeColumn);
        if (!themeOnly)
            paintCell(row, kUptimeColumn, pausedColour(listcolours::uptime(it->second)));
    }
}

// --- fonts and sorting ---

void MainWindow::applyListFonts()
{
    ListBatch batch(*this);
    wxFont font = list_->GetFont();
    if (settings_->largeText())
        font = font.Scaled(1.2f);
    const wxFont bold = font.Bold();
    // Rows were measured in the default font when they were added: only rows
    // in another font need measuring again.
    const bool allRows = font != wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    for (unsigned row = 0; row < source_->GetRowCount(); ++row) {
        const bool header = row < rowTargets_.size() && rowTargets_[row] < 0;
        for (unsigned col = 0; col < source_->GetColumnCount(); ++col)
            source_->SetCellFont(header ? bold : font, row, col);
        if (header && !allRows)
            source_->GetRow(row).RecalcHeight();
    }
    if (allRows)
        source_->RecalcRowHeights();
    source_->AutoSizeColumns();
}

void MainWindow::onListSorted()
{
    ListBatch batch(*this);
    sortColumn_ = source_->GetSortColumn();
    sortOrder_ = source_->GetSortOrder();
    const bool grouped = std::find(rowTargets_.begin(), rowTargets_.end(), -1) != rowTargets_.end();

    // The rows moved: find each one's target again by its id.
    const std::vector<Target>& targets = *shown_;
    std::unordered_map<std::string, int> indexOfHost;
    for (std::size_t i = targets.size(); i > 0; --i)
        indexOfHost[targets[i - 1].hostname] = static_cast<int>(i - 1);
    rowTargets_.assign(source_->GetRowCount(), -1);
    for (unsigned row = 0; row < source_->GetRowCount(); ++row) {
        const auto key = rowKeys_.find(source_->GetRowId(row));
        if (key == rowKeys_.end() || key->second.header)
            continue;
        if (const auto it = indexOfHost.find(key->second.name); it != indexOfHost.end())
            rowTargets_[row] = it->second;
    }

    if (grouped) {
        // The sort mixed the groups: put each group's rows, in their new
        // order, back under its header.
        std::map<std::string, std::vector<std::pair<wxRow, int>>> members;
        std::map<std::string, wxRow> headers;
        bool anyUngrouped = false;
        for (unsigned row = 0; row < source_->GetRowCount(); ++row) {
            const wxRow& copy = source_->GetRow(row);
            const auto key = rowKeys_.find(copy.GetId());
            if (key != rowKeys_.end() && key->second.header) {
                headers.emplace(key->second.name, copy);
                continue;
            }
            const int entry = rowTargets_[row];
            const std::string group =
                entry >= 0 ? targets[static_cast<std::size_t>(entry)].group : std::string();
            anyUngrouped = anyUngrouped || group.empty();
            members[group].emplace_back(copy, entry);
        }
        source_->ClearRows();
        rowTargets_.clear();
        auto emit = [&](const std::string& name) {
            if (const auto header = headers.find(name); header != headers.end()) {
                source_->AddRow(header->second);
                rowTargets_.push_back(-1);
            }
            for (const auto& [row, entry] : members[name]) {
                source_->AddRow(row);
                rowTargets_.push_back(entry);
            }
        };
        for (const auto& [name, rows] : members)
            if (!name.empty())
                emit(name);
        if (anyUngrouped)
            emit(std::string());
    }
    applyListColours();
    recolourResults();
    applyListFonts();
}

// --- context menu ---

void MainWindow::onContextMenu(wxContextMenuEvent& event)
{
    const bool selected = list_->GetSelectedRow() >= 0;
    const Target* target = rowTarget(list_->GetSelectedRow());
    wxMenu menu;
    menu.Append(cmd::EditHost, tr("menu.edit_host"));
    menu.Append(cmd::ViewStatistics, tr("menu.view_statistics"));
    menu.AppendSeparator();
    menu.Append(cmd::ToggleMonitoring, target != nullptr && !target->enabled
                                           ? tr("menu.enable_monitoring")
                                           : tr("menu.disable_monitoring"));
    menu.AppendSeparator();
    menu.Append(cmd::DeleteHost, tr("menu.delete_host"));
    for (int id : {cmd::EditHost, cmd::ViewStatistics, cmd::ToggleMonitoring, cmd::DeleteHost})
        menu.Enable(id, selected);
    const wxPoint at = event.GetPosition() == wxDefaultPosition
                           ? wxDefaultPosition
                           : ScreenToClient(event.GetPosition());
    PopupMenu(&menu, at);
}
