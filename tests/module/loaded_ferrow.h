// The built ferrow.p, loaded with the platform loader for one test, and its
// command activated the way the host does it: through the server table that the
// exported descriptor points to.
#pragma once

#include <ferrow_module.h>
#include <halvane/halvane.h>
#include <host_double.h>
#include <module_file.h>

#include <gtest/gtest.h>

#include <memory>

namespace ferrow_test {

class LoadedFerrow : public ::testing::Test {
  protected:
    // Loads the module afresh, so every test starts with no command code cached.
    void SetUp() override;

    const ModDescriptor& descriptor() const { return *descriptor_; }
    const testkit::ModuleFile& file() const { return *file_; }
    // The first server entry's activation, as the host calls it.
    int activate(testkit::HostDouble& host, int version = MOD_INTERFACE_VERSION);

  private:
    std::unique_ptr<testkit::ModuleFile> file_;
    const ModDescriptor* descriptor_ = nullptr;
};

// What must hold after any activation, whatever the host answered: no slot saw
// a wrong data word or a call out of place, no command went out while a session
// was open, no session is left open, every command went out with opsel 1 and
// every command was handed the same result record.
void expect_host_contract_kept(const testkit::HostDouble& host);

} // namespace ferrow_test
