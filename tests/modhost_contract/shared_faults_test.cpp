// One list of contract faults, each made by a sample faulty module, and the
// three hosts that judge a module: `modhost run` (which then exits 1 and
// writes nothing), `modhost check` and the host kit's double. Each names every
// fault by the same id and in the same words.
#include "contract/contract_faults.h"
#include <host_double.h>
#include <module_file.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "process.h"

namespace {

namespace fs = std::filesystem;

struct SharedFault {
    const char* name;
    std::string module; // the module file
    const char* server; // its CommandSequence server that makes the fault
    const char* id;
    std::string wording;
    bool in_process = true; // false: a fault of the module's process, beyond a host kit's sight
};

void PrintTo(const SharedFault& f, std::ostream* os) { *os << f.name; }

std::string in(const char* dir, const char* module) { return std::string(dir) + "/" + module; }

std::string byte(std::size_t at) { return "(byte " + std::to_string(at) + ")"; }

const std::string breaks = in(CONTRACT_MODULE_DIR, "breaks_the_contract.p");
const std::string probe = in(RUN_MODULE_DIR, "probe.p");
const std::string activate_fails = in(RUN_MODULE_DIR, "activate_fails.p");
const char* const written = " was written by the module; the host owns it ";
const char* const unreadable = " is not a readable NUL-terminated text (null)";
const char* const unknown_type = " has a DynValue type code the contract does not define ";

const SharedFault faults[] = {
    // What a module hands the host.
    {"WritesTheCommandRecord", in(CONTRACT_MODULE_DIR, "writes_command_record.p"),
     "WritesCommandRecord", "record-written",
     "the command interface record" + (written + byte(offsetof(ModCommandIface, reserved_4)))},
    {"ScribblesOnTheCommandRecord", in(CHECK_MODULE_DIR, "scribble_on_interface.p"), "Sample",
     "record-written",
     "the command interface record" + (written + byte(offsetof(ModCommandIface, reserved_4)))},
    {"WritesTheSessionRecord", breaks, "WritesSessionRecord", "record-written",
     "the mesh-edit session record" + (written + byte(offsetof(MeshEditIface, reserved_4)))},
    {"SendsValueType77", in(CONTRACT_MODULE_DIR, "value_type_77.p"), "ValueType77",
     "unknown-value-type", std::string("run_command argument 1") + unknown_type + "(type 77)"},
    {"SendsValueType4", in(CHECK_MODULE_DIR, "unknown_type.p"), "Sample", "unknown-value-type",
     std::string("run_command argument 2") + unknown_type + "(type 4)"},
    {"SendsANullText", in(CHECK_MODULE_DIR, "null_text.p"), "Sample", "unreadable-text",
     std::string("run_command argument 2 text") + unreadable},
    {"SendsANullCommandLine", breaks, "NullCommandLine", "unreadable-text",
     std::string("run_command_line text") + unreadable},
    {"SendsACountWithoutAnArray", breaks, "NullArguments", "bad-argument-list",
     "run_command UNIFYPOLS: the argument count does not match the argument array (count 2 with "
     "a null array)"},
    {"SendsNoResultRecord", breaks, "NoResultRecord", "no-result-record",
     "run_command UNIFYPOLS: no result record"},
    {"ShowsAnUnterminatedMessage", breaks, "UnterminatedMessage", "unreadable-text",
     "message_2 first text is not a readable NUL-terminated text (at byte 3 (address "
     "0x500000001000))"},
    {"ProposesAnUnterminatedFileName", breaks, "UnterminatedFileName", "unreadable-text",
     "file_request name is not a readable NUL-terminated text (at byte 3 (address "
     "0x500000001000))"},
    // The words it hands back.
    {"WrongDataWord", probe, "WrongData", "wrong-data-word",
     "find_command: the data word is not the one the host handed over"},
    {"WrongStateWord", breaks, "WrongStateWord", "wrong-state-word",
     "polygon_count: the state word is not the open session's"},
    {"StrangeMonitor", breaks, "StrangeMonitor", "unknown-monitor",
     "monitor_destroy: not a monitor the host made"},
    // The session rules.
    {"CommandInASession", probe, "CommandInSession", "command-in-session",
     "find_command \"UNIFYPOLS\" sent while a mesh-edit session is open"},
    {"CommandLineInASession", breaks, "LineInSession", "command-in-session",
     "run_command_line \"SEL_POINT SET\" sent while a mesh-edit session is open"},
    {"SecondSession", breaks, "SecondSession", "second-session",
     "begin_edit: a session opened while another is open"},
    {"SlotAfterDone", probe, "SecondDone", "slot-after-done",
     "done: called on a session that is already done"},
    {"SessionLeftOpen", probe, "LeaveOpen", "session-left-open",
     "a mesh-edit session was left open"},
    // What the activation answers.
    {"UnknownResultCode", activate_fails, "Strange", "unknown-result-code",
     "the activation returned a result code the contract does not define (7)"},
    {"WorkWithoutService", activate_fails, "NoService", "work-without-service",
     "the activation returned 2 (a service missing) after it had sent work to the host (1 "
     "command or session)"},
    // What it leaves behind.
    {"LeavesAProcessRunning", in(CHECK_MODULE_DIR, "leave_child.p"), "Sample",
     "processes-left-running",
     "processes the module started were still running when it returned (1 killed)", false},
    {"LeavesAThreadRunning", breaks, "LeavesAThread", "threads-left-running",
     "threads the module started were still running when its activation returned (1 thread)",
     false},
};

// A fresh directory with an input mesh, for the runs; and the checks of each
// module, made once.
class InADirectory : public testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "modhost-contract-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ / "in.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The module's checks, as `modhost check --json` gives them; once per file.
    static const nlohmann::json& checks_of(const std::string& module)
    {
        static std::map<std::string, nlohmann::json> checked;
        auto it = checked.find(module);
        if (it == checked.end()) {
            modhost_test::ProcessResult r = modhost_test::run_process(
                MODHOST_EXE, {"check", module, "--json", "--timeout", "20"}, ".");
            EXPECT_EQ(r.exit_code, 1) << r.err;
            it = checked.emplace(module, nlohmann::json::parse(r.out, nullptr, false)).first;
        }
        return it->second;
    }

    fs::path dir_;
};

class SharedFaultList : public InADirectory, public testing::WithParamInterface<SharedFault> {};

TEST_P(SharedFaultList, RunFailsOnItAndWritesNothing)
{
    const SharedFault& f = GetParam();
    modhost_test::ProcessResult r = modhost_test::run_process(
        MODHOST_EXE, {"run", f.module, "in.obj", "-o", "out.obj", "--command", f.server, "--json"},
        dir_.string(), {60, 64});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.obj"));
    nlohmann::json summary = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_EQ(summary.value("fault", ""), f.id) << r.out;
    EXPECT_EQ(summary.value("not_written_reason", ""),
              "the module broke the host contract: " + f.wording);
    EXPECT_NE(r.err.find(f.wording), std::string::npos) << r.err;
}

TEST_P(SharedFaultList, CheckFailsTheCompleteHostOnIt)
{
    const SharedFault& f = GetParam();
    const nlohmann::json& checks = checks_of(f.module);
    ASSERT_TRUE(checks.is_object()) << "no JSON from modhost check " << f.module;
    const bool one_server = f.module != breaks && f.module != probe && f.module != activate_fails;
    const std::string name =
        (one_server ? std::string() : std::string(f.server) + ": ") + "activate.complete-host";
    const nlohmann::json* found = nullptr;
    for (const nlohmann::json& c : checks["checks"])
        if (c["name"] == name)
            found = &c;
    ASSERT_NE(found, nullptr) << name << " in " << checks.dump(1);
    EXPECT_EQ((*found)["result"], "failed");
    EXPECT_EQ(found->value("fault", ""), f.id) << found->dump();
    EXPECT_NE((*found)["reason"].get<std::string>().find(f.wording), std::string::npos)
        << found->dump();
}

TEST_P(SharedFaultList, TheHostKitNamesIt)
{
    const SharedFault& f = GetParam();
    if (!f.in_process)
        GTEST_SKIP() << "the host kit runs the module in its own process";
    testkit::ModuleFile file(f.module);
    ASSERT_TRUE(file.ok()) << file.error();
    const ModDescriptor* d = file.descriptor();
    ASSERT_NE(d, nullptr);
    const ServerEntry* server = d->servers;
    while (server->server_name && std::string(server->server_name) != f.server)
        ++server;
    ASSERT_NE(server->activate, nullptr) << f.server;
    ASSERT_NE(d->startup(), nullptr);
    // As the reference host reads them: the messages' values as texts, each
    // byte through the kernel, so that a text in unmapped memory is a fault.
    testkit::HostDouble host;
    host.value_texts().memory_reader([](const void* address, void* out, std::size_t size) {
        iovec local{out, size};
        iovec remote{const_cast<void*>(address), size};
        return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) ==
               static_cast<ssize_t>(size);
    });
    int result = server->activate(MOD_INTERFACE_VERSION, host.lookup(), host.iface());
    d->shutdown();
    testkit::ContractFault fault = host.activation_fault(result);
    EXPECT_EQ(fault.id, f.id);
    EXPECT_EQ(fault.text, f.wording);
}

INSTANTIATE_TEST_SUITE_P(Modules, SharedFaultList, testing::ValuesIn(faults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The module file ---------------------------------------------------------------

// A fault of the module file: run refuses the module (exit 4) before any of its
// code runs, check fails the check of that rule; the host kit loads no file.
struct FileFault {
    const char* name;
    std::string module;
    const char* check; // the check of the rule
    const char* id;
    std::string wording;
};

void PrintTo(const FileFault& f, std::ostream* os) { *os << f.name; }

const FileFault file_faults[] = {
    {"NoDescriptor", in(RUN_MODULE_DIR, "no_descriptor.p"), "load", "no-descriptor",
     "exports no _mod_descrip: not a Halvane module"},
    {"WrongMagic", in(CHECK_MODULE_DIR, "bad_magic.p"), "descriptor.fixed-words", "wrong-magic",
     "_mod_descrip has the wrong magic word (0x04121995, expected 0x04121994)"},
    {"WrongFormatVersion", in(RUN_MODULE_DIR, "bad_format_version.p"), "descriptor.fixed-words",
     "wrong-format-version",
     "_mod_descrip has the wrong format version (0x00000002, expected 0x00000003)"},
    {"WrongFormatCode", in(RUN_MODULE_DIR, "bad_format_code.p"), "descriptor.fixed-words",
     "wrong-format-code",
     "_mod_descrip has the wrong format code (0x00000200, expected 0x00000300)"},
    {"NoStartupHook", in(CONTRACT_MODULE_DIR, "no_startup_hook.p"), "descriptor.pointers",
     "no-startup-hook", "_mod_descrip has no start-up hook"},
    {"NoShutdownHook", in(CHECK_MODULE_DIR, "null_shutdown.p"), "descriptor.pointers",
     "no-shutdown-hook", "_mod_descrip has no shutdown hook"},
    {"NoServerTable", in(CONTRACT_MODULE_DIR, "no_server_table.p"), "descriptor.pointers",
     "no-server-table", "_mod_descrip has no server table"},
    {"UnreadableEntry", in(RUN_MODULE_DIR, "faulty_wild_table.p"), "table.terminator",
     "unreadable-entry", "server table entry 0 is not readable memory"},
    {"IncompleteEntry", in(CONTRACT_MODULE_DIR, "incomplete_entry.p"), "table.terminator",
     "incomplete-entry",
     "server table entry 0 is neither a complete entry nor zero words (no activation function)"},
    {"UnterminatedTable", in(CHECK_MODULE_DIR, "no_terminator.p"), "table.terminator",
     "unterminated-table",
     "the server table has no zero words to end it (none within the first 64 entries)"},
    {"UnreadableName", in(RUN_MODULE_DIR, "faulty_wild_class_name.p"), "table.names",
     "unreadable-name",
     "server table entry 0 class name is not readable memory (at byte 0 (address 0x10))"},
    {"UnterminatedName", in(CONTRACT_MODULE_DIR, "unterminated_name.p"), "table.names",
     "unterminated-name",
     "server table entry 0 server name has no terminating NUL (within 256 bytes)"},
    {"EmptyName", in(CONTRACT_MODULE_DIR, "empty_name.p"), "table.names", "empty-name",
     "server table entry 0 server name is empty"},
    {"UnprintableName", in(CHECK_MODULE_DIR, "bad_name.p"), "table.names", "unprintable-name",
     "server table entry 0 server name holds a byte that is not printable ASCII (byte 3 is "
     "0x09)"},
    {"StartupRefused", in(CHECK_MODULE_DIR, "refused_startup.p"), "hooks.startup",
     "startup-refused", "the start-up hook returned null (the module did not start)"},
};

class SharedFileFaultList : public InADirectory, public testing::WithParamInterface<FileFault> {};

TEST_P(SharedFileFaultList, RunRefusesTheModule)
{
    const FileFault& f = GetParam();
    modhost_test::ProcessResult r = modhost_test::run_process(
        MODHOST_EXE, {"run", f.module, "in.obj", "-o", "out.obj"}, dir_.string());
    EXPECT_EQ(r.exit_code, 4) << r.err;
    EXPECT_EQ(r.err, "modhost: error: " + f.module + ": " + f.wording + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "out.obj"));
}

TEST_P(SharedFileFaultList, CheckFailsTheCheckOfTheRule)
{
    const FileFault& f = GetParam();
    const nlohmann::json& checks = checks_of(f.module);
    ASSERT_TRUE(checks.is_object()) << "no JSON from modhost check " << f.module;
    const nlohmann::json* found = nullptr;
    for (const nlohmann::json& c : checks["checks"])
        if (c["name"] == f.check)
            found = &c;
    ASSERT_NE(found, nullptr) << f.check << " in " << checks.dump(1);
    EXPECT_EQ((*found)["result"], "failed");
    EXPECT_EQ(found->value("fault", ""), f.id) << found->dump();
    EXPECT_EQ((*found)["reason"], f.wording) << found->dump();
}

INSTANTIATE_TEST_SUITE_P(Modules, SharedFileFaultList, testing::ValuesIn(file_faults),
                         [](const auto& info) { return std::string(info.param.name); });

// Every fault of the contract is in one of the lists, so a fault added to it
// needs a module that makes it here. Two are not: a descriptor that is not
// readable, which no module file the platform loads can export, and a change
// to the module's own process state, which the validator alone judges, since a
// run keeps the module's process apart from its own; and what `modhost run`
// alone takes from the module's process (work asked for after the activation
// returned, a result that is not the output written), which its own tests
// show (tests/modhost_cli/verdict_test.cpp).
TEST(SharedFaultList, HoldsEveryFault)
{
    using modhost::contract::Fault;
    std::set<std::string> listed;
    for (const SharedFault& f : faults)
        listed.insert(f.id);
    for (const FileFault& f : file_faults)
        listed.insert(f.id);
    for (const auto& f : modhost::contract::all_faults()) {
        // A wrong calling convention exists only in a 32-bit DLL: tests/wine makes one.
        if (f.fault != Fault::UnreadableDescriptor && f.fault != Fault::ProcessStateChanged &&
            f.fault != Fault::WrongCallingConvention && f.fault != Fault::WorkAfterReturn &&
            f.fault != Fault::ResultNotAsWritten) {
            EXPECT_TRUE(listed.count(f.id)) << f.id << " is made by no module of the lists";
        }
    }
}

} // namespace
