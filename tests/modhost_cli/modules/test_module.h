// Shared by the small modules the modhost tests load: the export of the
// descriptor and the table's end.
#pragma once

#include <halvane/halvane.h>

#include <stdint.h>

#define TEST_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace test_module {

inline void* startup_ok() { return reinterpret_cast<void*>(static_cast<uintptr_t>(4)); }
inline void shutdown_quiet() {}

// Shows `text` through "Info Messages 2", so a test can see that the code ran.
inline void say(HostLookupFn global, const char* text, const char* detail = nullptr)
{
    auto* messages = static_cast<const MessageFuncs*>(global(SVC_INFO_MESSAGES, 0));
    if (messages)
        messages->message_1(reinterpret_cast<ModValue>(text), reinterpret_cast<ModValue>(detail));
}

} // namespace test_module
