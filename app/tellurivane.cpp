// Program entry (placeholder until the application core lands).
#include <wx/frame.h>
#include <wx/wx.h>

class Tellurivane : public wxApp {
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Tellurivane", wxDefaultPosition, wxSize(800, 600));
        frame->Show(true);
        return true;
    }
};

wxIMPLEMENT_APP(Tellurivane);
