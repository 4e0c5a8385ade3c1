#pragma once
// What the daemon says about the results in its log: a line when a service
// fails, changes how it fails, or recovers, not one per check (thousands of
// services checked every minute would bury the news). Each line names the
// host, the service and the outcome as the checker writes it, so the journal
// can be searched for a host.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/scan_result.h"
#include "model/target.h"

class StateLog {
public:
    /// verbose: also a line for a first result that is available.
    explicit StateLog(bool verbose) : verbose_(verbose) {}

    /// Logs what changed with these results (in their order).
    void take(const std::vector<ScanResult>& results);
    /// Forgets services the targets no longer have: a service that comes
    /// back later starts afresh.
    void keepOnly(const std::vector<Target>& targets);
    /// Lines logged so far.
    std::uint64_t lines() const { return lines_; }

    /// The line for a result, given the outcome before (null: none yet);
    /// empty when nothing worth a line happened.
    static std::string lineFor(const ScanResult& result, const ProbeStatus* before, bool verbose);

private:
    static std::string keyOf(const std::string& host, const std::string& service, Protocol protocol,
                             std::uint16_t port);

    bool verbose_;
    std::unordered_map<std::string, ProbeStatus> last_;
    std::uint64_t lines_ = 0;
};
