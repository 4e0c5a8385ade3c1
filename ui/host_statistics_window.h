#pragma once
// The statistics of one host: per service its current status, availability
// over a chosen time range, when it last answered, response times, counts by
// outcome, a latency chart and the newest checks as text. Any number may be
// open at once; each reads the database on a thread of its own, so a long
// history never holds up the program, and fills itself when the figures are
// ready.
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/background_runner.h"
#include "model/scan_result.h"
#include "model/target.h"
#include "storage/service_stats.h"

class DatabaseManager;
class OutageList;
class ThemeManager;
class wxActivityIndicator;
class wxChoice;
class wxGradientButton;
class wxLatencyChart;
class wxScrolledWindow;
class wxStaticText;
class wxTextCtrl;

class HostStatisticsWindow : public wxFrame {
public:
    static constexpr int kCloseId = 5001;
    /// Results the chart shows; the text lists the newest kRecentLines of them.
    static constexpr int kRecentLimit = 60;
    static constexpr int kRecentLines = 20;
    /// Index of the time range the window opens with (24 hours).
    static constexpr int kDefaultRange = 1;

    /// The controls of one service's block; the window tree owns them.
    struct ServiceSection {
        std::string svcName;
        wxStaticText* statusDot = nullptr;
        wxStaticText* statusText = nullptr;
        wxStaticText* uptimeText = nullptr;
        wxStaticText* lastSeenText = nullptr;
        wxStaticText* responseText = nullptr;
        wxStaticText* breakdownText = nullptr;
        wxStaticText* certificateText = nullptr;  ///< hidden until an end date is known
        wxTextCtrl* recentChecks = nullptr;
        wxLatencyChart* chart = nullptr;
    };

    /// What one service's block shows, as read from the database.
    struct ServiceFigures {
        ServiceStats stats;
        std::vector<ScanResult> recent;  ///< newest first; empty when stats has no data
    };

    /// The window for a copy of target; database may be null (no figures).
    /// The caller shows it.
    HostStatisticsWindow(wxWindow* parent, const Target& target, std::shared_ptr<DatabaseManager> database,
                         std::shared_ptr<ThemeManager> themeManager);

    /// Reads the figures of the selected range again; they are shown when ready.
    void refreshStatistics();

    /// The end dates of the services' TLS certificates as the latest checks
    /// read them (service name -> date text); services not named show none.
    /// The database keeps no certificates, so the caller passes what it saw.
    void showCertificateEnds(const std::map<std::string, std::string>& ends);

    // Texts of the window, without state.
    /// "< 1 min ago", "N min ago", "N h ago" or "N days ago"; the never-seen text for 0.
    static wxString formatAge(std::int64_t t);
    static wxString formatAge(std::int64_t t, std::int64_t now);
    /// Local time of t as HH:MM:SS; "--" for 0.
    static wxString formatClock(std::int64_t t);
    /// The first Unix time a range counts: an hour, a day, a week back, or 0 (all time).
    static std::int64_t rangeStart(int index);
    static std::int64_t rangeStart(int index, std::int64_t now);
    /// "SSH (TCP:22)", "Ping (ICMP)".
    static std::string serviceCaption(const Service& service);
    static wxString statusWord(ProbeStatus status);
    static wxString uptimeLine(const ServiceStats& stats);
    static wxString lastSeenLine(const ServiceStats& stats, std::int64_t now);
    static wxString responseLine(const ServiceStats& stats);
    static wxString breakdownLine(const ServiceStats& stats);
    /// One line per result of the first kRecentLines (newest first).
    static wxString recentChecksText(const std::vector<ScanResult>& recent);

    const Target& GetTarget() const { return target_; }
    const std::vector<ServiceSection>& GetSections() const { return sections_; }
    wxChoice* GetRangeChoice() const { return rangeChoice_; }
    wxScrolledWindow* GetScrollArea() const { return scrollArea_; }
    wxGradientButton* GetCloseButton() const { return closeButton_; }
    wxActivityIndicator* GetBusyIndicator() const { return busy_; }
    /// The outages of the host that overlap the chosen range, and their count and downtime.
    OutageList* GetOutageList() const { return outageList_; }
    wxStaticText* GetOutageSummary() const { return outageSummary_; }
    /// True from a refresh until its figures are shown.
    bool IsLoading() const { return loading_; }
    /// How many refreshes have been shown so far.
    unsigned GetShownCount() const { return shown_; }

private:
    /// The figures of the given services, one after the other (on the runner's
    /// thread); stops early, with fewer entries, when asked to.
    static std::vector<ServiceFigures> loadFigures(DatabaseManager& database, const std::string& hostname,
                                                   const std::vector<std::string>& svcNames, std::int64_t since,
                                                   std::stop_token stop);
    void buildLayout();
    void addSection(wxWindow* area, wxSizer* sizer, const Service& service, const wxFont& bold);
    void showFigures(const std::vector<ServiceFigures>& figures);
    void fillSection(ServiceSection& section, const ServiceFigures& figures, std::int64_t now);
    void setLoading(bool loading);
    /// Adds the block of the host's outages to sizer.
    void addOutageBlock(wxWindow* parent, wxSizer* sizer);
    void refreshOutages(std::int64_t since);
    /// Sizes the window to show every section whole, as far as the screen
    /// it is on allows; the sections scroll beyond that. Once shown, it only
    /// grows: a person may have made it larger.
    void fitToContent(bool mayShrink);

    Target target_;
    std::shared_ptr<DatabaseManager> database_;
    std::shared_ptr<ThemeManager> themes_;
    wxScrolledWindow* scrollArea_ = nullptr;
    wxChoice* rangeChoice_ = nullptr;
    std::vector<ServiceSection> sections_;
    wxGradientButton* closeButton_ = nullptr;
    OutageList* outageList_ = nullptr;
    wxStaticText* outageSummary_ = nullptr;
    wxActivityIndicator* busy_ = nullptr;
    wxTimer busyDelay_;
    bool loading_ = false;
    unsigned shown_ = 0;
    // Last, so that it is gone (its thread joined) before anything else is.
    BackgroundRunner runner_;
};
