#include "controls/cell_text_metrics.h"

#include <wx/dcmemory.h>
#include <wx/module.h>

#include <memory>

namespace cellview {

namespace {

// One measuring context for the whole program: creating a device context
// costs more than measuring a short text in it, and rows measure every cell.
// The module frees it while the toolkit is still there to free it into.
class MeasuringContext : public wxModule {
public:
    bool OnInit() override { return true; }
    void OnExit() override
    {
        dc_.reset();
        font_ = wxNullFont;
    }

    static wxDC& WithFont(const wxFont& font)
    {
        if (!dc_)
            dc_ = std::make_unique<wxMemoryDC>();
        const wxFont& wanted = font.IsOk() ? font : *wxNORMAL_FONT;
        if (!font_.IsOk() || font_ != wanted) {
            dc_->SetFont(wanted);
            font_ = wanted;
        }
        return *dc_;
    }

private:
    static inline std::unique_ptr<wxMemoryDC> dc_;
    static inline wxFont font_;

    wxDECLARE_DYNAMIC_CLASS(MeasuringContext);
};

wxIMPLEMENT_DYNAMIC_CLASS(MeasuringContext, wxModule);

} // namespace

wxSize MeasureText(const wxFont& font, const wxString& text)
{
    return MeasuringContext::WithFont(font).GetTextExtent(text);
}

int TextHeight(const wxFont& font, const wxString& text)
{
    wxDC& dc = MeasuringContext::WithFont(font);
    if (text.empty())
        return dc.GetCharHeight() + 4;
    return dc.GetTextExtent(text).y;
}

int TextWidth(const wxFont& font, const wxString& text)
{
    return MeasureText(font, text).x;
}

} // namespace cellview
