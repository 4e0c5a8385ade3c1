#pragma once
// The outage alarm sound: "houston.wav" from the program's files, played
// without waiting, or the system beep when the file is missing or cannot be
// played (a machine without a sound device must still hear something, and
// must never wait for it).
#include <memory>
#include <string>

class wxSound;

class AlarmSound {
public:
    /// The sound file at path (not read yet).
    explicit AlarmSound(std::string path);
    ~AlarmSound();
    AlarmSound(const AlarmSound&) = delete;
    AlarmSound& operator=(const AlarmSound&) = delete;

    /// Starts the sound and returns at once; false when it had to beep instead.
    bool play();

private:
    std::string path_;
    std::unique_ptr<wxSound> sound_;
};
