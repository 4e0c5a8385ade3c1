#pragma once
// wxBeveledPanel: a section background framed by an outer and an inner bevel
// (0 none, 1 raised, 2 sunken), in the current system colours.
#include <wx/panel.h>

#include <vector>

enum BevelStyle { wxBEVEL_NONE = 0, wxBEVEL_RAISED = 1, wxBEVEL_SUNKEN = 2 };

struct BevelLine {
    wxPoint from;
    wxPoint to;  ///< not drawn itself
    bool light;  ///< drawn in the light colour, else the dark one
};

/// The four lines of a bevel on r: light along the left and top, dark along the bottom and right.
std::vector<BevelLine> BevelLines(const wxRect& r);

/// Light and dark colour of a style: sunken swaps highlight and shadow.
std::pair<wxColour, wxColour> BevelColours(int style, const wxColour& highlight, const wxColour& shadow);

class wxBeveledPanel : public wxPanel {
public:
    wxBeveledPanel() { Init(); }
    wxBeveledPanel(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, int outerStyle = wxBEVEL_RAISED,
                   int innerStyle = wxBEVEL_SUNKEN)
    {
        Init();
        Create(parent, id, pos, size, outerStyle, innerStyle);
    }

    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, int outerStyle = wxBEVEL_RAISED,
                int innerStyle = wxBEVEL_SUNKEN);

    int GetOuterStyle() const { return outerStyle_; }
    int GetInnerStyle() const { return innerStyle_; }

private:
    void Init();
    void OnPaint(wxPaintEvent& event);

    int innerStyle_;
    int outerStyle_;
};
