// MainWindow: the target list - its columns and rows, the cells of results
// and uptimes, their colours and fonts, sorting and the context menu.
#include "ui/main_window.h"

#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/time.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/cell_view_geometry.h"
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
#include "ui/status_summary.h"
#include "ui/target_grouping.h"
#include "storage/uptime_tally.h"

namespace {

// Width, in pixels, that every column is added with before AutoSizeColumns fits it to its texts.
constexpr int kColumnWidth = 100;
// Index of the uptime column when it is shown: it follows the host (0) and address (1) columns,
// and writeUptimeCell writes to this index.
constexpr unsigned kUptimeColumn = 2;
// Least number of seconds between two uptime queries that refreshUptime runs unforced; a forced
// refresh ignores it.
constexpr std::int64_t kUptimeRefreshSeconds = 60;
/// Letters typed into the list further apart than this start a new name.
constexpr long long kTypeAheadPauseMs = 1000;

// Wall-clock seconds since the epoch; row painting, host cell texts and the uptime window are all
// measured from it.
std::int64_t unixNow()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// True when the target has a service of exactly this name; a service column for a target without
// that service shows "none" and is never coloured.
bool hasService(const Target& target, const std::string& name)
{
    return std::any_of(target.services.begin(), target.services.end(),
                       [&](const Service& s) { return s.name == name; });
}

// A failing service behind a parent that is down.
wxString unreachableText(const std::string& via)
{
    // The text put in a service cell in place of the result while its host is held by the parent
    // named in via.
    return textformat::formatText("main.unreachable_via", Translations::fromUtf8Lossy(via));
}

} // namespace

// --- batches ---

MainWindow::ListBatch::ListBatch(MainWindow& window) : window_(window)
{
    // Batches nest: resetList, buildList, fillRows and arrangeRows each open one, so a full
    // rebuild still ends with a single layout and repaint.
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
    // The sort is kept before the columns go, so the rows that buildList adds are arranged in the
    // same column and order.
    sortColumn_ = source_->GetSortColumn();
    sortOrder_ = source_->GetSortOrder();
    source_->ClearRows();
    // Columns are removed from the last one down, so each index stays valid while the ones after
    // it are already gone.
    for (unsigned col = source_->GetColumnCount(); col > 0; --col)
        source_->RemoveColumn(col - 1);
    buildList(reload);
}

void MainWindow::buildList(bool reload)
{
    ListBatch batch(*this);
    // Every target index held in rowTargets_, storedTargets_, targetRows_, health_ and the group
    // members points into this list until the next rebuild.
    shown_ = targets_->targets();
    const std::vector<Target>& targets = *shown_;
    source_->ClearRows();
    rowTargets_.clear();
    rowKeys_.clear();
    if (reload)
        reloadLatest();

    // Uptime mode 0 hides the uptime column; any other mode shows it and, in refreshUptime, picks
    // the period that is counted.
    uptimeColumnShown_ = settings_->uptimeMode() != 0;
    source_->AddColumn(wxColumn(tr("main.col_host_name"), kColumnWidth, 0, true));
    source_->AddColumn(wxColumn(tr("main.col_ip_address"), kColumnWidth, 0, true));
    if (uptimeColumnShown_)
        source_->AddColumn(wxColumn(tr("main.col_uptime"), kColumnWidth, 1, false));
    const std::vector<std::string> services = serviceColumnNames(targets);
    serviceColumns_.clear();
    for (const std::string& name : services) {
        // The column count before AddColumn is the index of the column being added, so
        // serviceColumns_ maps each service name to its own column.
        serviceColumns_.emplace(name, source_->GetColumnCount());
        source_->AddColumn(wxColumn(Translations::fromUtf8Lossy(name), kColumnWidth, 1, false));
    }

    fillRows();
    if (reload)
        refreshUptime(true);
    updateStatusIcon(false);
}

void MainWindow::fillRows()
{
    ListBatch batch(*this);
    const std::vector<Target>& targets = *shown_;
    source_->ClearRows();
    rowTargets_.clear();
    rowKeys_.clear();
    storedTargets_.clear();
    storedStripes_.clear();
    groupRows_.clear();
    // One stored row index per target, filled in by appendTargetRow; every target gets a stored
    // row whether or not the filter shows it.
    targetRows_.assign(targets.size(), 0);
    hostKeys_.clear();
    addressKeys_.clear();
    // Sort keys per target index, in the same order as the targets, for sortMembers to order the
    // members of each group by host or address.
    hostKeys_.reserve(targets.size());
    addressKeys_.reserve(targets.size());
    for (const Target& target : targets) {
        hostKeys_.emplace_back(target.hostname);
        addressKeys_.emplace_back(target.ipAddress);
    }
    groups_ = groupTargets(targets);
    // Marks the fresh groups as not yet sorted, so the arrangeRows call below sorts their members
    // by the current column and order.
    sortedAs_ = {-2, -2};
    assessAll();
    // The service columns follow the host, address and (if shown) uptime columns.
    const unsigned firstService = uptimeColumnShown_ ? kUptimeColumn + 1 : kUptimeColumn;
    std::vector<std::string> services(serviceColumns_.size());
    // Service columns sit one after another from firstService on. Example: with uptime shown,
    // firstService is 3, so the service in column 5 goes to index 2 of the list appendTargetRow
    // fills in.
    for (const auto& [name, col] : serviceColumns_)
        services[col - firstService] = name;

    // Every host gets its row, shown or not; arrangeRows picks the rows to show.
    const bool grouped = groupingShown(settings_->showGroups(), targets);
    for (const TargetGroup& group : groups_) {
        // The stored index of the group's header row, or -1 when groups are not shown; arrangeRows
        // and updateCounts skip groups at -1.
        groupRows_.push_back(grouped ? static_cast<int>(source_->GetStoredRowCount()) : -1);
        if (grouped)
            appendHeaderRow(group.name);
        for (std::size_t index : group.members)
            appendTargetRow(index, services);
    }
    // -1 is no stripe yet, so arrangeRows finds every shown row on the wrong stripe and records
    // the stripe it stands on.
    storedStripes_.assign(storedTargets_.size(), -1);

    // Without painting: applyListColours right after paints every stored row in the stripe
    // arrangeRows has just recorded.
    arrangeRows(false);
    applyListColours();
    recolourResults();
    writeUptimeCells();
    applyListFonts();
}

void MainWindow::arrangeRows(bool paint)
{
    ListBatch batch(*this);
    const std::vector<Target>& targets = *shown_;
    // Members are sorted again only when the column or order has changed since the last sort; a
    // filter change alone keeps their order.
    if (sortedAs_ != std::pair<int, int>(sortColumn_, sortOrder_)) {
        for (TargetGroup& group : groups_)
            sortMembers(group.members, hostKeys_, addressKeys_, sortColumn_, sortOrder_);
        sortedAs_ = {sortColumn_, sortOrder_};
    }
    std::vector<unsigned> order;
    order.reserve(storedTargets_.size());
    rowTargets_.clear();
    rowTargets_.reserve(storedTargets_.size());
    const bool filtered = filter_.active();
    // Time for paintTargetRow when a row changes stripe, taken once for the whole pass.
    const std::int64_t now = unixNow();
    int stripe = 0;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const std::size_t first = order.size();
        // When groups are shown, each group opens with its header; -1 in rowTargets_ marks a
        // header row for rowTarget and selectedTarget.
        if (groupRows_[g] >= 0) {
            order.push_back(static_cast<unsigned>(groupRows_[g]));
            rowTargets_.push_back(-1);
        }
        bool any = false;
        for (std::size_t index : groups_[g].members) {
            // The filter judges each host by the health_ and shownAddresses_ entries of the same
            // index, so assessAll must have sized those to the targets before this runs.
            if (filtered && !filter_.matches(targets[index], health_[index], shownAddresses_[index]))
                continue;
            any = true;
            const unsigned stored = targetRows_[index];
            order.push_back(stored);
            rowTargets_.push_back(static_cast<int>(index));
            // Rows alternate their stripes as they are shown: a row that now
            // stands on the other stripe is painted again, the others keep theirs.
            const signed char wanted = static_cast<signed char>(stripe++ % 2);
            // Example: three hosts shown on stripes 0, 1, 0; when a filter hides the second, the
            // third now gets stripe 1 and is repainted, while the first keeps its paint.
            if (storedStripes_[stored] != wanted) {
                storedStripes_[stored] = wanted;
                if (paint)
                    paintTargetRow(stored, now);
            }
        }
        // A group without a match says nothing while a filter is on.
        if (filtered && !any) {
            // Drops the group's header as well: nothing of the group was added after its first
            // position.
            order.resize(first);
            rowTargets_.resize(first);
        }
    }
    // The order lists stored row indices from top to bottom; rows of hosts that do not match are
    // stored but not in it.
    source_->SetRowOrder(std::move(order));
    updateCounts();
}

void MainWindow::reloadLatest()
{
    // Results are keyed by host and service name; a later result of the same pair in the loaded
    // list replaces an earlier one.
    latest_.clear();
    if (database_)
        for (ScanResult& result : database_->loadLatestScanResults())
            latest_[{result.hostname, result.svc_name}] = std::move(result);
}

void MainWindow::appendTargetRow(std::size_t index, const std::vector<std::string>& columns)
{
    const Target& target = (*shown_)[index];
    wxArrayString texts;
    // The host cell may depend on the time as well as the target, so applyResults writes it again
    // when the text it gives has changed.
    texts.Add(hostCellText(target, unixNow()));
    texts.Add(addressShown(target));
    // Placeholder until writeUptimeCell has a figure for the host; writeUptimeCells leaves it
    // while no figures are in.
    if (uptimeColumnShown_)
        texts.Add(tr("common.not_available"));
    for (const std::string& name : columns) {
        if (!hasService(target, name)) {
            texts.Add(tr("common.none"));
            continue;
        }
        const auto it = latest_.find({target.hostname, name});
        const auto held = heldVia_.find({target.hostname, name});
        // No stored result shows "not available"; a result held by a down parent shows the parent;
        // otherwise the result's own text, with the target's TLS warning days.
        texts.Add(it == latest_.end()        ? tr("common.not_available")
                  : held != heldVia_.end() ? unreachableText(held->second)
                                           : resultText(it->second, tlsWarnDaysFor(target)));
    }
    // The host name is the row's id: the list keeps the selection on it
    // through sorts and rebuilds.
    const wxString id = Translations::fromUtf8Lossy(target.hostname);
    // The next stored row index is the count before AddRow, recorded so the target's row can be
    // found by its index.
    targetRows_[index] = source_->GetStoredRowCount();
    source_->AddRow(texts, id);
    // Row id to kind and name: false with the host name here, true with the group name for a
    // header; the context menu reads the group name back from it.
    rowKeys_[id] = {false, target.hostname};
    storedTargets_.push_back(static_cast<int>(index));
}

void MainWindow::appendHeaderRow(const std::string& group)
{
    wxArrayString texts;
    texts.Add(group.empty() ? tr("target.group_ungrouped") : Translations::fromUtf8Lossy(group));
    // A header carries its name in the first column and empty text in the others; updateCounts
    // later writes the host count into column 1.
    for (unsigned col = 1; col < source_->GetColumnCount(); ++col)
        texts.Add(wxString());
    // A control character keeps group ids apart from any host name.
    const wxString id = "\x01group\x01" + Translations::fromUtf8Lossy(group);
    source_->AddRow(texts, id);
    rowKeys_[id] = {true, group};
    storedTargets_.push_back(-1);
}

const Target* MainWindow::rowTarget(int row) const
{
    // Maps a shown row to its target: nullptr for a header, for a row past the shown ones, or for
    // an index no longer in shown_.
    if (row < 0 || row >= static_cast<int>(rowTargets_.size()) || rowTargets_[row] < 0)
        return nullptr;
    const auto index = static_cast<std::size_t>(rowTargets_[row]);
    return index < shown_->size() ? &(*shown_)[index] : nullptr;
}

const Target* MainWindow::storedTarget(unsigned stored) const
{
    // The same for a stored row, shown or not; headers are stored as -1.
    if (stored >= storedTargets_.size() || storedTargets_[stored] < 0)
        return nullptr;
    const auto index = static_cast<std::size_t>(storedTargets_[stored]);
    return index < shown_->size() ? &(*shown_)[index] : nullptr;
}

void MainWindow::selectFirstTarget()
{
    // Selects the first shown row that is a host, passing over group headers; nothing is selected
    // when no host is shown.
    for (unsigned row = 0; row < source_->GetRowCount() && row < rowTargets_.size(); ++row)
        if (rowTargets_[row] >= 0) {
            list_->SelectRowById(source_->GetRowId(row));
            return;
        }
}

// --- colours ---

wxColour MainWindow::pausedColour(const wxColour& c) const
{
    // While scanning is paused, every colour is toned toward the button face colour, so the whole
    // list looks set aside; otherwise it is left as it is.
    if (!isPaused())
        return c;
    return listcolours::toned(c, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
}

void MainWindow::paintCell(unsigned row, unsigned col, const wxColour& background)
{
    source_->SetStoredCellBackgroundColour(background, row, col);
    // The theme's text colour where it reads on the background; the fixed
    // pastel colours need dark text even on a dark desktop. Greyed text of a
    // disabled target may be fainter, but stays legible.
    const Theme& theme = themeManager_->current();
    // Stored rows beyond storedTargets_ count as host rows here.
    const bool header = row < storedTargets_.size() && storedTargets_[row] < 0;
    const Target* target = storedTarget(row);
    const bool disabled = target != nullptr && !target->enabled;
    const wxColour preferred = header     ? listcolours::headerText()
                               : disabled ? theme.grayTextColour()
                                          : theme.textColour();
    // Text of a disabled target is made readable on the background with a contrast of 3.0; all
    // other text goes through readableText_.
    source_->SetStoredCellTextColour(disabled ? contrast::ReadableOn(preferred, background, 3.0)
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
    // Every stored row in the stripe it was last shown in.
    for (unsigned row = 0; row < source_->GetStoredRowCount(); ++row) {
        // Rows beyond storedTargets_ are taken as host rows: their own index stands in for the
        // entry, which is never negative.
        const int entry = row < storedTargets_.size() ? storedTargets_[row] : static_cast<int>(row);
        if (entry < 0) {
            for (unsigned col = 0; col < columns; ++col)
                paintCell(row, col, header);
            continue;
        }
        // Stripe 1 takes the alternate row colour; stripe 0 and the unset -1 take the plain one.
        const bool odd = row < storedStripes_.size() && storedStripes_[row] == 1;
        const wxColour base = odd ? theme.altRowColour() : theme.rowColour();
        for (unsigned col = 0; col < columns; ++col)
            paintCell(row, col, pausedColour(listcolours::stripe(base, col)));
    }
}

// Order matters: the stripe is painted first, then recolourRow paints the results over it and
// writeUptimeCell the uptime cell, so neither is lost under the stripe.
void MainWindow::paintTargetRow(unsigned stored, std::int64_t now)
{
    const Theme& theme = themeManager_->current();
    const bool odd = stored < storedStripes_.size() && storedStripes_[stored] == 1;
    const wxColour base = odd ? theme.altRowColour() : theme.rowColour();
    for (unsigned col = 0; col < source_->GetColumnCount(); ++col)
        paintCell(stored, col, pausedColour(listcolours::stripe(base, col)));
    if (database_)
        recolourRow(stored, now);
    writeUptimeCell(stored);
}

std::int32_t MainWindow::tlsWarnDaysFor(const Target& target) const
{
    // The target's own TLS warning days where it has them, else the value from the settings.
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
    // The target's own alarm mode override combined with the settings' mode by effectiveAlarmMode.
    return effectiveAlarmMode(target.alarmModeOverride, settings_->alarmMode());
}

std::int64_t MainWindow::periodFor(const Target& target) const
{
    // At least 1, so a zero or negative scan period from the target or the settings never reaches
    // evaluateResult.
    return std::max<std::int64_t>(1, target.effectiveScanPeriod(settings_->scanPeriod()));
}

void MainWindow::recolourResults()
{
    // Without a database no results are coloured; the stripes alone stay.
    if (!database_)
        return;
    ListBatch batch(*this);
    const std::int64_t now = unixNow();
    for (unsigned row = 0; row < source_->GetStoredRowCount(); ++row)
        recolourRow(row, now);
    // Uptime cells are written again after the results, with their colours on top.
    writeUptimeCells();
}

void MainWindow::recolourRow(unsigned stored, std::int64_t now)
{
    const Target* target = storedTarget(stored);
    // Disabled targets and header rows keep their stripe colours.
    if (target == nullptr || !target->enabled)
        return;
    const bool themeOnly = settings_->themeColorsOnly();
    // Alerts that evaluateResult would raise while recolouring are gathered here and dropped:
    // repainting never alarms.
    AlertList ignored;
    for (const auto& [service, col] : serviceColumns_) {
        if (!hasService(*target, service))
            continue;
        const auto it = latest_.find({target->hostname, service});
        if (it == latest_.end())
            continue;
        wxColour colour = evaluateResult(target->hostname, service, it->second, now, periodFor(*target),
                                         alarmModeFor(*target), false, ignored,
                                         alarmRuleFor(*target));
        // An expiring certificate replaces a valid result colour; an invalid colour stays invalid
        // and leaves the cell as painted.
        if (colour.IsOk() && it->second.certificateExpiring(tlsWarnDaysFor(*target)))
            colour = listcolours::expiring();
        // With theme colours only, the cells keep the stripe colours and results are shown by
        // their text alone.
        if (!themeOnly && colour.IsOk())
            paintCell(stored, col, pausedColour(colour));
    }
}

// --- results ---

void MainWindow::applyResults(const std::vector<ScanResult>& batch)
{
    // An empty batch changes nothing, not even the counts or the status icon.
    if (batch.empty())
        return;
    ListBatch listBatch(*this);
    // Every host's stored row follows, shown or not, so that it is current
    // when a filter shows it.
    std::unordered_map<std::string, unsigned> rowOfHost;
    // Host name to stored row over every stored row, so results of hosts the filter hides still
    // reach their cells.
    for (unsigned row = 0; row < source_->GetStoredRowCount(); ++row)
        if (const Target* target = storedTarget(row))
            rowOfHost[target->hostname] = row;

    // The time all results of this batch are judged and alarmed by.
    const std::int64_t now = alarmNow();
    const bool themeOnly = settings_->themeColorsOnly();
    bool grown = false;
    AlertList alerts;
    std::vector<std::pair<ServiceKey, std::int32_t>> expiring;
    // Run once on the batch and once on the results that waited for their parents, with the same
    // alerts, expiring list and row map.
    const auto applyAll = [&](const std::vector<ScanResult>& results) {
        // Parents first, so that a child's failure in the same batch is judged
        // by what its parent's results of this batch say.
        std::vector<std::size_t> order(results.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        const TargetDependencies& deps = dependencies();
        // A stable sort keeps the batch's order among hosts of the same depth. Example: a child at
        // depth 1 listed before its parent at depth 0 is applied after it.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return deps.depth(results[a].hostname) < deps.depth(results[b].hostname);
        });
        for (const std::size_t index : order) {
            const ScanResult& result = results[index];
            // The latest result is kept even for hosts or services with no cell, so a later
            // rebuild shows it.
            latest_[{result.hostname, result.svc_name}] = result;
            const auto row = rowOfHost.find(result.hostname);
            const auto col = serviceColumns_.find(result.svc_name);
            if (row == rowOfHost.end() || col == serviceColumns_.end())
                continue;
            const Target* target = storedTarget(row->second);
            // Disabled targets, and services the target no longer has, keep their cells as they
            // are.
            if (target == nullptr || !target->enabled || !hasService(*target, result.svc_name))
                continue;
            const std::int32_t warnDays = tlsWarnDaysFor(*target);
            const ServiceKey key{result.hostname, result.svc_name};
            AlarmRule rule = alarmRuleFor(*target);
            const bool failure =
                OutageTracker::isFailure(result, rule) || (result.slow && settings_->alarmWhenSlow());
            // The name of a parent that is down, when this result fails; empty when it succeeds or
            // no parent is down.
            const std::string via = failure ? downParentOf(*target) : std::string();
            // Shown now, judged once the parent's result of the pass is in.
            const bool waits = failure && via.empty() && waitsForParent(result, *target);
            if (!waits)
                waiting_.erase(key);
            // The rule says whether the failure is held by a parent, and the held name is kept in
            // heldVia_ for rebuilt rows to show.
            rule.heldByParent = !via.empty();
            if (via.empty())
                heldVia_.erase(key);
            else
                heldVia_[key] = via;
            const wxString text = via.empty() ? resultText(result, warnDays) : unreachableText(via);
            // Grown only when a text gets longer; a shorter one leaves the column as wide as it
            // was.
            if (source_->GetStoredCellText(row->second, col->second).length() < text.length())
                grown = true;
            source_->SetStoredCellText(text, row->second, col->second);
            if (const wxString host = hostCellText(*target, now); source_->GetStoredCellText(row->second, 0) != host) {
                grown = grown || source_->GetStoredCellText(row->second, 0).length() < host.length();
                source_->SetStoredCellText(host, row->second, 0);
            }
            // An empty probed address leaves the address cell as it is.
            if (!result.probed_address.empty()) {
                const wxString address = Translations::fromUtf8Lossy(result.probed_address);
                if (source_->GetStoredCellText(row->second, 1) != address) {
                    grown = grown || source_->GetStoredCellText(row->second, 1).length() < address.length();
                    source_->SetStoredCellText(address, row->second, 1);
                }
            }
            // The count before evaluateResult tells whether this result added an alert, which
            // runOutageActions is given.
            const std::size_t alertsBefore = alerts.size();
            wxColour colour =
                evaluateResult(result.hostname, result.svc_name, result, now, periodFor(*target),
                               isMuted(result, now) ? -1 : alarmModeFor(*target), !waits, alerts, rule);
            // After the alarm's decision: a held or muted failure runs nothing.
            if (!waits)
                runOutageActions(*target, result, alerts.size() > alertsBefore);
            // A certificate that ends soon is announced once, until it is renewed
            // (or the service stops answering, which alarms by itself).
            if (result.certificateExpiring(warnDays)) {
                if (colour.IsOk())
                    colour = listcolours::expiring();
                // insert reports true only for a key not already warned, so each expiring
                // certificate goes into the notice once.
                if (certificateWarned_.insert(key).second)
                    expiring.emplace_back(key, result.tls_days_left);
            } else if (result.status == ProbeStatus::Available) {
                // Only an available result without an expiring certificate clears the warning, so
                // a later expiry is announced again.
                certificateWarned_.erase(key);
            }
            if (!themeOnly && colour.IsOk())
                paintCell(row->second, col->second, colour);
        }
    };
    applyAll(batch);
    // Failures that waited for their parents' results of the pass are judged
    // with the batch that brought them, in time for its one alarm.
    if (!settling_) {
        const std::vector<ScanResult> settled = takeSettledResults(false);
        settling_ = true;
        applyAll(settled);
        settling_ = false;
    }
    // The cells above were painted in full colours; while paused the whole list is painted again
    // with toned ones.
    if (isPaused()) {
        applyListColours();
        recolourResults();
    }
    // The hosts of the batch may have changed state: the counts follow, and
    // a filter by state shows the hosts that came into it and leaves out the others.
    {
        const std::vector<Target>& targets = *shown_;
        std::unordered_set<std::string> hosts;
        for (const ScanResult& result : batch)
            hosts.insert(result.hostname);
        bool moved = false;
        // Only a filter by problems or by state can move hosts in or out when their health
        // changes; a text filter cannot.
        const bool byState = filter_.problemsOnly() || filter_.state().has_value();
        health_.resize(targets.size());
        shownAddresses_.resize(targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (hosts.count(targets[i].hostname) == 0)
                continue;
            // Only hosts with a result in this batch are assessed again; the others keep their
            // health.
            const HostHealth now = assessHost(targets[i], latest_, tlsWarnDaysFor(targets[i]));
            // Moved only when state or problem changed under a filter that looks at them;
            // otherwise the rows stay and only the counts follow.
            if (byState && (now.problem != health_[i].problem || now.state != health_[i].state))
                moved = true;
            health_[i] = now;
            shownAddresses_[i] = addressShown(targets[i]).utf8_string();
        }
        // The rows are current: only which of them show may change.
        if (moved)
            arrangeRows();
        else
            updateCounts();
    }
    // Longer texts widen their columns (the source remembers each column's
    // widest text); the rows keep their height, as the fonts did not change.
    if (grown)
        source_->AutoSizeColumns();
    // The status icon follows after the counts, for the whole batch.
    updateStatusIcon(false);
    if (!alerts.empty())
        raiseOutageAlarm(alerts);
    if (!expiring.empty())
        raiseCertificateNotice(expiring);
    // Hosts whose uptime is still unknown are counted now instead of at the next minute's refresh.
    refreshUptimeOfNewHosts(batch);
}

// --- uptime ---

void MainWindow::refreshUptime(bool force)
{
    // Nothing to count while the uptime column is hidden or there is no database.
    if (!uptimeColumnShown_ || !database_)
        return;
    const std::int64_t now = unixNow();
    // lastUptimeRefresh_ of 0 means never refreshed, so the first call always runs.
    if (!force && lastUptimeRefresh_ != 0 && now - lastUptimeRefresh_ < kUptimeRefreshSeconds)
        return;
    lastUptimeRefresh_ = now;
    const int mode = settings_->uptimeMode();
    // Mode 1 counts the last 86400 seconds (a day), mode 2 the last 604800 (a week); any other
    // mode counts from 0, the whole history.
    const std::int64_t since = mode == 1 ? now - 86400 : mode == 2 ? now - 604800 : 0;
    std::vector<std::string> hosts;
    for (const Target& target : *shown_)
        hosts.push_back(target.hostname);
    // The figures of a long history take a while: they are counted off the
    // GUI thread and written when they arrive. Until then the cells keep
    // the figures they had.
    const std::int64_t generation = ++uptimeGeneration_;
    // The work captures the database, the tally and the host names by value and reaches no member
    // of the window.
    auto work = [database = database_, tally = uptimeTally_, hosts, since, now](std::stop_token) {
        return tally->uptimes(*database, hosts, since, now);
    };
    uptimeRunner_.run(this, std::move(work),
                      [this, generation, hosts](std::vector<double> values) {
                          // The hosts go with the figures, as they were when the query began, so
                          // each figure is matched to the host it was counted for.
                          applyUptimes(generation, hosts, values);
                      });
}

void MainWindow::applyUptimes(std::int64_t generation, const std::vector<std::string>& hosts,
                              const std::vector<double>& values)
{
    // A newer query is on its way: these figures may be for another mode.
    if (generation != uptimeGeneration_)
        return;
    // Once the newest generation is in, uptimeLoading reports false until the next query starts.
    appliedUptimeGeneration_ = generation;
    // The old figures go: a host not in this query shows no new figure, and its cell keeps its
    // last text.
    uptime_.clear();
    // Figures are matched to hosts by position; if the lists differ in length, the extra entries
    // of the longer one are left out.
    for (std::size_t i = 0; i < hosts.size() && i < values.size(); ++i)
        uptime_[hosts[i]] = values[i];
    writeUptimeCells();
    // A refresh asked for while this query ran is run now, forced.
    if (uptimeWanted_) {
        uptimeWanted_ = false;
        refreshUptime(true);
    }
}

void MainWindow::refreshUptimeOfNewHosts(const std::vector<ScanResult>& batch)
{
    if (!uptimeColumnShown_ || !database_)
        return;
    // A host's first results are saved before they arrive here: its figure
    // is there to count at once, not only at the next minute's refresh.
    const bool unknown = std::any_of(batch.begin(), batch.end(), [this](const ScanResult& result) {
        const auto it = uptime_.find(result.hostname);
        // A negative figure is a host with nothing yet to count; writeUptimeCell shows "not
        // available" for it.
        return it == uptime_.end() || it->second < 0;
    });
    if (!unknown)
        return;
    // Only one query runs at a time here: a request during a query is remembered and run when it
    // is in.
    if (uptimeLoading())
        uptimeWanted_ = true;  // asked again when the running query is in
    else
        refreshUptime(true);
}

bool MainWindow::uptimeLoading() const
{
    return appliedUptimeGeneration_ != uptimeGeneration_;
}

void MainWindow::writeUptimeCells()
{
    // Until the first figures are in, the cells keep the "not available" they were added with.
    if (!uptimeColumnShown_ || uptime_.empty())
        return;
    ListBatch batch(*this);
    for (unsigned row = 0; row < source_->GetStoredRowCount(); ++row)
        writeUptimeCell(row);
}

void MainWindow::writeUptimeCell(unsigned stored)
{
    if (!uptimeColumnShown_ || uptime_.empty())
        return;
    const Target* target = storedTarget(stored);
    if (target == nullptr)
        return;
    const auto it = uptime_.find(target->hostname);
    if (it == uptime_.end())
        return;
    if (it->second < 0) {
        source_->SetStoredCellText(tr("common.not_available"), stored, kUptimeColumn);
        return;
    }
    // One decimal and a percent sign. Example: 99.46 shows as "99.5%".
    source_->SetStoredCellText(wxString::Format("%.1f%%", it->second), stored, kUptimeColumn);
    // With theme colours only, the uptime cell keeps its stripe colour.
    if (!settings_->themeColorsOnly())
        paintCell(stored, kUptimeColumn, pausedColour(listcolours::uptime(it->second)));
}

// --- fonts and sorting ---

void MainWindow::applyListFonts()
{
    ListBatch batch(*this);
    wxFont font = list_->GetFont();
    // Large text scales the list's font to 1.2 times its size; headers take the bold of whichever
    // font is used.
    if (settings_->largeText())
        font = font.Scaled(1.2f);
    const wxFont bold = font.Bold();
    // Rows were measured in the default font when they were added: only rows
    // in another font need measuring again.
    const bool allRows = font != wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    for (unsigned row = 0; row < source_->GetStoredRowCount(); ++row) {
        const bool header = row < storedTargets_.size() && storedTargets_[row] < 0;
        for (unsigned col = 0; col < source_->GetColumnCount(); ++col)
            source_->SetStoredCellFont(header ? bold : font, row, col);
        // Headers are in bold and so are measured again one by one; every row is measured at once
        // below when the font changed.
        if (header && !allRows)
            source_->RecalcStoredRowHeight(row);
    }
    if (allRows)
        source_->RecalcRowHeights();
    // Columns fit the widest texts in the new fonts.
    source_->AutoSizeColumns();
}

void MainWindow::onListSorted()
{
    // The data source sorted every row, headers among them, by its own rule:
    // the rows are laid out again in natural order within their groups.
    sortColumn_ = source_->GetSortColumn();
    sortOrder_ = source_->GetSortOrder();
    arrangeRows();
}

// --- finding hosts ---

void MainWindow::assessAll()
{
    const std::vector<Target>& targets = *shown_;
    health_.resize(targets.size());
    shownAddresses_.resize(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        health_[i] = assessHost(targets[i], latest_, tlsWarnDaysFor(targets[i]));
        shownAddresses_[i] = addressShown(targets[i]).utf8_string();
    }
}

void MainWindow::updateCounts()
{
    const std::vector<Target>& targets = *shown_;
    // One count per host state, indexed by the state's value; hosts beyond health_ are not
    // counted.
    int counts[kHostStateCount] = {};
    // Per group name, the number of hosts down and of all hosts, over every target whatever the
    // filter shows.
    std::unordered_map<std::string, std::pair<int, int>> groups;  // down, all
    for (std::size_t i = 0; i < targets.size() && i < health_.size(); ++i) {
        ++counts[static_cast<int>(health_[i].state)];
        auto& group = groups[targets[i].group];
        group.first += health_[i].state == HostState::Down ? 1 : 0;
        ++group.second;
    }
    if (summary_ != nullptr) {
        const wxSize before = summary_->GetBestSize();
        summary_->setCounts(counts);
        summary_->setChosen(filter_.state());
        // A summary whose size changed makes the last scan field fit again beside it.
        if (summary_->GetBestSize() != before)
            fitLastScanField();
    }
    // Group headers count their hosts, all of them, whatever the filter shows.
    bool grown = false;
    // The header counts go into column 1, so a list with a single column gets none.
    if (source_->GetColumnCount() > 1)
        for (std::size_t g = 0; g < groups_.size() && g < groupRows_.size(); ++g) {
            if (groupRows_[g] < 0)
                continue;
            const auto row = static_cast<unsigned>(groupRows_[g]);
            const auto& [down, all] = groups[groups_[g].name];
            // Example: a group of 5 hosts with 2 down gets the down text with 2 and 5; with none
            // down, only the count of 5.
            const wxString text = down > 0 ? textformat::formatText("main.group_down", down, all)
                                           : textformat::formatText("main.group_hosts", all);
            if (source_->GetStoredCellText(row, 1) != text) {
                grown = grown || source_->GetStoredCellText(row, 1).length() < text.length();
                source_->SetStoredCellText(text, row, 1);
            }
        }
    // A longer count in a header's bold font widens its column.
    if (grown)
        source_->AutoSizeColumns();

    if (matchCount_ != nullptr) {
        int shown = 0;
        // Header rows are not counted, only shown hosts.
        for (int entry : rowTargets_)
            shown += entry >= 0 ? 1 : 0;
        // Empty while no filter is on; otherwise "no match" or the shown count against all
        // targets, for example 3 of 10.
        const wxString text = !filter_.active() ? wxString()
                              : shown == 0      ? tr("main.no_match")
                                                : textformat::formatText("main.match_count", shown,
                                                                         static_cast<int>(targets.size()));
        if (matchCount_->GetLabel() != text) {
            matchCount_->SetLabel(text);
            matchCount_->GetParent()->Layout();
        }
    }
    if (emptyHint_ != nullptr) {
        const bool empty = targets.empty();
        if (empty)
            emptyHint_->SetLabel(tr("main.empty_hint"));
        // An empty target list shows the hint in place of the list, and the list comes back with
        // the first target.
        if (emptyHint_->IsShown() != empty) {
            emptyHint_->Show(empty);
            list_->Show(!empty);
            emptyHint_->GetParent()->Layout();
        }
    }
}

void MainWindow::setSearchText(const wxString& text)
{
    if (search_ != nullptr && search_->GetValue() != text) {
        // ChangeValue sets the text without sending a text event, so no second filter change comes
        // back from the control.
        search_->ChangeValue(text);
    }
    const std::string wanted = text.utf8_string();
    // The same text again leaves the rows as they are.
    if (wanted == filter_.text())
        return;
    filter_.setText(wanted);
    arrangeRows();
}

void MainWindow::setProblemsOnly(bool on)
{
    // The menu item and the tool are checked even when the filter already had this value, so a
    // command from either leaves both showing it.
    if (wxMenuBar* bar = GetMenuBar(); bar != nullptr && bar->FindItem(cmd::ProblemsOnly) != nullptr)
        bar->Check(cmd::ProblemsOnly, on);
    if (wxToolBar* tools = GetToolBar(); tools != nullptr && tools->FindById(cmd::ProblemsOnly) != nullptr)
        tools->ToggleTool(cmd::ProblemsOnly, on);
    if (filter_.problemsOnly() == on)
        return;
    filter_.setProblemsOnly(on);
    arrangeRows();
}

void MainWindow::setStateFilter(std::optional<HostState> state)
{
    // The same state again, none included, leaves the rows as they are.
    if (filter_.state() == state)
        return;
    filter_.setState(state);
    arrangeRows();
}

bool MainWindow::jumpToHost(const wxString& prefix, bool again)
{
    // Only shown rows known to rowTargets_ are searched.
    const int rows = static_cast<int>(std::min<std::size_t>(source_->GetRowCount(), rowTargets_.size()));
    if (rows == 0 || prefix.empty())
        return false;
    const wxString wanted = prefix.Lower();
    const int selected = list_->GetSelectedRow();
    // Again starts just after the selection; otherwise at the selection itself, so a longer prefix
    // stays on the selected host while it still matches.
    const int start = selected < 0 ? 0 : again ? selected + 1 : selected;
    for (int k = 0; k < rows; ++k) {
        // The search wraps. Example: 6 rows with row 4 selected and again set looks at rows 5, 0,
        // 1, 2, 3 and then 4.
        const int row = (start + k) % rows;
        const Target* target = rowTarget(row);
        if (target == nullptr)
            continue;
        // Host names are compared without regard to case, on their first letters only.
        if (Translations::fromUtf8Lossy(target->hostname).Lower().StartsWith(wanted)) {
            list_->SelectRowById(source_->GetRowId(static_cast<unsigned>(row)));
            // Scrolled just far enough that the whole row shows, as the list's own keys do.
            int unitX = 0, unitY = 0;
            list_->GetScrollPixelsPerUnit(&unitX, &unitY);
            const int current = list_->GetViewStart().y;
            const int wanted = cellview::UnitToReveal(list_->GetRowLayout(), static_cast<std::size_t>(row), current,
                                                      unitY, list_->GetClientSize().y);
            // The list scrolls and repaints only when the row is not already wholly in view.
            if (wanted != current) {
                list_->Scroll(-1, wanted);
                list_->RefreshAll();
            }
            return true;
        }
    }
    return false;
}

void MainWindow::onListChar(wxKeyEvent& event)
{
    const wxChar c = event.GetUnicodeKey();
    // Control characters and keys with any modifier but Shift go on to the list's own handling.
    if (c == WXK_NONE || c < ' ' || (event.GetModifiers() & ~wxMOD_SHIFT) != 0) {
        event.Skip();
        return;
    }
    const long long now = wxGetLocalTimeMillis().GetValue();
    // After a pause longer than kTypeAheadPauseMs the typed letters start over.
    if (now - typedAt_ > kTypeAheadPauseMs)
        typed_.clear();
    typedAt_ = now;
    // A first letter looks past the selected host; the letters after it extend the name from the
    // selected host on.
    bool again = typed_.empty();
    typed_ += c;
    // The same letter again goes on to the next host with that letter.
    if (typed_.length() == 2 && typed_[0] == typed_[1]) {
        typed_.Truncate(1);
        again = true;
    }
    if (!jumpToHost(typed_, again))
        wxBell();
}

// --- context menu ---

void MainWindow::onContextMenu(wxContextMenuEvent& event)
{
    // True on a header too, so Edit, Statistics, Monitoring and Delete are enabled there, and
    // targetToActOn then says that a header is selected.
    const bool selected = list_->GetSelectedRow() >= 0;
    const Target* target = rowTarget(list_->GetSelectedRow());
    wxMenu menu;
    const int row = list_->GetSelectedRow();
    // On a group header the menu opens with the group's maintenance, for the group named in the
    // row's key.
    if (row >= 0 && static_cast<std::size_t>(row) < rowTargets_.size() && rowTargets_[row] < 0) {
        const auto key = rowKeys_.find(source_->GetRowId(static_cast<unsigned>(row)));
        if (key != rowKeys_.end()) {
            const std::string group = key->second.name;
            menu.Append(cmd::GroupMaintenance, tr("menu.group_maintenance"));
            menu.Bind(wxEVT_MENU, [this, group](wxCommandEvent&) { editGroupMaintenance(group); },
                      cmd::GroupMaintenance);
            menu.AppendSeparator();
        }
    }
    menu.Append(cmd::EditHost, tr("menu.edit_host"));
    menu.Append(cmd::ViewStatistics, tr("menu.view_statistics"));
    menu.Append(cmd::TraceRoute, tr("menu.trace_route"));
    // The trace route item is bound only to a host row; elsewhere it is added disabled.
    if (target != nullptr) {
        const std::string host = target->hostname;
        menu.Bind(wxEVT_MENU, [this, host](wxCommandEvent&) { traceRoute(host); }, cmd::TraceRoute);
    }
    menu.AppendSeparator();
    // The label names the opposite of the host's current state; with no host selected it reads as
    // disabling.
    menu.Append(cmd::ToggleMonitoring, target != nullptr && !target->enabled
                                           ? tr("menu.enable_monitoring")
                                           : tr("menu.disable_monitoring"));
    menu.AppendSeparator();
    menu.Append(cmd::DeleteHost, tr("menu.delete_host"));
    for (int id : {cmd::EditHost, cmd::ViewStatistics, cmd::ToggleMonitoring, cmd::DeleteHost})
        menu.Enable(id, selected);
    menu.Enable(cmd::TraceRoute, target != nullptr);
    // A context menu opened from the keyboard has no position and opens at the default place; a
    // mouse position is given in screen coordinates and is turned into client ones.
    const wxPoint at = event.GetPosition() == wxDefaultPosition
                           ? wxDefaultPosition
                           : ScreenToClient(event.GetPosition());
    PopupMenu(&menu, at);
}
