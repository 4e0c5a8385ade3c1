// tellurivane-gallery: shows every control of the program with sample data.
//   tellurivane-gallery [--theme N] [--page widgets|cells|chart] [--lang CODE]
//                       [--screenshot FILE.png] [--size WxH]
// With --screenshot it paints the chosen page, saves the window and exits.
#include <wx/cmdline.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/notebook.h>
#include <wx/stdpaths.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <memory>

#include "controls/theme_manager.h"
#include "core/translations.h"
#include "controls/gallery/pages.h"

namespace {

// Builds one frame with a notebook of the gallery pages from the command line; with --screenshot
// it also arms a one-shot timer that captures the frame, saves it and closes it.
class GalleryApp : public wxApp {
public:
    bool OnInit() override
    {
        wxCmdLineParser parser(argc, argv);
        parser.AddOption("", "theme", "theme index 0..4", wxCMD_LINE_VAL_NUMBER);
        parser.AddOption("", "page", "widgets, cells or chart");
        parser.AddOption("", "lang", "language code");
        parser.AddOption("", "screenshot", "save the window to this PNG and exit");
        parser.AddOption("", "size", "window size WxH");
        parser.AddSwitch("h", "help", "show this help", wxCMD_LINE_OPTION_HELP);
        // A non-zero result means a syntax error or --help; returning false ends the program
        // before any window is made.
        if (parser.Parse() != 0)
            return false;
        // --screenshot writes PNG.
        wxInitAllImageHandlers();

        wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
        // The language files are looked up beside the executable, so the gallery finds them from
        // any working directory.
        Translations::instance().loadDirectory((exe.GetPath() + "/lang").utf8_string());
        wxString lang = "en";
        parser.Found("lang", &lang);
        Translations::instance().setLanguage(lang.utf8_string());

        themes_ = std::make_unique<ThemeManager>();
        // Without --theme, setCurrent is not called and the manager keeps the theme it starts
        // with.
        long theme = 1;
        if (parser.Found("theme", &theme))
            themes_->setCurrent(static_cast<int>(theme));

        wxSize size(1100, 760);
        wxString sizeText;
        if (parser.Found("size", &sizeText)) {
            long w = 0, h = 0;
            // For "1280x800" the two halves parse to 1280 and 800; if either half fails to parse,
            // as with "1280" whose part after the x is empty, the default size stays.
            if (sizeText.BeforeFirst('x').ToLong(&w) && sizeText.AfterFirst('x').ToLong(&h))
                size = wxSize(static_cast<int>(w), static_cast<int>(h));
        }

        auto* frame = new wxFrame(nullptr, wxID_ANY, "Tellurivane gallery", wxDefaultPosition, size);
        auto* book = new wxNotebook(frame, wxID_ANY);
        // The tab texts double as the --page names the loop below compares against; an unmatched
        // name leaves the first page selected.
        book->AddPage(createWidgetsPage(book, *themes_), "widgets");
        book->AddPage(createCellViewPage(book, *themes_), "cells");
        book->AddPage(createChartPage(book, *themes_), "chart");
        wxString page;
        if (parser.Found("page", &page)) {
            for (size_t i = 0; i < book->GetPageCount(); ++i)
                if (book->GetPageText(i) == page)
                    book->SetSelection(i);
        }
        // The frame is shown before the capture is armed, so it exists on screen when the timer
        // fires.
        frame->Show();

        if (parser.Found("screenshot", &screenshot_)) {
            // A tooltip under the pointer would cover part of the picture: park
            // the pointer in the screen's far corner, outside the window.
            const wxSize screen = wxGetDisplaySize();
            wxUIActionSimulator().MouseMove(screen.x - 1, screen.y - 1);
            frame_ = frame;
            timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { TakeScreenshot(); });
            // The 800 ms delay gives the frame time to lay out and paint before it is copied.
            timer_.StartOnce(800);
        }
        return true;
    }

    int OnExit() override
    {
        themes_.reset();
        return wxApp::OnExit();
    }

private:
    void TakeScreenshot()
    {
        // Update paints any pending areas now, so the copy holds the finished picture.
        frame_->Update();
        wxClientDC dc(frame_);
        wxSize sz = frame_->GetClientSize();
        wxBitmap bmp(sz.x, sz.y, 24);
        wxMemoryDC mem(bmp);
        mem.Blit(0, 0, sz.x, sz.y, &dc, 0, 0);
        // The bitmap is released from the memory DC before it is converted and saved.
        mem.SelectObject(wxNullBitmap);
        bmp.ConvertToImage().SaveFile(screenshot_, wxBITMAP_TYPE_PNG);
        // Forcing the close of the only frame ends the program after the file is written.
        frame_->Close(true);
    }

    std::unique_ptr<ThemeManager> themes_;
    wxString screenshot_;
    // Set only in screenshot mode, where the timer handler needs it.
    wxFrame* frame_ = nullptr;
    wxTimer timer_;
};

} // namespace

wxIMPLEMENT_APP(GalleryApp);
