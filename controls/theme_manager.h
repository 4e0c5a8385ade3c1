#pragma once
// Owns the five themes and points at the current one.
#include <array>
#include <memory>

#include "controls/theme.h"

class ThemeManager {
public:
    static constexpr int kThemeCount = 5;

    /// Builds System, Blue, Green, Lavender, Amber from the toolkit's system colours; Blue is current.
    ThemeManager();
    /// Same, from given system colours (tests).
    explicit ThemeManager(const SystemColours& sys);

    /// 0..4 makes that theme current; any other index changes nothing.
    void setCurrent(int index);
    const Theme& current() const { return *themes_[currentIndex_]; }
    int currentIndex() const { return currentIndex_; }
    const Theme& theme(int index) const { return *themes_.at(index); }

private:
    std::array<std::unique_ptr<Theme>, kThemeCount> themes_;
    int currentIndex_ = 1;
};
