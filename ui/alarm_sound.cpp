#include "ui/alarm_sound.h"

#include <wx/log.h>
#include <wx/sound.h>
#include <wx/utils.h>

#include <filesystem>
#include <system_error>

AlarmSound::AlarmSound(std::string path) : path_(std::move(path))
{
}

AlarmSound::~AlarmSound() = default;

bool AlarmSound::play()
{
    std::error_code ec;
    const bool exists = std::filesystem::is_regular_file(path_, ec);
    bool played = false;
    if (exists) {
        // The toolkit reports a bad file or a missing sound device with an
        // error box; the beep below is the only report wanted.
        wxLogNull quiet;
        // Loaded again each time, so a file replaced while the program runs is heard.
        sound_ = std::make_unique<wxSound>();
        played = sound_->Create(wxString::FromUTF8(path_)) && sound_->Play(wxSOUND_ASYNC);
    }
    if (!played)
        wxBell();
    return played;
}
