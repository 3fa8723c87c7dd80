// The real ferrow.p as the host meets it on Windows: loaded with LoadLibrary,
// the descriptor found with GetProcAddress under its one exported name, and its
// words read as the host reads them, at 4-byte offsets.
#include <ferrow_module.h>
#include <halvane/halvane.h>
#include <module_file.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The 32-bit word at byte `offset` of `base`.
std::uint32_t word_at(const void* base, std::size_t offset)
{
    std::uint32_t word;
    std::memcpy(&word, static_cast<const unsigned char*>(base) + offset, sizeof word);
    return word;
}

const void* address(std::uint32_t word) { return reinterpret_cast<const void*>(word); }

// The file of the loaded module that holds `p`, empty when none does.
std::string module_file_of(const void* p)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(p), &module))
        return "";
    char name[MAX_PATH] = {};
    GetModuleFileNameA(module, name, MAX_PATH);
    return name;
}

bool ends_with_ferrow(const std::string& file)
{
    return file.size() >= 8 && file.compare(file.size() - 8, 8, "ferrow.p") == 0;
}

class FerrowDll : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(file_.ok()) << file_.error();
        descriptor_ = file_.symbol("_mod_descrip");
        ASSERT_NE(descriptor_, nullptr) << "GetProcAddress(\"_mod_descrip\") failed";
    }

    testkit::ModuleFile file_{testkit::ferrow_module_path()};
    const void* descriptor_ = nullptr;
};

TEST_F(FerrowDll, DescriptorWordsSitAtTheHostsByteOffsets)
{
    EXPECT_EQ(word_at(descriptor_, 0), 0x04121994u) << "magic";
    EXPECT_EQ(word_at(descriptor_, 4), 3u) << "format_version";
    EXPECT_EQ(word_at(descriptor_, 8), 0x300u) << "format_code";
    EXPECT_NE(word_at(descriptor_, 12), 0u) << "startup";
    EXPECT_NE(word_at(descriptor_, 16), 0u) << "shutdown";
    EXPECT_NE(word_at(descriptor_, 20), 0u) << "servers";
    EXPECT_EQ(word_at(descriptor_, 24), 0u) << "the zero word after the descriptor";

    // The same words through the typed record the module was built with.
    const auto* d = static_cast<const ModDescriptor*>(descriptor_);
    EXPECT_EQ(address(word_at(descriptor_, 12)), reinterpret_cast<const void*>(d->startup));
    EXPECT_EQ(address(word_at(descriptor_, 20)), static_cast<const void*>(d->servers));
}

TEST_F(FerrowDll, ServerTableIsFortyBytesOfOneEntryAndSevenZeroWords)
{
    const void* table = address(word_at(descriptor_, 20));
    ASSERT_NE(table, nullptr);
    ASSERT_NE(word_at(table, 0), 0u);
    ASSERT_NE(word_at(table, 4), 0u);
    EXPECT_STREQ(static_cast<const char*>(address(word_at(table, 0))), "CommandSequence");
    EXPECT_STREQ(static_cast<const char*>(address(word_at(table, 4))), "Ferrow");
    EXPECT_NE(word_at(table, 8), 0u) << "activate";
    for (std::size_t offset = 12; offset < 40; offset += 4)
        EXPECT_EQ(word_at(table, offset), 0u) << "byte " << offset;
}

TEST_F(FerrowDll, EveryAddressPointsIntoTheLoadedModule)
{
    // The loader may move the DLL: every word that holds an address must have
    // been relocated with it.
    const void* table = address(word_at(descriptor_, 20));
    const struct {
        const char* what;
        const void* where;
    } cases[] = {
        {"the descriptor", descriptor_},
        {"startup", address(word_at(descriptor_, 12))},
        {"shutdown", address(word_at(descriptor_, 16))},
        {"the server table", table},
        {"the class name", address(word_at(table, 0))},
        {"the server name", address(word_at(table, 4))},
        {"activate", address(word_at(table, 8))},
    };
    for (const auto& c : cases) {
        const std::string file = module_file_of(c.where);
        EXPECT_TRUE(ends_with_ferrow(file)) << c.what << " lies in '" << file << "'";
    }
}

TEST_F(FerrowDll, OnlyTheExactNameFindsTheDescriptor)
{
    for (const char* name : {"mod_descrip", "__mod_descrip", "_mod_descrip@0", "_MOD_DESCRIP"})
        EXPECT_EQ(file_.symbol(name), nullptr) << name;
}

TEST_F(FerrowDll, HooksRunThroughTheDllBoundary)
{
    const auto* d = static_cast<const ModDescriptor*>(descriptor_);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d->startup()), 4u);
    d->shutdown();
    EXPECT_EQ(d->servers[0].activate(MOD_INTERFACE_VERSION - 1, nullptr, nullptr),
              ACTIVATE_BAD_VERSION);
}

} // namespace
