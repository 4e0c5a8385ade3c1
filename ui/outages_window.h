#pragma once
// Every host's outages in one window: open ones on top, then newest first,
// for a chosen time range and all hosts, one group or one host, with the
// downtime of each host in the range beneath. The database is read on a
// thread of the window's own; the lists fill when the figures are ready.
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/background_runner.h"
#include "model/target.h"
#include "storage/outage_downtime.h"
#include "storage/outage_record.h"

class DatabaseManager;
class ThemeManager;
class OutageList;
class wxActivityIndicator;
class wxChoice;
class wxGradientButton;
class wxListCtrl;
class wxStaticText;

class OutagesWindow : public wxFrame {
public:
    /// Index of the range the window opens with (7 days).
    static constexpr int kDefaultRange = 2;
    /// How often the open outages' durations are read again.
    static constexpr int kRefreshMs = 60000;

    /// What one refresh reads.
    struct Figures {
        std::vector<OutageRecord> outages;
        std::vector<HostDowntime> hosts;  ///< most downtime first
        std::int64_t now = 0;
    };

    /// targets give the hosts and groups to filter by; database may be null.
    OutagesWindow(wxWindow* parent, std::vector<Target> targets, std::shared_ptr<DatabaseManager> database,
                  std::shared_ptr<ThemeManager> themeManager);

    /// Reads the outages again for the chosen range and filter.
    void refreshOutages();
    /// The figures of a range, read from the database (any thread).
    static Figures loadFigures(DatabaseManager& database, const OutageFilter& filter, std::int64_t now);
    /// The first Unix time of a range: an hour, a day, a week, 30 days back, or 0 (all time).
    static std::int64_t rangeStart(int index, std::int64_t now);

    wxChoice* GetRangeChoice() const { return range_; }
    wxChoice* GetFilterChoice() const { return filter_; }
    OutageList* GetOutageList() const { return list_; }
    wxListCtrl* GetHostList() const { return hosts_; }
    wxStaticText* GetSummary() const { return summary_; }
    bool IsLoading() const { return loading_; }
    unsigned GetShownCount() const { return shown_; }

private:
    struct FilterEntry {
        std::string hostname;
        std::optional<std::string> group;
    };

    void buildLayout();
    void fillFilter();
    OutageFilter currentFilter(std::int64_t now) const;
    void showFigures(Figures figures);
    void setLoading(bool loading);

    std::vector<Target> targets_;
    std::shared_ptr<DatabaseManager> database_;
    std::shared_ptr<ThemeManager> themes_;
    std::vector<FilterEntry> filters_;
    wxChoice* range_ = nullptr;
    wxChoice* filter_ = nullptr;
    wxStaticText* summary_ = nullptr;
    OutageList* list_ = nullptr;
    wxListCtrl* hosts_ = nullptr;
    wxGradientButton* close_ = nullptr;
    wxActivityIndicator* busy_ = nullptr;
    wxTimer busyDelay_;
    wxTimer refresh_;
    bool loading_ = false;
    unsigned shown_ = 0;
    // Last, so that its thread is joined before anything else goes.
    BackgroundRunner runner_;
};
