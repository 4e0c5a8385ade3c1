/*
 * Checks bevel drawing in two layers: the pure helpers that choose line segments and colours, and
 * a real panel whose painted pixels are sampled. BevelLines must give four segments in the order
 * left, top, bottom, right, with the first two light. BevelColours must swap highlight and shadow
 * for a sunken bevel. Each GUI test shows a frame, waits until the panel is on screen and laid
 * out, grabs its client area, compares chosen pixels with ColourNear and destroys the frame.
 */
#include "controls/beveled_panel.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/frame.h>
#include <wx/settings.h>

#include "tests/support/gui_support.h"

namespace {

TEST(BevelLines, LightTopLeftDarkBottomRight)
{
    // For a 10x6 rect the far column is 9 and the far row 5. The left edge starts at row 4, one
    // above the bottom row, so only the dark bottom line paints the bottom-left corner.
    const auto lines = BevelLines(wxRect(0, 0, 10, 6));
    ASSERT_EQ(lines.size(), 4u);
    struct Expected {
        wxPoint from, to;
        bool light;
    };
    // Segments are compared by index, so the order left, top, bottom, right is part of what is
    // checked, not just the set of lines.
    const Expected expected[] = {
        {{0, 4}, {0, 0}, true},
        {{0, 0}, {9, 0}, true},
        {{0, 5}, {9, 5}, false},
        {{9, 5}, {9, -1}, false},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].from, expected[i].from) << i;
        EXPECT_EQ(lines[i].to, expected[i].to) << i;
        EXPECT_EQ(lines[i].light, expected[i].light) << i;
    }
}

TEST(BevelLines, SunkenSwapsTheColours)
{
    const wxColour hi(255, 255, 255), sh(128, 128, 128);
    EXPECT_EQ(BevelColours(wxBEVEL_RAISED, hi, sh), std::make_pair(hi, sh));
    EXPECT_EQ(BevelColours(wxBEVEL_SUNKEN, hi, sh), std::make_pair(sh, hi));
}

// Reads the frame the panel paints: outer (2 sunken) and inner (1 raised).
TEST(BeveledPanelGui, SunkenOuterBevelHasHighlightAtBottomRight)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bevel", wxPoint(50, 50), wxSize(200, 120));
    auto* panel = new wxBeveledPanel(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBEVEL_SUNKEN,
                                     wxBEVEL_RAISED);
    frame->Show();
    // Waiting for a width above 20 makes sure layout has sized the panel before the grab, so the
    // sampled pixels at w / 2, h / 2 and one pixel in from each edge all fall inside the image.
    ASSERT_TRUE(testsupport::WaitFor([&] { return panel->IsShownOnScreen() && panel->GetClientSize().x > 20; }));
    const wxImage img = testsupport::GrabClientArea(panel);
    testsupport::SaveScreenshot(img, "beveled_panel_sunken_raised");
    const wxColour hi = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
    const wxColour sh = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    const int w = img.GetWidth(), h = img.GetHeight();
    auto px = [&](int x, int y) { return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)); };
    EXPECT_TRUE(testsupport::ColourNear(px(w / 2, 0), sh));          // outer top: dark
    EXPECT_TRUE(testsupport::ColourNear(px(w / 2, h - 1), hi));      // outer bottom: light
    EXPECT_TRUE(testsupport::ColourNear(px(w - 1, h / 2), hi));      // outer right: light
    EXPECT_TRUE(testsupport::ColourNear(px(w / 2, 1), hi));          // inner top: light
    EXPECT_TRUE(testsupport::ColourNear(px(w / 2, h - 2), sh));      // inner bottom: dark
    frame->Destroy();
}

TEST(BeveledPanelGui, NoBevelDrawsOnlyTheBackground)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bevel", wxPoint(50, 50), wxSize(200, 120));
    auto* panel = new wxBeveledPanel(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBEVEL_NONE, wxBEVEL_NONE);
    // A vivid background makes any stray bevel pixel stand out. The sampled points include corners
    // and points one pixel in, where an outer or inner bevel would be drawn.
    panel->SetBackgroundColour(wxColour(10, 200, 30));
    frame->Show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return panel->IsShownOnScreen() && panel->GetClientSize().x > 20; }));
    const wxImage img = testsupport::GrabClientArea(panel);
    const int w = img.GetWidth(), h = img.GetHeight();
    for (wxPoint p : {wxPoint(0, 0), wxPoint(w / 2, 0), wxPoint(w - 1, h - 1), wxPoint(1, 1), wxPoint(w - 2, h / 2)})
        EXPECT_TRUE(testsupport::ColourNear(wxColour(img.GetRed(p.x, p.y), img.GetGreen(p.x, p.y), img.GetBlue(p.x, p.y)),
                                            wxColour(10, 200, 30)))
            << p.x << "," << p.y;
    frame->Destroy();
}

} // namespace
