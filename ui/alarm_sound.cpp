#include "ui/alarm_sound.h"

#include <canberra.h>

#include <wx/app.h>
#include <wx/utils.h>

#include <filesystem>
#include <thread>
#include <system_error>

#include "core/logger.h"

namespace {

constexpr std::uint32_t kSoundId = 1;

// The system beep, from whichever thread finds out: only the GUI thread may ring it.
void BeepLater()
{
    if (wxTheApp != nullptr)
        wxTheApp->CallAfter([] { wxBell(); });
}

// What the service says when a sound has ended; it may outlive the AlarmSound.
struct Finished {
    std::weak_ptr<AlarmSound::Shared> shared;
};

void OnFinished(ca_context*, std::uint32_t, int error, void* data)
{
    const std::unique_ptr<Finished> finished(static_cast<Finished*>(data));
    const auto shared = finished->shared.lock();
    if (error == CA_SUCCESS) {
        if (shared)
            ++shared->played;
        return;
    }
    // Cancelled on purpose (the program ends): nothing to make up for.
    if (error == CA_ERROR_CANCELED || error == CA_ERROR_DESTROYED)
        return;
    gLogger.log(LogLevel::Warn, "The alarm sound could not be played: %s", ca_strerror(error));
    if (shared)
        ++shared->failed;
    BeepLater();
}

struct ContextDeleter {
    void operator()(ca_context* context) const { ca_context_destroy(context); }
};
struct ProplistDeleter {
    void operator()(ca_proplist* list) const { ca_proplist_destroy(list); }
};

} // namespace

AlarmSound::AlarmSound(std::string path)
{
    shared_->path = std::move(path);
    std::thread(&AlarmSound::Run, shared_).detach();
}

AlarmSound::~AlarmSound()
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
    }
    // Not joined: a thread stuck in a hung sound service must not hold up
    // the window's end. It ends on its own once the service lets go.
    shared_->wake.notify_all();
}

bool AlarmSound::play()
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(shared_->path, ec)) {
        wxBell();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        ++shared_->requests;
    }
    shared_->wake.notify_one();
    return true;
}

void AlarmSound::Run(std::shared_ptr<Shared> shared)
{
    std::unique_ptr<ca_context, ContextDeleter> context;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || shared->requests > 0; });
            if (shared->stopping)
                return;
            shared->requests = 0;  // alarms that came meanwhile ring as one
        }
        if (!context) {
            ca_context* made = nullptr;
            int error = ca_context_create(&made);
            if (error == CA_SUCCESS) {
                context.reset(made);
                ca_context_change_props(made, CA_PROP_APPLICATION_NAME, "Tellurivane", CA_PROP_APPLICATION_ID,
                                        "tellurivane", nullptr);
                error = ca_context_open(made);
            }
            if (error != CA_SUCCESS) {
                gLogger.log(LogLevel::Warn, "No sound service for the alarm sound: %s", ca_strerror(error));
                context.reset();
                ++shared->failed;
                BeepLater();
                continue;
            }
        }
        ca_proplist* made = nullptr;
        ca_proplist_create(&made);
        const std::unique_ptr<ca_proplist, ProplistDeleter> props(made);
        ca_proplist_sets(made, CA_PROP_MEDIA_FILENAME, shared->path.c_str());
        ca_proplist_sets(made, CA_PROP_MEDIA_ROLE, "event");
        ca_proplist_sets(made, CA_PROP_EVENT_DESCRIPTION, "Outage alarm");
        // Read the file each time, so a file replaced while the program runs is heard.
        ca_proplist_sets(made, CA_PROP_CANBERRA_CACHE_CONTROL, "never");
        auto finished = std::make_unique<Finished>(Finished{shared});
        const int error = ca_context_play_full(context.get(), kSoundId, made, &OnFinished, finished.get());
        if (error == CA_SUCCESS) {
            finished.release();  // the service calls OnFinished, which owns it then
        } else {
            gLogger.log(LogLevel::Warn, "The alarm sound could not be played: %s", ca_strerror(error));
            ++shared->failed;
            BeepLater();
            // A service that went away is looked for again at the next alarm.
            context.reset();
        }
    }
}
