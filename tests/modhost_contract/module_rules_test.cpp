// The module-file rules that modhost run and modhost check both load a module
// by: the descriptor's words and pointers, the server table read to its zero
// words, and the names, every byte read through the kernel.
#include "contract/module_rules.h"
#include "sandbox/safe_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using modhost::contract::MemoryReader;

// Every test passes this reader to the rule functions, so a pointer to unmapped memory comes back
// as a finding the test can compare, where a plain dereference would crash the test program.
const MemoryReader kernel(modhost::sandbox::read_memory);

// The tests never call it. It fills the activation word of a complete entry, and its address is
// compared once the table has been read.
int activate_nothing(int, HostLookupFn, ModCommandIface*) { return 0; }

// No finding becomes an empty text, so a table row that should pass simply expects "".
std::string text_of(const std::optional<modhost::contract::Finding>& f)
{
    return f ? f->text() : std::string();
}

// Reading and judging are separate steps: read_descriptor only copies the words out, and
// check_descriptor_words then judges the copy.
TEST(ModuleRules, TheDescriptorIsReadAndEachFixedWordIsNamedWhenWrong)
{
    ModDescriptor d{};
    EXPECT_EQ(text_of(modhost::contract::read_descriptor(nullptr, kernel, &d)),
              "exports no _mod_descrip: not a Halvane module");
    // Address 16 is not null, so it gets past the missing-export case and fails in the read
    // itself, which has its own wording.
    EXPECT_EQ(
        text_of(modhost::contract::read_descriptor(reinterpret_cast<const void*>(16), kernel, &d)),
        "_mod_descrip is not six readable words");
    // The hooks and the table are null here and the read still succeeds, since missing pointers
    // are left to check_descriptor_pointers.
    const ModDescriptor exported{MOD_MAGIC, 3, 0x300, nullptr, nullptr, nullptr};
    EXPECT_FALSE(modhost::contract::read_descriptor(&exported, kernel, &d));
    EXPECT_EQ(d.magic, MOD_MAGIC);

    struct Case {
        ModDescriptor d;
        const char* fault;
    };
    // Each faulty row changes one word from the good last row, so the expected text can only come
    // from that word. The null pointers in all rows must not matter to this check.
    const Case cases[] = {
        {{1, 3, 0x300, nullptr, nullptr, nullptr},
         "_mod_descrip has the wrong magic word (0x00000001, expected 0x04121994)"},
        {{MOD_MAGIC, 4, 0x300, nullptr, nullptr, nullptr},
         "_mod_descrip has the wrong format version (0x00000004, expected 0x00000003)"},
        {{MOD_MAGIC, 3, 0x301, nullptr, nullptr, nullptr},
         "_mod_descrip has the wrong format code (0x00000301, expected 0x00000300)"},
        {{MOD_MAGIC, 3, 0x300, nullptr, nullptr, nullptr}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(modhost::contract::check_descriptor_words(c.d)), c.fault);
}

void* start() { return HALVANE_STARTUP_OK; }
void stop() {}

TEST(ModuleRules, EachPointerOfTheDescriptorIsNamedWhenMissing)
{
    // A table with nothing but its end entry still counts as present: this check looks at the
    // pointer, not at what the table holds.
    const ServerEntry table[] = {{nullptr, nullptr, nullptr}};
    struct Case {
        ModDescriptor d;
        const char* fault;
    };
    const Case cases[] = {
        {{MOD_MAGIC, 3, 0x300, nullptr, stop, table}, "_mod_descrip has no start-up hook"},
        {{MOD_MAGIC, 3, 0x300, start, nullptr, table}, "_mod_descrip has no shutdown hook"},
        {{MOD_MAGIC, 3, 0x300, start, stop, nullptr}, "_mod_descrip has no server table"},
        {{MOD_MAGIC, 3, 0x300, start, stop, table}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(modhost::contract::check_descriptor_pointers(c.d)), c.fault);
}

TEST(ModuleRules, TheServerTableIsReadToItsZeroWords)
{
    const ServerEntry two[] = {{"CommandSequence", "A", activate_nothing},
                               {"Other", "B", activate_nothing},
                               {nullptr, nullptr, nullptr}};
    modhost::contract::ServerTable table = modhost::contract::read_server_table(two, kernel);
    // The streamed text is evaluated only when the expectation fails, which is when problem holds
    // a value, so the dereference is sound.
    EXPECT_FALSE(table.problem) << table.problem->text();
    EXPECT_FALSE(table.name_problem) << table.name_problem->text();
    // An assertion rather than an expectation, because the lines below index entry 1. The zero
    // entry ends the table and is not counted.
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[1].index, 1u);
    EXPECT_EQ(table.entries[1].class_name, "Other");
    EXPECT_EQ(table.entries[1].name, "B");
    EXPECT_EQ(table.entries[1].entry.activate, activate_nothing);

    // The empty braces set all three pointers to null, which makes the zero words that end a
    // table.
    const ServerEntry no_name[] = {{"CommandSequence", nullptr, activate_nothing}, {}};
    const ServerEntry no_activate[] = {
        {"CommandSequence", "A", activate_nothing}, {"CommandSequence", "B", nullptr}, {}};
    // Holds exactly as many complete entries as the reader may look at, with no end among them.
    // The reader has to stop at its bound, as one entry further lies outside the vector.
    std::vector<ServerEntry> endless(modhost::contract::max_server_entries,
                                     ServerEntry{"CommandSequence", "A", activate_nothing});
    struct Case {
        const ServerEntry* table;
        const char* fault;
    };
    const Case cases[] = {
        {nullptr, "_mod_descrip has no server table"},
        {no_name, "server table entry 0 is neither a complete entry nor zero words (no name)"},
        {no_activate, "server table entry 1 is neither a complete entry nor zero words (no "
                      "activation function)"},
        {endless.data(), "the server table has no zero words to end it (none within the first 64 "
                         "entries)"},
        {reinterpret_cast<const ServerEntry*>(16), "server table entry 0 is not readable memory"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(modhost::contract::read_server_table(c.table, kernel).problem), c.fault);
}

TEST(ModuleRules, EveryNameIsAPrintableText)
{
    // Longer than the 256 bytes a name is read to, so the reader gives up at its bound before it
    // reaches the end of the buffer.
    const std::string unending(300, 'x');
    // A name whose bytes run on past the bound (a real name ends in its NUL).
    std::vector<char> no_nul(unending.begin(), unending.end());
    const char* const wild = reinterpret_cast<const char*>(16);
    struct Case {
        const char* class_name;
        const char* name;
        const char* fault;
    };
    // Byte positions count from 0: the tab follows the seven letters of "Command", so it is byte
    // 7. "~" (0x7e) is the last character accepted and 0x7f the first refused above it. A two-byte
    // UTF-8 letter is reported by its first byte, 0xc3.
    const Case cases[] = {
        {"CommandSequence", "Tidy up", ""},
        {"CommandSequence", "~", ""},
        {"CommandSequence", wild,
         "server table entry 0 server name is not readable memory (at byte 0 (address 0x10))"},
        {no_nul.data(), "A",
         "server table entry 0 class name has no terminating NUL (within 256 bytes)"},
        {"CommandSequence", "", "server table entry 0 server name is empty"},
        {"Command\tSequence", "A",
         "server table entry 0 class name holds a byte that is not printable ASCII (byte 7 is "
         "0x09)"},
        {"CommandSequence", "Tidy\x7f",
         "server table entry 0 server name holds a byte that is not printable ASCII (byte 4 is "
         "0x7f)"},
        {"CommandSequence", "Caf\xc3\xa9",
         "server table entry 0 server name holds a byte that is not printable ASCII (byte 3 is "
         "0xc3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const ServerEntry table[] = {{c.class_name, c.name, activate_nothing}, {}};
        modhost::contract::ServerTable read = modhost::contract::read_server_table(table, kernel);
        // A bad name is kept apart from a broken table: it sets name_problem and leaves problem
        // empty.
        EXPECT_FALSE(read.problem);
        EXPECT_EQ(text_of(read.name_problem), c.fault);
        ASSERT_EQ(read.entries.size(), 1u) << "a bad name leaves the entry in the table";
    }
    // The first bad name is the one named, the others still read.
    const ServerEntry two[] = {{"CommandSequence", "", activate_nothing},
                               {"CommandSequence", wild, activate_nothing},
                               {"CommandSequence", "B", activate_nothing},
                               {}};
    modhost::contract::ServerTable read = modhost::contract::read_server_table(two, kernel);
    EXPECT_EQ(text_of(read.name_problem), "server table entry 0 server name is empty");
    ASSERT_EQ(read.entries.size(), 3u);
    // A name that could not be read has no value, and the entry keeps its place, so later entries
    // keep their index.
    EXPECT_FALSE(read.entries[1].name);
    EXPECT_EQ(read.entries[2].name, "B");
}

} // namespace
