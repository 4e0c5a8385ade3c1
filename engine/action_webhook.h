#pragma once
// Posts an action's JSON document to a URL with libcurl: certificates
// verified against the system's trusted roots, one deadline per attempt,
// retried with growing pauses while the failure may pass (no answer, 429,
// 5xx). Blocks; run it on a worker thread.
#include <atomic>
#include <chrono>
#include <string>

struct WebhookOutcome {
    bool delivered = false;
    int attempts = 0;
    long httpStatus = 0;  ///< of the last attempt; 0 when no answer came
    std::string error;    ///< of the last attempt, never holding the URL
};

struct WebhookPolicy {
    int attempts = 4;                                   ///< in all, the first one included
    std::chrono::milliseconds firstPause{1000};         ///< doubled after each failed attempt
    std::string caFile;                                 ///< empty: the system's trusted roots
};

class ActionWebhook {
public:
    /// Sets libcurl up for the whole process; call once before threads use it.
    static void initGlobal();
    static WebhookOutcome post(const std::string& url, const std::string& document,
                               std::chrono::milliseconds timeout, const WebhookPolicy& policy,
                               const std::atomic<bool>& stop);
};
