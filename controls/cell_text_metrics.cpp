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
        heights_.clear();
        dc_.reset();
        font_ = wxNullFont;
    }

    /// Text heights already measured. Rows repeat the same texts in the same
    /// font over and over, and every row measures all of its cells.
    static int CachedHeight(const wxFont& font, const wxString& text)
    {
        // Fonts that share their data are the same font. Each entry keeps a
        // copy of its font, so the data cannot be freed and its address be
        // taken by another font while the entry lives.
        const wxObjectRefData* key = font.GetRefData();
        auto it = heights_.find(key);
        if (it == heights_.end()) {
            if (heights_.size() >= kMaxFonts)
                heights_.clear();
            it = heights_.emplace(key, FontHeights{font, {}}).first;
        }
        auto& texts = it->second.heights;
        if (auto found = texts.find(text); found != texts.end())
            return found->second;
        if (texts.size() >= kMaxTextsPerFont)
            texts.clear();
        wxDC& dc = WithFont(font);
        const int height = text.empty() ? dc.GetCharHeight() + 4 : dc.GetTextExtent(text).y;
        texts.emplace(text, height);
        return height;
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
    struct FontHeights {
        wxFont font;
        std::unordered_map<wxString, int> heights;
    };
    static constexpr std::size_t kMaxFonts = 64;
    static constexpr std::size_t kMaxTextsPerFont = 20000;

    static inline std::unordered_map<const wxObjectRefData*, FontHeights> heights_;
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
    return MeasuringContext::CachedHeight(font.IsOk() ? font : *wxNORMAL_FONT, text);
}

int TextWidth(const wxFont& font, const wxString& text)
{
    return MeasureText(font, text).x;
}

} // namespace cellview
