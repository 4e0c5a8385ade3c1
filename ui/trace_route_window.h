#pragma once
// "Trace route": the path to one host, hop by hop, traced off the window's
// thread; the window shows it as text, copies it and saves it as JSON.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <memory>
#include <string>

class wxButton;
class wxTextCtrl;

class TraceRouteWindow : public wxDialog {
public:
    TraceRouteWindow(wxWindow* parent, const std::string& host);

private:
    struct Shared;
    void onPoll(wxTimerEvent& event);
    void onCopy(wxCommandEvent& event);
    void onSave(wxCommandEvent& event);

    std::shared_ptr<Shared> shared_;
    wxTimer poll_;
    wxTextCtrl* text_ = nullptr;
    wxButton* copy_ = nullptr;
    wxButton* save_ = nullptr;
};
