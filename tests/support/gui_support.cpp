/*
 * Pumps the wxWidgets event loop from test code and reads back what a window shows. WaitFor and
 * Pump both repeat a yield, one PumpOnce pass and a 5 ms sleep; they differ only in whether a
 * condition can end the wait early. GrabClientArea uses Pump so painting can settle before pixels
 * are copied.
 */
#include "tests/support/gui_support.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <cstdlib>
#include <thread>

namespace testsupport {

namespace {
void PumpOnce()
{
    // Queued events go first, then native ones. With no active loop, wxYield stands in. Idle
    // handlers run last, so idle-time updates happen in the same pass.
    wxTheApp->ProcessPendingEvents();
    if (auto* loop = wxEventLoopBase::GetActive()) {
        while (loop->Pending())
            loop->Dispatch();
    } else {
        wxYield();
    }
    wxTheApp->ProcessIdle();
}
} // namespace

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        wxYield();
        PumpOnce();
        // cond is tried before the deadline check, so it runs at least once even with a zero
        // timeout.
        if (cond())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Pump(std::chrono::milliseconds duration)
{
    auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        wxYield();
        PumpOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

wxImage GrabClientArea(wxWindow* win)
{
    win->Refresh();
    win->Update();
    Pump(std::chrono::milliseconds(50));
    wxClientDC dc(win);
    wxSize sz = win->GetClientSize();
    wxBitmap bmp(sz.x, sz.y, 24);
    {
        // The memory DC has its own scope so the bitmap is released from it before ConvertToImage.
        wxMemoryDC mem(bmp);
        mem.Blit(0, 0, sz.x, sz.y, &dc, 0, 0);
    }
    return bmp.ConvertToImage();
}

std::string SaveScreenshot(const wxImage& image, const std::string& name)
{
    wxString dir = wxString(TV_BIN_DIR) + "/../tests/screenshots";
    wxFileName::Mkdir(dir, 0755, wxPATH_MKDIR_FULL);
    wxString path = dir + "/" + wxString::FromUTF8(name) + ".png";
    image.SaveFile(path, wxBITMAP_TYPE_PNG);
    return path.utf8_string();
}

bool ColourNear(const wxColour& a, const wxColour& b, int tolerance)
{
    return std::abs(a.Red() - b.Red()) <= tolerance && std::abs(a.Green() - b.Green()) <= tolerance &&
           std::abs(a.Blue() - b.Blue()) <= tolerance;
}

} // namespace testsupport
