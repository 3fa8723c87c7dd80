/*
 * Loads the module and checks the path from descriptor to first server entry before a test
 * activates it, then offers one check of the host double's records for use after an activation.
 */
#include "loaded_ferrow.h"

#include <string>

namespace ferrow_test {

void LoadedFerrow::SetUp()
{
    file_ = std::make_unique<testkit::ModuleFile>(testkit::ferrow_module_path());
    // Each assertion guards the next dereference; a fatal failure here also keeps the test body
    // from running.
    ASSERT_TRUE(file_->ok()) << file_->error();
    descriptor_ = file_->descriptor();
    ASSERT_NE(descriptor_, nullptr)
        << "no " MOD_DESCRIPTOR_SYMBOL " in " << testkit::ferrow_module_path();
    ASSERT_NE(descriptor_->servers, nullptr);
    ASSERT_NE(descriptor_->servers[0].activate, nullptr);
}

int LoadedFerrow::activate(testkit::HostDouble& host, int version)
{
    return descriptor_->servers[0].activate(version, host.lookup(), host.iface());
}

void expect_host_contract_kept(const testkit::HostDouble& host)
{
    EXPECT_EQ(host.fault(), "");
    EXPECT_EQ(host.commands_run_while_session_open(), 0);
    EXPECT_FALSE(host.session_open());
    // Zero is allowed because an activation may stop before its first command.
    EXPECT_LE(host.result_addresses().size(), 1u);
    for (const std::string& call : host.calls()) {
        if (call.rfind("run_command(", 0) == 0) {
            EXPECT_TRUE(call.ends_with(", opsel 1)")) << call;
        }
    }
}

} // namespace ferrow_test
