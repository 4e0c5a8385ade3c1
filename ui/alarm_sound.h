#pragma once
// The outage alarm sound: "houston.wav" from the program's files, played
// through the desktop's sound service (libcanberra, which speaks to
// PulseAudio or PipeWire, else ALSA) without waiting, or the system beep when
// the file is missing or cannot be played. The sound service is opened and
// spoken to on a thread of its own: a sound server that hangs must never
// hold up the window.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class AlarmSound {
public:
    /// The sound file at path (not read yet).
    explicit AlarmSound(std::string path);
    ~AlarmSound();
    AlarmSound(const AlarmSound&) = delete;
    AlarmSound& operator=(const AlarmSound&) = delete;

    /// Starts the sound and returns at once; false when it had to beep at
    /// once (no file). A sound service that fails later beeps too.
    bool play();

    /// Sounds the service played to the end, and those it could not play
    /// (each of which beeped instead).
    int played() const { return shared_->played; }
    int failed() const { return shared_->failed; }

    /// What the caller and the sound thread share; the thread may outlive
    /// the AlarmSound when the sound service hangs.
    struct Shared {
        std::string path;
        std::atomic<int> played{0};
        std::atomic<int> failed{0};
        std::mutex mutex;
        std::condition_variable wake;
        int requests = 0;
        bool stopping = false;
    };

private:
    static void Run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};
