// Thread names on Linux.
#include "platform/thread_name.h"

#include <pthread.h>

#include <cstring>

namespace morvel::platform {

void SetCurrentThreadName(const char* name) {
    char cut[16] = {};
    std::strncpy(cut, name, sizeof cut - 1);
    ::pthread_setname_np(::pthread_self(), cut);
}

} // namespace morvel::platform
