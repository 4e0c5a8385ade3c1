/*
 * Checks the artwork the build places under TV_BIN_DIR. Each toolbar picture must be a 64×64 PNG
 * that is only partly transparent, and the logo must exist at 64 and 128 pixels with an alpha
 * channel. The hicolor SVG icon must be absent beside the programs while a PNG icon stays in the
 * source resources, and houston.wav must have a canonical PCM header whose data lasts one to two
 * seconds. Each test reads the files directly and shares no state with the others.
 */
#include "ui/artwork.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kBin = TV_BIN_DIR;

wxImage loadFromBin(const std::string& name)
{
    // An absent or unreadable file gives an image whose IsOk() is false.
    return wxImage(wxString::FromUTF8(kBin + "/images/" + name), wxBITMAP_TYPE_PNG);
}

// Share of fully transparent pixels: a picture for the toolbar must let the
// toolbar show through around its shape.
double transparentShare(const wxImage& image)
{
    // An image without alpha counts as having no transparent pixels, so it fails the lower bound
    // in the toolbar test.
    if (!image.HasAlpha())
        return 0.0;
    const unsigned char* alpha = image.GetAlpha();
    const int n = image.GetWidth() * image.GetHeight();
    int clear = 0;
    for (int i = 0; i < n; ++i)
        clear += alpha[i] == 0;
    // Example: a 64×64 picture with 1024 clear pixels gives 1024 / 4096 = 0.25.
    return double(clear) / n;
}

TEST(Artwork, EveryToolbarPictureIs64WithTransparency)
{
    using artwork::Picture;
    for (Picture p : {Picture::Add, Picture::Edit, Picture::Delete, Picture::Services, Picture::Stop,
                      Picture::Start, Picture::ScanNow}) {
        const std::string name = artwork::fileName(p);
        SCOPED_TRACE(name);
        const wxImage image = loadFromBin(name);
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(image.GetSize(), wxSize(64, 64));
        // Between 10% and 90% clear, so neither an opaque square nor a nearly empty picture
        // passes.
        EXPECT_GT(transparentShare(image), 0.1);
        EXPECT_LT(transparentShare(image), 0.9);
    }
}

TEST(Artwork, LogoComesInBothSizes)
{
    for (int size : {64, 128}) {
        SCOPED_TRACE(size);
        const wxImage image = loadFromBin("logo-" + std::to_string(size) + ".png");
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(image.GetSize(), wxSize(size, size));
        EXPECT_TRUE(image.HasAlpha());
    }
}

TEST(Artwork, DesktopIconsAreNotCopiedBesideThePrograms)
{
    std::ifstream svg(kBin + "/icons/hicolor/scalable/apps/tellurivane.svg");
    EXPECT_FALSE(svg.good());
    std::ifstream icon(std::string(TV_SOURCE_DIR) + "/resources/icons/hicolor/16x16/apps/tellurivane.png");
    EXPECT_TRUE(icon.good());
}

// houston.wav: a plain PCM WAVE of one to two seconds that a sound call can play.
TEST(Artwork, AlarmSoundIsAShortPcmWave)
{
    std::ifstream in(kBin + "/houston.wav", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 44 bytes is the canonical header whose fixed offsets the checks below read.
    ASSERT_GE(bytes.size(), 44u);
    auto u16 = [&](std::size_t at) { return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8); };
    // Little-endian reads: u32 joins two u16 halves, low half first.
    auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u16(20), 1u);  // PCM
    const std::uint32_t rate = u32(24);
    const std::uint32_t bytesPerSecond = u32(28);
    EXPECT_GE(rate, 8000u);
    EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
    // Duration is the data chunk's size divided by the byte rate; for example 132300 bytes at
    // 88200 bytes per second (44100 Hz, mono, 16-bit) gives 1.5 seconds.
    const double seconds = double(u32(40)) / bytesPerSecond;
    EXPECT_GE(seconds, 1.0);
    EXPECT_LE(seconds, 2.0);
}

} // namespace
