// Nothing a module does can fake `modhost run`'s result, damage its output or
// hang it; and the output is written so that no failure, signal or odd name
// loses what the user had. Every run of a hostile module here is confined
// (process-count and time limits) and followed by the proof that none of its
// processes is left.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "cli_fixture.h"
#include "engine/mesh.h"

namespace {

using namespace modhost_test;

// Processes a run of a hostile module may have at once, besides what runs
// when it starts.
const ProcessLimits hostile{60, 64};

// Whether some process still has `text` in its command line (every process of
// a run names the test's directory there). The kernel may take a moment to
// end what was killed; this waits up to two seconds.
bool process_mentions(const std::string& text)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        bool found = false;
        for (const auto& e : fs::directory_iterator("/proc")) {
            // Only names made of digits are processes. The test's own process is passed over so
            // that it cannot count itself.
            std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos ||
                name == std::to_string(::getpid()))
                continue;
            // The kernel separates the arguments with NUL bytes, so the text is found only where
            // it lies within a single argument.
            std::string cmdline = slurp(e.path() / "cmdline");
            if (cmdline.find(text) != std::string::npos) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A grid of quads, big enough that writing it takes a while.
modhost::Scene grid(int side)
{
    modhost::Scene scene;
    modhost::Mesh& m = scene.layers[0];
    // There are side + 1 points each way, so grid(2) has 9 points and 4 quads. The heights run
    // from 0 to 1 in steps of 0.25: point (1, 0) gets 7 % 5 = 2, which is 0.5.
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x)
            m.points.push_back({double(x), double(y), double((x * 7 + y * 3) % 5) * 0.25});
    // Points are numbered row by row, the order in which they were pushed: with side 2, at(1, 1)
    // is 1 * 3 + 1 = 4.
    auto at = [&](int x, int y) { return static_cast<std::uint32_t>(y * (side + 1) + x); };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // The corners go round the quad, not row by row; crossing them would twist it. With
            // side 2 the first quad is 0, 1, 4, 3.
            for (std::uint32_t p : {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)})
                m.poly_points.push_back(p);
            // Pushed after the four corners, this is the end of the polygon just added and the
            // start of the next: 4 after the first quad, 8 after the second. The kind, surface and
            // part lists get one entry per polygon and must stay equally long.
            m.poly_start.push_back(static_cast<std::uint32_t>(m.poly_points.size()));
            m.poly_kind.push_back(modhost::PolyKind::Face);
            m.poly_surface.push_back(0);
            m.poly_part.push_back(0);
        }
    return scene;
}

// The format follows from the path's extension, so the same scene can be written as OBJ or PLY.
// The function returns void because the ASSERT macros need that; a failure leaves this helper
// only, not the test that called it.
void write_scene(const modhost::Scene& scene, const fs::path& path)
{
    modhost::MeshFormat format{};
    ASSERT_TRUE(modhost::format_from_path(path.string(), &format));
    std::string error;
    ASSERT_TRUE(modhost::write_mesh(path.string(), scene, format, &error)) << error;
}

// Put in place as the old output before a run, so that comparing the text shows whether anything
// touched it.
const char* const users_file = "# the user's own file\nv 1 2 3\n";

// ---- Faulty modules ----------------------------------------------------------------

struct FaultCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters and
    // digits.
    const char* name;
    const char* module;
    // Appended to the common command line; empty for modules that are refused before a command
    // would be chosen.
    std::vector<std::string> extra;
    int exit_code;
    const char* message; // a regular expression over standard error
};

// GoogleTest finds this through the namespace of FaultCase; without it a failing case would be
// printed as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FaultyModule : public Modhost, public ::testing::WithParamInterface<FaultCase> {};

// Every case runs the same steps: an old output is put in place, the module fails in its own way,
// and then the exit code, the message, the directory and the remaining processes are checked. A
// new kind of failure needs only a row in fault_cases.
TEST_P(FaultyModule, FailsWithItsCodeAndLeavesNothingBehind)
{
    const FaultCase& c = GetParam();
    copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
    put("out.obj", users_file);
    // The module opens this file without O_CREAT, so without it no lock would be taken and the
    // check for leftover processes would prove nothing.
    put("alive.lock", "");
    fs::create_directory(dir_ / "moved");
    // Taken after the last set-up step and before the run, so that any difference comes from the
    // run.
    std::map<std::string, std::string> before = files();

    std::vector<std::string> args{"run", module(c.module), "in.obj", "-o", "out.obj"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // The limits are 60 seconds and 64 processes. The spinning module is given 0.5 seconds through
    // --timeout, so reaching the outer limit means that modhost failed to stop it.
    ProcessResult r = modhost(args, hostile);
    EXPECT_FALSE(r.timed_out) << "modhost itself hung";
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(c.message))) << "stderr:\n" << r.err;
    EXPECT_EQ(files(), before) << "the old output or the directory changed";
    // The two checks cover different processes: the lock finds descendants of the module even
    // after they leave its session, and the command line finds processes of the run that never
    // took the lock.
    EXPECT_FALSE(lock_held(dir_ / "alive.lock")) << "a process of the module is still running";
    EXPECT_FALSE(process_mentions(dir_.string())) << "a process of the run is still running";
}

// The expected codes group the failures: 4 for a descriptor that cannot be read, 5 for death by a
// signal, 6 for a process that ended early, 7 for the time limit and 1 for processes left running.
// Patterns with both ^ and $ cover the whole of standard error, so an extra line fails them; the
// others match a part. Literal parentheses need the double backslash. The address 0x10 is the
// pointer value 16 that faulty.cpp puts into its table.
const FaultCase fault_cases[] = {
    {"ExitInActivation",
     "faulty.p",
     {"--command", "ExitZero"},
     6,
     "^modhost: error: the module ended its process before its command returned \\(the "
     "process exited with status 0 and handed back no result\\); out.obj was not written\n$"},
    {"ExitWithAStatus",
     "faulty.p",
     {"--command", "ExitThree"},
     6,
     "before its command returned \\(the process exited with status 3\\); out.obj was not "
     "written\n$"},
    {"ExitInAConstructor",
     "faulty_exit_on_load.p",
     {"--command", "ExitZero"},
     6,
     "the module ended its process before its command returned"},
    {"WildServerTable",
     "faulty_wild_table.p",
     {},
     4,
     "^modhost: error: .*faulty_wild_table.p: server table entry 0 is not readable memory\n$"},
    {"WildClassName",
     "faulty_wild_class_name.p",
     {},
     4,
     "faulty_wild_class_name.p: server table entry 0 class name is not readable memory \\(at "
     "byte 0 \\(address 0x10\\)\\)\n$"},
    {"Crash",
     "faulty.p",
     {"--command", "Crash"},
     5,
     "^modhost: error: the module crashed: its process was killed by signal 11 \\(SIGSEGV: "
     "Segmentation fault\\); out.obj was not written\n$"},
    {"KillsItsProcessGroup",
     "faulty.p",
     {"--command", "KillGroup"},
     5,
     "the module crashed: its process was killed by signal 15 \\(SIGTERM"},
    {"Spins",
     "faulty.p",
     {"--command", "Spin", "--timeout", "0.5"},
     7,
     "^modhost: error: the module's command did not return: still running after 0.5 s "
     "\\(--timeout\\); its processes were killed; out.obj was not written\n$"},
    {"ForkThatLingers",
     "faulty.p",
     {"--command", "LingerInGroup"},
     1,
     "the module broke the host contract: processes the module started were still running "
     "when it returned \\(1 killed\\); out.obj was not written\n$"},
    {"ForkThatLeavesItsSession",
     "faulty.p",
     {"--command", "LingerEscaped"},
     1,
     "processes the module started were still running when it returned \\(1 killed\\)"},
};

// Names each test after its case, such as Crash, where the default would be a running number.
INSTANTIATE_TEST_SUITE_P(Modules, FaultyModule, ::testing::ValuesIn(fault_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a module does to its own process (working directory, umask) does not
// change where or how the result is written.
TEST_F(Modhost, ModuleCannotMoveTheOutputOrChangeItsMode)
{
    copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
    put("alive.lock", "");
    // The module changes into this directory and answers 7 if it cannot, so it has to exist before
    // the run.
    fs::create_directory(dir_ / "moved");
    // A fixed umask makes the expected mode independent of the caller: 0666 without 022 is 0644.
    // It is put back before the first ASSERT, which could leave the test early.
    mode_t mask = ::umask(022);
    ProcessResult moved = modhost(
        {"run", module("faulty.p"), "in.obj", "-o", "out.obj", "--command", "ChangeDirectory"},
        hostile);
    ProcessResult masked = modhost(
        {"run", module("faulty.p"), "in.obj", "-o", "new.obj", "--command", "OpenUmask"}, hostile);
    ::umask(mask);

    ASSERT_EQ(moved.exit_code, 0) << moved.err;
    EXPECT_NE(moved.out.find("wrote out.obj"), std::string::npos) << moved.out;
    // The module was in this directory when it returned, so a relative out.obj resolved too late
    // would have landed here.
    EXPECT_TRUE(fs::is_empty(dir_ / "moved")) << "the output followed the module's chdir";
    EXPECT_EQ(mesh_text(dir_ / "out.obj").substr(0, 8), "layer 1\n");

    ASSERT_EQ(masked.exit_code, 0) << masked.err;
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "new.obj").c_str(), &st), 0);
    // With the module's umask of 0 in force, a newly created file could have come out as 0666.
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "the module's umask reached the output";
    EXPECT_FALSE(lock_held(dir_ / "alive.lock"));
}

// A module that takes every thread its process may start and leaves them
// running breaks the contract; the page still comes whole, with the summary
// that says so, and without the mesh, which those threads may be changing.
TEST_F(Modhost, ReportIsWholeWhenTheModuleTookEveryThread)
{
    copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
    put("alive.lock", "");
    ProcessResult r = modhost({"run", module("faulty.p"), "in.obj", "-o", "out.obj", "--command",
                               "TakeEveryThread", "--json", "--report", "report.html"},
                              hostile);
    ASSERT_EQ(r.exit_code, 1) << r.err;
    EXPECT_FALSE(lock_held(dir_ / "alive.lock"));
    EXPECT_EQ(nlohmann::json::parse(r.out).value("fault", ""), "threads-left-running") << r.out;
    const std::string page = slurp(dir_ / "report.html");
    auto script = [&](const std::string& id) {
        const std::string open = "id=\"" + id + "\">";
        const std::size_t at = page.find(open);
        if (at == std::string::npos)
            return nlohmann::json();
        const std::size_t begin = at + open.size();
        return nlohmann::json::parse(page.substr(begin, page.find("</script>", begin) - begin));
    };
    EXPECT_EQ(script("report-summary"), nlohmann::json::parse(r.out));
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

// A thread the module leaves running its code is a contract fault, named the
// same however the thread and the host's process race; it ends with the
// module's process, and the module is not unloaded from under it first, which
// would crash it.
TEST_F(Modhost, AThreadTheModuleLeftRunningIsAFaultEveryTime)
{
    copy_in(FIXTURES_DIR "/defects.obj", "in.obj");
    put("out.obj", "old\n");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        put("alive.lock", "");
        ProcessResult r = modhost(
            {"run", module("faulty.p"), "in.obj", "-o", "out.obj", "--command", "SpinOnAThread"},
            hostile);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.err, "modhost: error: the module broke the host contract: threads the module "
                         "started were still running when its activation returned (1 thread); "
                         "out.obj was not written\n");
        EXPECT_EQ(slurp(dir_ / "out.obj"), "old\n");
        EXPECT_FALSE(lock_held(dir_ / "alive.lock")) << "a process of the module is still running";
    }
}

// ---- Writing the output ----------------------------------------------------------

TEST_F(Modhost, LongestLegalOutputNameIsWritten)
{
    put("in.obj", small_mesh);
    std::string name = std::string(251, 'n') + ".obj"; // 255 bytes, the most a name may have
    // A temporary name made by adding anything to this one would exceed the limit and could not be
    // created.
    ProcessResult r = modhost({"run", FERROW_MODULE, "in.obj", "-o", name});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(mesh_text(dir_ / name), mesh_text(dir_ / "in.obj"));
    // The two are the input and the output.
    EXPECT_EQ(files().size(), 2u) << "a temporary file was left behind";
}

TEST_F(Modhost, SymlinkedOutputIsWrittenThroughToItsTarget)
{
    put("in.obj", small_mesh);
    fs::path target = put("meshes/real.obj", users_file);
    ::chmod(target.c_str(), 0640);
    // A relative link target is resolved from the directory of the link, so this leads to the file
    // just made.
    fs::create_symlink("meshes/real.obj", dir_ / "out.obj");
    ProcessResult r = modhost({"run", FERROW_MODULE, "in.obj", "-o", "out.obj"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Renaming a new file onto out.obj would replace the link itself, so the write has to find the
    // link's target first and replace that.
    EXPECT_TRUE(fs::is_symlink(dir_ / "out.obj")) << "the link was replaced by a file";
    EXPECT_EQ(fs::read_symlink(dir_ / "out.obj"), "meshes/real.obj");
    EXPECT_EQ(mesh_text(target), mesh_text(dir_ / "in.obj"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The input, the link and the file it points to.
    EXPECT_EQ(files().size(), 3u) << "a temporary file was left behind";
}

TEST_F(Modhost, ReplacedOutputKeepsItsModeSetIdBitsAndOwner)
{
    put("in.obj", small_mesh);
    fs::path out = put("out.obj", users_file);
    bool root = ::geteuid() == 0;
    // Only root may give a file to another user, so the owner is set and checked only then. The id
    // differs from root's own, so a new file that merely belonged to its creator would fail the
    // check.
    if (root) {
        ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(out.c_str(), 02750), 0); // after the owner: chown clears set-id bits
    ProcessResult r = modhost({"run", FERROW_MODULE, "in.obj", "-o", "out.obj"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // The mask 07777 takes in the set-id and sticky bits along with the permissions, so a lost
    // set-group-id bit shows as 0750.
    EXPECT_EQ(st.st_mode & 07777, 02750u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(mesh_text(out), mesh_text(dir_ / "in.obj"));
}

TEST_F(Modhost, InPlaceOnAHardLinkedFileReplacesThisNameAndSaysSo)
{
    copy_in(FIXTURES_DIR "/defects.obj", "mesh.obj");
    // Both names now lead to one inode. Writing into that inode would change both, while renaming
    // a new file over mesh.obj changes only that name.
    fs::create_hard_link(dir_ / "mesh.obj", dir_ / "other.obj");
    std::string old = slurp(dir_ / "mesh.obj");
    ProcessResult r = modhost({"run", FERROW_MODULE, "mesh.obj", "-o", "mesh.obj", "--in-place"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(mesh_text(dir_ / "mesh.obj"), mesh_text(FIXTURES_DIR "/defects.expected.obj"));
    // The other name must still give the bytes read before the run, even though --in-place was
    // used on the first.
    EXPECT_EQ(slurp(dir_ / "other.obj"), old);
    EXPECT_NE(r.err.find("modhost: note: mesh.obj had 2 hard links; the new file replaces this "
                         "name only, the others keep the old content"),
              std::string::npos)
        << r.err;
}

// A write that fails leaves the old output as it was and no temporary file.
TEST_F(Modhost, FailedWriteLeavesTheOldOutput)
{
    // The grid has 3,721 points and 3,600 quads. At no less than 8 bytes for a point line and 10
    // for a face line that is over 65,000 bytes of OBJ, far past the limit of 4,096 set below.
    write_scene(grid(60), dir_ / "big.obj");
    // A surface name that OBJ cannot hold (a trailing blank), carried by PLY.
    modhost::Scene odd = grid(2);
    odd.layers[0].surfaces.push_back("trailing ");
    odd.layers[0].poly_surface[0] = 1;
    write_scene(odd, dir_ / "odd.ply");
    put("out.obj", users_file);
    std::map<std::string, std::string> before = files();

    struct Case {
        const char* name;
        // Either arguments for modhost, starting with "run", or a whole command line whose first
        // entry is the program to start.
        std::vector<std::string> args;
        ProcessLimits limits;
        const char* message;
    };
    const Case cases[] = {
        {"a value OBJ cannot hold",
         {"run", FERROW_MODULE, "odd.ply", "-o", "out.obj"},
         {},
         "^modhost: error: out.obj: cannot write: surface name 'trailing ' cannot be written to "
         "OBJ; out.obj was not written\n$"},
        {"past the file size limit",
         {"/usr/bin/prlimit", "--fsize=4096", "--", MODHOST_EXE, "run", FERROW_MODULE, "big.obj",
          "-o", "out.obj"},
         {},
         "^modhost: error: out.obj: cannot write: write failed: File too large; out.obj was not "
         "written\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prlimit case needs its own program in front. The file size limit it sets is
        // inherited by modhost and applies to writing only, so reading the larger big.obj still
        // works. Passing the limit normally kills a process with SIGXFSZ; the expected text needs
        // the write to return an error instead.
        ProcessResult r =
            c.args[0] == "run"
                ? modhost(c.args)
                : run_process(c.args[0], {c.args.begin() + 1, c.args.end()}, dir_.string());
        EXPECT_EQ(r.exit_code, 8) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.message))) << r.err;
        // This covers both the old text of out.obj and any extra name in the directory.
        EXPECT_EQ(files(), before);
    }
}

// A full disk: a small tmpfs in a mount namespace of the test's own.
TEST_F(Modhost, WriteToAFullDiskLeavesTheOldOutput)
{
    write_scene(grid(60), dir_ / "big.obj");
    fs::create_directory(dir_ / "full");
    // With sh -c, the arguments after the script become $0 and $1, here modhost and the module.
    // The file system holds 32 KiB, less than the mesh needs as OBJ. The script prints modhost's
    // exit code as text because its own status is that of the last command, cat.
    std::string script = "mount -t tmpfs -o size=32k modhost-test full || exit 99\n"
                         "printf '# old\\n' > full/out.obj\n"
                         "\"$0\" run \"$1\" big.obj -o full/out.obj; echo \"rc=$?\"\n"
                         "ls -A full; cat full/out.obj\n";
    // -r maps the user to root inside a new user namespace so that mount is allowed, and -m keeps
    // the mount private; it disappears with the last process in there.
    ProcessResult r = run_process("/usr/bin/unshare",
                                  {"-r", "-m", "/bin/sh", "-c", script, MODHOST_EXE, FERROW_MODULE},
                                  dir_.string());
    // 99 is the script's own mark for a failed mount, and 1 is what unshare gives when it is
    // refused a namespace.
    if (r.exit_code == 99 || r.exit_code == 1)
        GTEST_SKIP() << "no mount namespace for a small tmpfs here: " << r.err;
    // The end of the output shows three things in order: the code for a failed write, a listing
    // with out.obj alone (ls -A would show hidden temporary files), and the old content.
    EXPECT_TRUE(r.out.ends_with("\nrc=8\nout.obj\n# old\n")) << r.out << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
}

// Interrupted at any moment of a run, modhost removes its temporary file and
// the module's processes and ends with the signal; the old output stays.
TEST_F(Modhost, SignalsLeaveTheOldOutputAndNoTemporaryFile)
{
    rlimit no_core{0, 0}; // SIGQUIT would leave a core file, inherited by modhost
    ::setrlimit(RLIMIT_CORE, &no_core);
    write_scene(grid(300), dir_ / "big.obj"); // 90,000 quads
    put("out.obj", users_file);
    auto clock = std::chrono::steady_clock::now();
    // The undisturbed run supplies the time scale for the signals below and the text that a
    // finished run should give.
    ProcessResult clean = modhost({"run", FERROW_MODULE, "big.obj", "-o", "clean.obj"});
    ASSERT_EQ(clean.exit_code, 0) << clean.err;
    const std::string clean_text = mesh_text(dir_ / "clean.obj");
    double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock).count();
    // Removed before the names are recorded, so that the directory holds the same entries as at
    // the start of each round.
    fs::remove(dir_ / "clean.obj");
    // Collects names without reading the files; the content of out.obj is checked separately.
    auto names = [&] {
        std::set<std::string> all;
        for (const auto& e : fs::directory_iterator(dir_))
            all.insert(e.path().filename().string());
        return all;
    };
    const std::set<std::string> before = names();

    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    const double moments[] = {0.3, 0.6, 0.8, 0.95}; // of a whole run, the write at the end
    // Four signals at four moments make sixteen runs, each starting from the user's old file.
    for (int sig : signals)
        for (double moment : moments) {
            SCOPED_TRACE(std::string(sigabbrev_np(sig)) + " at " + std::to_string(moment));
            // start_process resets these four signals to their default action, so they reach
            // modhost even if the suite's caller ignores them.
            Running running = start_process(
                MODHOST_EXE, {"run", FERROW_MODULE, "big.obj", "-o", "out.obj"}, dir_.string());
            // Waiting for a share of the measured time fits slow and fast machines alike: for a
            // run of 2 s, 0.95 means a signal after 1.9 s. The signal then goes to modhost's pid
            // alone and not to its group, so modhost has to end the module's processes itself.
            std::this_thread::sleep_for(std::chrono::duration<double>(whole * moment));
            ::kill(running.pid, sig);
            ProcessResult r = wait_process(running);
            if (r.exit_code == 0) { // the run was over before the signal came
                EXPECT_EQ(mesh_text(dir_ / "out.obj").size(), clean_text.size());
                // The finished run has replaced the old output, so it is put back for the next
                // round.
                put("out.obj", users_file);
                continue;
            }
            // wait_process turns death by a signal into 128 plus its number, so SIGINT (2) is
            // expected as 130.
            EXPECT_EQ(r.exit_code, 128 + sig) << r.err;
            EXPECT_EQ(names(), before) << "a temporary file was left behind";
            // The comparison sits inside EXPECT_TRUE, so a failure prints the short message and
            // not a whole mesh.
            EXPECT_TRUE(slurp(dir_ / "out.obj") == users_file) << "the old output changed";
            EXPECT_FALSE(process_mentions(dir_.string()));
        }
}

// ---- The JSON summary --------------------------------------------------------------

TEST_F(Modhost, JsonCopesWithBytesThatAreNotUtf8AndGivesEachCommandAsFields)
{
    // The byte 0xFF never occurs in valid UTF-8, though Linux accepts it in a file name.
    copy_in(FIXTURES_DIR "/defects.obj", "in\xff.obj");
    ProcessResult r =
        modhost({"run", FERROW_MODULE, "in\xff.obj", "-o", "out\xfe\xfd.obj", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The parser throws on invalid UTF-8, so getting past this line already shows that the output
    // is valid JSON.
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["input"], "in\xef\xbf\xbd.obj"); // U+FFFD for the byte
    EXPECT_EQ(j["written"], true);
    EXPECT_EQ(j["exit_code"], 0);
    // Only the JSON text replaces the odd bytes; the file on disk keeps the exact name it was
    // given.
    EXPECT_TRUE(fs::exists(dir_ / "out\xfe\xfd.obj"));

    // Keyed by command name, so of a command that ran several times the last entry is kept.
    std::map<std::string, nlohmann::json> by_command;
    for (const auto& c : j["commands"])
        by_command[c["command"]] = c;
    ASSERT_TRUE(by_command.count("MERGEPOINTS")) << j["commands"].dump(1);
    // One point of the fixture is merged away: 9 before and 8 after, which agrees with the 1 in
    // "changed" and in the action text.
    const nlohmann::json& merge = by_command["MERGEPOINTS"];
    EXPECT_EQ(merge["status"], 0);
    EXPECT_EQ(merge["action"], "merged 1 point");
    EXPECT_EQ(merge["changed"], 1);
    EXPECT_EQ(merge["before"]["points"], 9);
    EXPECT_EQ(merge["after"]["points"], 8);
    EXPECT_TRUE(merge["seconds"].is_number());
    ASSERT_TRUE(by_command.count("SEL_POINT")) << "the command lines are there too";
    EXPECT_EQ(by_command["SEL_POINT"]["line"], true);
}

TEST_F(Modhost, JsonOfACrashedModuleStillSaysWhy)
{
    put("in.obj", small_mesh);
    put("alive.lock", "");
    ProcessResult r = modhost(
        {"run", module("faulty.p"), "in.obj", "-o", "out.obj", "--command", "Crash", "--json"},
        hostile);
    EXPECT_EQ(r.exit_code, 5);
    // Standard output must hold a complete JSON object even though the run failed, and its
    // exit_code must agree with that of the process.
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["exit_code"], 5);
    EXPECT_EQ(j["written"], false);
    // The reason is the message from standard error without its "modhost: error: " prefix and
    // without the ending that names the unwritten file.
    EXPECT_EQ(j["not_written_reason"],
              "the module crashed: its process was killed by signal 11 (SIGSEGV: Segmentation "
              "fault)");
}

// A signal the caller ignored (a run under nohup) stays ignored in the
// module's process, as it would in the modeler started so; the signals the
// caller left alone are the defaults there, not modhost's clean-up handler.
TEST_F(Modhost, TheCallersIgnoredSignalsStayIgnoredInTheModulesProcess)
{
    put("in.obj", small_mesh);
    const std::vector<std::string> run = {MODHOST_EXE, "run",     module("probe.p"), "in.obj",
                                          "-o",        "out.obj", "--command",       "Signals"};
    ProcessResult plain = run_process(run[0], {run.begin() + 1, run.end()}, dir_.string());
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_NE(plain.err.find("modhost: message: signals: SIGHUP default, SIGINT default, SIGTERM "
                             "default, SIGQUIT default\n"),
              std::string::npos)
        << plain.err;

    ProcessResult nohup = run_process("/usr/bin/nohup", run, dir_.string());
    ASSERT_EQ(nohup.exit_code, 0) << nohup.err;
    EXPECT_NE(nohup.err.find("modhost: message: signals: SIGHUP ignored, SIGINT default, SIGTERM "
                             "default, SIGQUIT default\n"),
              std::string::npos)
        << nohup.err;
}

} // namespace
