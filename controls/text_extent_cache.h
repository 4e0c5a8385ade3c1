#pragma once
// Remembers the extents of texts already measured in a device context, per
// font. Measuring lays the text out, which costs as much as drawing it; lists
// repeat the same short texts ("12 ms", "timeout") all over, so a paint finds
// most extents here.
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/string.h>

#include <string>
#include <unordered_map>

namespace cellview {

class TextExtentCache {
public:
    /// Extent of text in the font currently selected into dc. fontKey must
    /// change whenever the font does (see KeyOf).
    wxSize Measure(wxDC& dc, const wxString& fontKey, const wxString& text);

    /// A key telling fonts apart by what they look like, not by object.
    static wxString KeyOf(const wxFont& font);

    void Clear() { byFont_.clear(); entries_ = 0; }
    std::size_t Size() const { return entries_; }

    /// Entries kept before the cache starts over; bounds memory for lists
    /// whose texts never repeat.
    static constexpr std::size_t kMaxEntries = 50000;

private:
    std::unordered_map<wxString, std::unordered_map<wxString, wxSize>> byFont_;
    std::size_t entries_ = 0;
};

} // namespace cellview
