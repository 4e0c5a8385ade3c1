#pragma once
// Column widths of a list from its cell texts, measuring each distinct text
// once per font. The cells of one column repeat a handful of texts ("1 ms",
// "Timeout", "n/a"), so a list of a thousand rows needs a few dozen
// measurements instead of thousands.
#include <string>
#include <unordered_map>

#include <wx/font.h>
#include <wx/string.h>

class wxCellViewDefaultDataSource;

class ColumnFitter {
public:
    /// Fits every column to its title (with room for the sort mark when it
    /// is sortable) and its widest cell, as the data source's own fitting does.
    void fitAll(wxCellViewDefaultDataSource& source, const wxFont& baseFont);
    /// Widens column col when text in font needs more room; never narrows.
    /// True when the width changed.
    bool widen(wxCellViewDefaultDataSource& source, unsigned col, const wxString& text,
               const wxFont& font);
    /// Width of text in font, measured once.
    int textWidth(const wxString& text, const wxFont& font);

private:
    // Host names are many and distinct: the memory stays bounded.
    static constexpr std::size_t kMaxRemembered = 50000;
    std::unordered_map<std::wstring, int> widths_;
    wxFont lastFont_;
    std::wstring lastFontKey_;
};
