/*
 * Delivers a JSON document by HTTP POST, with a fresh libcurl handle for each attempt and a shared
 * header list. Only failures that worthRetrying() accepts are tried again, after a pause that
 * doubles each time. The stop flag is watched in two places: stopProgress() aborts a transfer
 * under way, and pauseUnlessStopped() cuts a pause short. The outcome describes the last attempt
 * made.
 */
#include "engine/action_webhook.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>

namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The answer's body is not wanted; reading it keeps the connection flowing.
std::size_t discard(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

// Ends a transfer when the dispatcher stops.
int stopProgress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK, which
    // worthRetrying() never retries.
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

bool worthRetrying(CURLcode code, long status)
{
    if (code != CURLE_OK)
        // A certificate or a URL that is wrong stays wrong.
        return code != CURLE_PEER_FAILED_VERIFICATION && code != CURLE_SSL_CACERT_BADFILE &&
               code != CURLE_URL_MALFORMAT && code != CURLE_UNSUPPORTED_PROTOCOL &&
               code != CURLE_ABORTED_BY_CALLBACK;
    // Once a transfer completed, only 429 and 5xx answers are retried; any other non-2xx answer,
    // such as 404, is final.
    return status == 429 || status >= 500;
}

// Sleeps for pause unless stop is set meanwhile; false when it was.
bool pauseUnlessStopped(std::chrono::milliseconds pause, const std::atomic<bool>& stop)
{
    const auto until = std::chrono::steady_clock::now() + pause;
    while (std::chrono::steady_clock::now() < until) {
        if (stop.load())
            return false;
        // Stepping in 20 ms notices stop within about one step, and the pause may run up to one
        // step long.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !stop.load();
}

}  // namespace

void ActionWebhook::initGlobal()
{
    // call_once lets post() call this from every worker thread while curl_global_init still runs
    // only once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

WebhookOutcome ActionWebhook::post(const std::string& url, const std::string& document,
                                   std::chrono::milliseconds timeout, const WebhookPolicy& policy,
                                   const std::atomic<bool>& stop)
{
    initGlobal();
    WebhookOutcome outcome;
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    auto pause = policy.firstPause;
    // An attempts value of zero or less still makes one attempt. With 4 attempts and 1000 ms, the
    // pauses before attempts 2, 3 and 4 are 1000, 2000 and 4000 ms. A stop during a pause leaves
    // the previous attempt's outcome.
    for (int attempt = 1; attempt <= std::max(policy.attempts, 1); ++attempt) {
        if (attempt > 1 && !pauseUnlessStopped(pause, stop))
            break;
        if (attempt > 1)
            pause *= 2;
        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        if (!curl) {
            outcome.error = "libcurl could not start a transfer";
            return outcome;
        }
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        // Any other scheme fails with CURLE_UNSUPPORTED_PROTOCOL, which is not retried.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, document.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(document.size()));
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!policy.caFile.empty())
            curl_easy_setopt(c, CURLOPT_CAINFO, policy.caFile.c_str());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
        // Progress callbacks are off by default; turning them on is what lets stopProgress() run
        // during the transfer.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, stopProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stop);
        curl_easy_setopt(c, CURLOPT_USERAGENT, "Tellurivane");
        const CURLcode code = curl_easy_perform(c);
        outcome.attempts = attempt;
        // The status is reset each attempt, so a transfer that failed reports 0 rather than an
        // earlier attempt's status.
        outcome.httpStatus = 0;
        if (code == CURLE_OK)
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &outcome.httpStatus);
        if (code == CURLE_OK && outcome.httpStatus >= 200 && outcome.httpStatus < 300) {
            outcome.delivered = true;
            outcome.error.clear();
            return outcome;
        }
        // curl_easy_strerror never repeats the URL, which may carry a secret.
        outcome.error = code != CURLE_OK ? curl_easy_strerror(code) : "HTTP " + std::to_string(outcome.httpStatus);
        if (!worthRetrying(code, outcome.httpStatus))
            break;
    }
    return outcome;
}
