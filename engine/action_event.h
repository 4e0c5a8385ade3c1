#pragma once
// What an action is told about: one outage starting or ending.
#include <string>
#include <vector>

struct ActionEvent {
    std::string host;
    std::string service;
    std::string status;  ///< "timeout", "refused", "error", "available", ...
    std::string detail;
    std::string since;   ///< when the outage started, local time text
    bool started = true; ///< false: the outage ended

    /// Values a "Test" button sends: plainly made up, so nobody mistakes them.
    static ActionEvent sample();
};

/// The argument vector with {host}, {service}, {status}, {detail}, {since}
/// and {event} replaced in each element; unknown braces stay as they are.
/// Each element stays one argument, whatever the values hold.
std::vector<std::string> expandPlaceholders(const std::vector<std::string>& argv, const ActionEvent& event);

/// NAME=value entries that describe the event to a command
/// (TELLURIVANE_HOST, _SERVICE, _STATUS, _DETAIL, _SINCE, _EVENT).
std::vector<std::string> eventEnvironment(const ActionEvent& event);

/// The JSON document a webhook receives.
std::string eventDocument(const ActionEvent& event);

/// The URL as it may be written to the log: user and password, query values
/// and the fragment replaced with "***".
std::string redactedUrl(const std::string& url);
