/*
 * Builds all five themes from one set of system colours.
 */
#include "controls/theme_manager.h"

ThemeManager::ThemeManager() : ThemeManager(SystemColours::fromToolkit()) {}

// The array order fixes the indices, from 0 for System to 4 for Amber, so the default current
// index of 1 is Blue.
ThemeManager::ThemeManager(const SystemColours& sys)
    : themes_{std::make_unique<SystemTheme>(sys), std::make_unique<BlueTheme>(sys),
              std::make_unique<GreenTheme>(sys), std::make_unique<LavenderTheme>(sys),
              std::make_unique<AmberTheme>(sys)}
{
}

void ThemeManager::setCurrent(int index)
{
    if (index >= 0 && index < kThemeCount)
        currentIndex_ = index;
}
