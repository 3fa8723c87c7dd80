// The module file as the host first sees it: the exported descriptor's words,
// the server table they point to, and the two hooks.
#include "host_calls.h"
#include "loaded_ferrow.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace ferrow_test {
namespace {

using Words = std::vector<std::uintptr_t>;

// The stored descriptor: its six words and the zero word that follows them.
Words descriptor_words(const ModDescriptor& d)
{
    const auto* words = reinterpret_cast<const std::uintptr_t*>(&d);
    return Words(words, words + 7);
}

// The server table as stored: the entry's three words, then seven zero words.
Words server_table_words(const ModDescriptor& d)
{
    const auto* words = reinterpret_cast<const std::uintptr_t*>(d.servers);
    return Words(words, words + 10);
}

const char* text_at(std::uintptr_t word) { return reinterpret_cast<const char*>(word); }

using ModuleDescriptor = LoadedFerrow;

TEST_F(ModuleDescriptor, HoldsTheFormatWordsTheHooksAndTheTable)
{
    const ModDescriptor& d = descriptor();
    EXPECT_EQ(d.magic, 0x04121994u);
    EXPECT_EQ(d.format_version, 3u);
    EXPECT_EQ(d.format_code, 0x300u);
    EXPECT_NE(d.startup, nullptr);
    EXPECT_NE(d.shutdown, nullptr);
    EXPECT_NE(d.servers, nullptr);
    EXPECT_EQ(descriptor_words(d)[6], 0u) << "a zero word follows the stored descriptor";
}

TEST_F(ModuleDescriptor, ServerTableIsOneFerrowCommandThenSevenZeroWords)
{
    const Words table = server_table_words(descriptor());
    ASSERT_NE(table[0], 0u);
    ASSERT_NE(table[1], 0u);
    EXPECT_STREQ(text_at(table[0]), "CommandSequence");
    EXPECT_STREQ(text_at(table[1]), "Ferrow");
    EXPECT_NE(table[2], 0u) << "the activation";
    for (int word = 3; word < 10; ++word)
        EXPECT_EQ(table[word], 0u) << "table word " << word + 1;

    // The typed view reads the same entry.
    const ServerEntry& entry = descriptor().servers[0];
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(entry.class_name), table[0]);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(entry.server_name), table[1]);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(entry.activate), table[2]);
}

TEST_F(ModuleDescriptor, StartupReturnsFourOnEveryCallAndAsksTheHostNothing)
{
    testkit::HostDouble host;
    for (int call = 1; call <= 3; ++call)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(descriptor().startup()), 4u) << "call " << call;
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(ModuleDescriptor, ShutdownChangesNothing)
{
    testkit::HostDouble host;
    const Words descriptor_before = descriptor_words(descriptor());
    const Words table_before = server_table_words(descriptor());

    descriptor().startup();
    descriptor().shutdown();
    descriptor().shutdown();

    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(descriptor_words(descriptor()), descriptor_before);
    EXPECT_EQ(server_table_words(descriptor()), table_before);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(descriptor().startup()), 4u);

    // The command still runs as it does in a module that was never shut down.
    host.polygon_counts({1, 1});
    EXPECT_EQ(activate(host), ACTIVATE_OK);
    EXPECT_EQ(host.calls(), activation_start() + library_start() + opening_lines() +
                                nvlt_selection() + count_block() + delete_command() +
                                merge_points() + unify_polygons() + nonplanar_selection() +
                                count_block() + triple_command() + closing_line(1));
}

TEST_F(ModuleDescriptor, ExportsNoFunctionOrStateOfItsOwn)
{
    for (const char* name :
         {"ferrow_activate", "ferrow_cleanup", "module_startup", "module_shutdown", "mod_begin",
          "mod_state", "mod_run", "md", "cmd_delete", "me_polygon_count"})
        EXPECT_EQ(file().symbol(name), nullptr) << name << " is exported";
}

} // namespace
} // namespace ferrow_test
