#include "ui/list_colours.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace listcolours {

wxColour available()
{
    return {160, 230, 160};
}

wxColour failed()
{
    return {255, 170, 170};
}

wxColour timeout()
{
    return {255, 235, 140};
}

wxColour alarming()
{
    return {255, 50, 50};
}

wxColour headerText()
{
    return {60, 60, 100};
}

wxColour uptime(double percent)
{
    if (percent >= 95.0)
        return available();
    if (percent >= 80.0)
        return timeout();
    return failed();
}

wxColour toned(const wxColour& c, const wxColour& face)
{
    if (!c.IsOk() || !face.IsOk())
        return c;
    auto channel = [](int from, int to) {
        return static_cast<unsigned char>(from + (to - from) * kPausedToning);
    };
    return {channel(c.Red(), face.Red()), channel(c.Green(), face.Green()),
            channel(c.Blue(), face.Blue()), wxALPHA_OPAQUE};
}

wxColour stripe(const wxColour& base, unsigned col)
{
    const int step = static_cast<int>((2 * col) % 256);
    auto wrap = [](int v) { return static_cast<unsigned char>(((v % 256) + 256) % 256); };
    return {wrap(base.Red() - step), wrap(base.Green() - step), base.Blue()};
}

namespace {

// sRGB channel values made linear, once for all 256 values: every cell of a
// rebuild asks for two luminances.
const std::array<double, 256>& linearChannels()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            t[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

double luminance(const wxColour& c)
{
    const auto& linear = linearChannels();
    return 0.2126 * linear[c.Red()] + 0.7152 * linear[c.Green()] + 0.0722 * linear[c.Blue()];
}

} // namespace

double contrast(const wxColour& a, const wxColour& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

wxColour readableText(const wxColour& preferred, const wxColour& background, double minRatio)
{
    if (!background.IsOk() || (preferred.IsOk() && contrast(preferred, background) >= minRatio))
        return preferred;
    const wxColour black(0, 0, 0), white(255, 255, 255);
    return contrast(black, background) >= contrast(white, background) ? black : white;
}

} // namespace listcolours
