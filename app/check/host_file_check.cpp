/*
 * Turns a host list file into checks. The file is read whole up to a size cap and parsed by
 * parseHostList. Each refused entry is reported on err with file and line. Each accepted host is
 * then paired with every service in options.hostServices and added to options.checks. The return
 * tells main to stop (2), that some entries were refused (1), or that all went well (-1).
 */
#include "app/check/host_file_check.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "model/host_list_parser.h"

namespace {

// A list file is text; anything this size is a mistake, not a list.
constexpr std::streamsize kMaxFileBytes = 16 * 1024 * 1024;

const char* reason(HostListProblem problem)
{
    switch (problem) {
    case HostListProblem::BadSyntax: return "not a host name or address";
    case HostListProblem::TooLong: return "too long";
    case HostListProblem::Duplicate: return "listed twice";
    case HostListProblem::TooMany: return "more hosts than one list may hold";
    case HostListProblem::Present: return "already present";
    case HostListProblem::Unresolved: return "does not resolve";
    }
    return "refused";
}

} // namespace

int addHostFileChecks(CheckOptions& options, std::ostream& err)
{
    std::ifstream in(options.hostsFile, std::ios::binary);
    if (!in) {
        err << "tellurivane-check: cannot read '" << options.hostsFile << "'\n";
        return 2;
    }
    // Reading one byte past the cap tells an oversized file apart: a file of exactly 16 MiB fills
    // kMaxFileBytes bytes, and any larger one fills kMaxFileBytes + 1.
    std::string text(static_cast<std::size_t>(kMaxFileBytes) + 1, '\0');
    in.read(text.data(), kMaxFileBytes + 1);
    // Only bad() counts as a failure here: a file shorter than the buffer sets eof and fail, which
    // is the normal case.
    if (in.bad()) {
        err << "tellurivane-check: cannot read '" << options.hostsFile << "'\n";
        return 2;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > static_cast<std::size_t>(kMaxFileBytes)) {
        err << "tellurivane-check: '" << options.hostsFile << "' is larger than 16 MiB\n";
        return 2;
    }
    const HostList list = parseHostList(text);
    for (const HostListRefusal& r : list.refused)
        err << options.hostsFile << ":" << r.line << ": '" << r.text << "' refused: " << reason(r.problem) << "\n";
    // A file holding only refused entries does not take this branch: its refusals are already
    // reported, and it returns 1 with no checks added.
    if (list.hosts.empty() && list.refused.empty()) {
        err << "tellurivane-check: '" << options.hostsFile << "' lists no host\n";
        return 2;
    }
    // Checks are grouped by host: hosts a and b with services x and y give a x, a y, b x, b y.
    for (const HostListEntry& entry : list.hosts)
        for (const CheckRequest& service : options.hostServices) {
            CheckRequest check = service;
            check.host = entry.host;
            options.checks.push_back(std::move(check));
        }
    return list.refused.empty() ? -1 : 1;
}
