/*
 * Caches text extents in a two-level map, first by font key and then by text, and counts entries
 * so that everything is dropped at kMaxEntries.
 */
#include "controls/text_extent_cache.h"

namespace cellview {

wxSize TextExtentCache::Measure(wxDC& dc, const wxString& fontKey, const wxString& text)
{
    auto& texts = byFont_[fontKey];
    if (auto it = texts.find(text); it != texts.end())
        return it->second;
    if (entries_ >= kMaxEntries) {
        // Clear invalidates the texts reference, so the font's map is looked up again on the next
        // line.
        Clear();
        return byFont_[fontKey].emplace(text, dc.GetTextExtent(text)).first->second;
    }
    ++entries_;
    return texts.emplace(text, dc.GetTextExtent(text)).first->second;
}

wxString TextExtentCache::KeyOf(const wxFont& font)
{
    return font.IsOk() ? font.GetNativeFontInfoDesc() : wxString();
}

} // namespace cellview
