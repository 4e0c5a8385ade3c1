#include "controls/cell_text_metrics.h"

#include <wx/dcmemory.h>
#include <wx/module.h>

#include <memory>
#include <unordered_map>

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
        fonts_.clear();
        dc_.reset();
        font_ = wxNullFont;
    }

    /// Text extents already measured.
    static wxSize CachedExtent(const wxFont& font, const wxString& text)
    {
        // Fonts that share their data are the same font. Each entry keeps a
        // copy of its font, so the data cannot be freed and its address be
        // taken by another font while the entry lives.
        const wxObjectRefData* key = font.GetRefData();
        auto it = fonts_.find(key);
        if (it == fonts_.end()) {
            if (fonts_.size() >= kMaxFonts)
                fonts_.clear();
            it = fonts_.emplace(key, FontExtents{font, {}, -1}).first;
        }
        auto& texts = it->second.extents;
        if (auto found = texts.find(text); found != texts.end())
            return found->second;
        if (texts.size() >= kMaxTextsPerFont)
            texts.clear();
        const wxSize extent = WithFont(font).GetTextExtent(text);
        texts.emplace(text, extent);
        return extent;
    }

    static int CharHeight(const wxFont& font)
    {
        CachedExtent(font, wxString()); // makes sure the font has its entry
        FontExtents& entry = fonts_.find(font.GetRefData())->second;
        if (entry.charHeight < 0)
            entry.charHeight = WithFont(font).GetCharHeight();
        return entry.charHeight;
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
    struct FontExtents {
        wxFont font;
        std::unordered_map<wxString, wxSize> extents;
        int charHeight = -1;
    };
    static constexpr std::size_t kMaxFonts = 64;
    static constexpr std::size_t kMaxTextsPerFont = 20000;

    static inline std::unordered_map<const wxObjectRefData*, FontExtents> fonts_;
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

wxSize CachedTextExtent(const wxFont& font, const wxString& text)
{
    return MeasuringContext::CachedExtent(font.IsOk() ? font : *wxNORMAL_FONT, text);
}

int TextHeight(const wxFont& font, const wxString& text)
{
    const wxFont& f = font.IsOk() ? font : *wxNORMAL_FONT;
    return text.empty() ? MeasuringContext::CharHeight(f) + 4 : MeasuringContext::CachedExtent(f, text).y;
}

int TextWidth(const wxFont& font, const wxString& text)
{
    return CachedTextExtent(font, text).x;
}

} // namespace cellview
