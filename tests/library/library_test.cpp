/*
 * Implements the shared fixture. The library's assertion reports pass through a C callback into
 * one file-level list, which SetUp empties before installing the callback; TearDown removes the
 * callback and then checks the host's fault. Starting the library and opening a session both clear
 * the host's recorded calls after their own work, so a test sees only the calls it causes.
 */
#include "library_test.h"

#include <cstring>

namespace {

std::vector<std::string> caught;

extern "C" void catch_report(const char* expr, const char* module)
{
    caught.push_back(std::string(module) + ": " + expr);
}

} // namespace

namespace library_test {

std::string lookup_call(const std::string& command) { return "find_command(\"" + command + "\")"; }

std::string run_call(const std::string& command, const std::string& arguments, int opsel)
{
    return "run_command(" + command + ", " + arguments + ", opsel " + std::to_string(opsel) + ")";
}

Calls startup_lookups()
{
    Calls calls;
    for (const char* name : {SVC_PRODUCT_INFO, SVC_SYSTEM_ID, SVC_LOCALE_INFO, SVC_DYNAMIC_MONITOR,
                             SVC_STATE_QUERY, SVC_SURFACE_FUNCS, SVC_FONT_LIST, SVC_DISPLAY_INFO,
                             SVC_FILE_REQUEST, SVC_INFO_MESSAGES, SVC_DIRECTORY_INFO})
        calls.push_back("lookup(\"" + std::string(name) + "\", 0)");
    return calls;
}

void dirty_stack()
{
    // volatile keeps the compiler from dropping stores to an array that is never read.
    volatile unsigned char junk[8192];
    for (std::size_t i = 0; i < sizeof junk; ++i)
        junk[i] = 0xA5;
}

void Library::SetUp()
{
    caught.clear();
    mod_set_assert_handler(catch_report);
}

void Library::TearDown()
{
    mod_set_assert_handler(nullptr);
    EXPECT_EQ(host.fault(), expected_fault);
}

ModState* Library::start(int opsel)
{
    ModState* md = mod_begin(host.lookup(), host.iface());
    EXPECT_NE(md, nullptr);
    // EXPECT_NE does not leave the function, so a null md must be tested before the write.
    if (md)
        md->opsel = opsel;
    host.clear_calls();
    return md;
}

void Library::open_session()
{
    EXPECT_EQ(mod_edit_begin(0, 0, mod_state()->opsel), 1);
    host.clear_calls();
}

const std::vector<std::string>& Library::reports() { return caught; }

void Library::clear_reports() { caught.clear(); }

} // namespace library_test
