/*
 * Reports a session bus from a non-empty address variable, or from an absolute runtime directory
 * whose "bus" entry is a socket. Nothing is started.
 */
#include "ui/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

bool SessionBusConfigured()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    return runtime != nullptr && *runtime == '/' &&
           ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}
