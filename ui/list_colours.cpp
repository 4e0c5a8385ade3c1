/*
 * Fixed RGB colours of the target list, plus functions that derive uptime bands, paused toning and
 * column stripes from them; each call builds a new wxColour.
 */
#include "ui/list_colours.h"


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

wxColour expiring()
{
    return {255, 180, 90};
}

wxColour unreachable()
{
    // A cool blue-grey, apart from every colour of answers and outages.
    return {190, 200, 230};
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
    // Bands test the raw value: 95.0 or more is green, 80.0 up to 95 is yellow and anything lower
    // is red, so 94.99 is yellow.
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
        // The double product is truncated on conversion: a red of 255 toward a face of 240 gives
        // 255 + (−15 × 0.62) = 245.7, so 245.
        return static_cast<unsigned char>(from + (to - from) * kPausedToning);
    };
    return {channel(c.Red(), face.Red()), channel(c.Green(), face.Green()),
            channel(c.Blue(), face.Blue()), wxALPHA_OPAQUE};
}

wxColour stripe(const wxColour& base, unsigned col)
{
    // Column 3 gives a step of 6, so red 160 and green 230 become 154 and 224; wrap turns a result
    // below 0 back into 0..255 instead of clamping it.
    const int step = static_cast<int>((2 * col) % 256);
    auto wrap = [](int v) { return static_cast<unsigned char>(((v % 256) + 256) % 256); };
    return {wrap(base.Red() - step), wrap(base.Green() - step), base.Blue()};
}

} // namespace listcolours
