/*
 * Ignores SIGPIPE for the whole process; stopping has nothing to undo.
 */
#include "core/net_startup.h"

#include <csignal>

bool startNetworking()
{
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

void stopNetworking() {}
