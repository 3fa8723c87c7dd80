// The plan of a batch: which files a walk finds, the output and key each
// gets, the problems that become ledger lines, what is refused before any
// work, and the order.
#include <grp.h>
#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <map>
#include <set>

#include "batch/plan.h"
#include "batch_fixture.h"
#include "host/exit_codes.h"

namespace {

using namespace batch_test;
using modhost::batch::make_plan;
using modhost::batch::order_largest_first;
using modhost::batch::Plan;
using modhost::batch::PlannedFile;
using modhost::batch::PlanningProblem;
using modhost::batch::PlanOptions;
using modhost::batch::ProblemKind;

// Comparing the whole map makes a test fail on a file too many as well as on one missing, and
// leaves the order of the plan out of it. Two files with one key would show up as a single entry,
// the later one.
std::map<std::string, std::string> key_to_input(const Plan& plan)
{
    std::map<std::string, std::string> keys;
    for (const PlannedFile& f : plan.files)
        keys[f.key] = f.input;
    return keys;
}

// Gives the first problem at exactly this path, or null if there is none. The pointer leads into
// the plan, so the plan must outlive it.
const PlanningProblem* problem_at(const Plan& plan, const std::string& path)
{
    for (const PlanningProblem& p : plan.problems)
        if (p.path == path)
            return &p;
    return nullptr;
}

// The manifest and the output folder are both plain strings, so swapping them compiles without a
// word. The order is inputs, manifest, output folder.
PlanOptions opts(std::vector<std::string> inputs, std::string manifest, std::string outdir,
                 bool in_place = false, std::string format = "")
{
    PlanOptions o;
    o.inputs = std::move(inputs);
    o.manifest = std::move(manifest);
    o.outdir = std::move(outdir);
    o.in_place = in_place;
    o.format = std::move(format);
    return o;
}

// Wraps make_plan for the two usual expectations, a plan that succeeds and one that is refused.
// Tests that need another user or a time limit go through plan_in_child instead.
class PlanTest : public Folder {
  protected:
    // For plans that must succeed. A failure is recorded with its error, but the test goes on with
    // whatever the plan then holds.
    Plan plan(PlanOptions options)
    {
        Plan plan;
        std::string error;
        EXPECT_EQ(make_plan(options, &plan, &error), modhost::EXIT_DONE) << error;
        return plan;
    }
    // The error of a plan that is refused, with the code expected.
    std::string refused(PlanOptions options, int code = modhost::EXIT_USAGE)
    {
        Plan plan;
        std::string error;
        // A refusal needs both the right exit code and some text, so a silent refusal fails the
        // test as well.
        EXPECT_EQ(make_plan(options, &plan, &error), code);
        EXPECT_FALSE(error.empty());
        return error;
    }
};

// A plan made in a child process, sent back line by line: as nobody when
// the tests run as root (who reads every folder) and `as_user` asks, and
// under an alarm, so that a walk that never ends fails the test rather than
// hanging it.
struct ChildPlan {
    // What make_plan returned in the child. It means something only when both `failed` and
    // `skipped` are empty.
    int code = 0;
    std::string error;
    Plan plan;          // the files' inputs and keys, the problems
    std::string failed; // how the child ended when it did not send a plan
    // Why this machine cannot run the case, so that the test can be skipped rather than failed.
    std::string skipped;
};

// The child runs make_plan and writes the result as text into a pipe. The parent reads to the end,
// collects the child's status and builds a plan from the text. Status 0 means that everything was
// sent, 90 that the child could not change its user, 91 that a write failed.
ChildPlan plan_in_child(const PlanOptions& options, bool as_user)
{
    ChildPlan result;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        result.failed = "no pipe";
        return result;
    }
    // Root is not held back by permission bits, so only then is a change of user needed. An
    // ordinary user already meets the locked folders as the test intends.
    const bool drop = as_user && ::geteuid() == 0;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        ::alarm(30);
        // The order matters: the groups are changed first and the user last, because once the user
        // is no longer root the process may not change its groups any more.
        const gid_t nogroup = 65534;
        if (drop && (::setgroups(1, &nogroup) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(90);
        Plan plan;
        std::string error;
        const int code = make_plan(options, &plan, &error);
        // The first line is the code, the second the error, and then there is one line per file or
        // problem with tabs between its fields. The reader below relies on this, so names and
        // messages in these tests must hold no tab or newline.
        std::string out = std::to_string(code) + "\n" + error + "\n";
        for (const PlannedFile& f : plan.files)
            out += "F\t" + f.key + "\t" + f.input + "\n";
        for (const PlanningProblem& p : plan.problems)
            out += "P\t" + std::to_string(int(p.kind)) + "\t" + p.path + "\t" + p.message + "\n";
        const char* data = out.data();
        // A write to a pipe may take only part of the data, so this goes on from where the last
        // one stopped.
        for (std::size_t left = out.size(); left > 0;) {
            const ssize_t n = ::write(pipe_fds[1], data, left);
            if (n <= 0)
                ::_exit(91);
            data += n;
            left -= std::size_t(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The pipe is emptied before waitpid. A child with more to send than the pipe holds would
    // otherwise block in its write while the parent waited for it to end. The loop ends when the
    // child's end closes, which also happens when the alarm kills it.
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Looked at before the general check for a non-zero status, which would turn this into a
    // failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 90) {
        result.skipped = "the child could not become nobody";
        return result;
    }
    // A signal other than the alarm, or any other exit code, is reported with the raw status from
    // waitpid.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.failed = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM
                            ? "the walk did not end"
                            : "the child ended with status " + std::to_string(status);
        return result;
    }
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    result.code = std::stoi(line);
    std::getline(in, result.error);
    while (std::getline(in, line)) {
        std::vector<std::string> parts;
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find('\t', from);
            // For the last field there is no further tab, and the length becomes a huge number
            // that substr cuts to the end of the line. "F\ta.obj\tin/a.obj" gives the three parts
            // "F", "a.obj" and "in/a.obj".
            parts.push_back(line.substr(from, tab - from));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        // Output, size and time are not sent, nor is a problem's key, so they are blank or zero
        // here. Tests that check them have to make their plan in this process.
        if (parts[0] == "F" && parts.size() == 3)
            result.plan.files.push_back(PlannedFile{parts[2], "", 0, 0, parts[1]});
        else if (parts[0] == "P" && parts.size() == 4)
            result.plan.problems.push_back(
                PlanningProblem{ProblemKind(std::stoi(parts[1])), parts[2], "", parts[3]});
    }
    return result;
}

TEST_F(PlanTest, AWalkTakesEveryMeshFileOfNestedFoldersByExtensionAnyCase)
{
    put("in/top.obj", 30);
    put("in/a/x.PLY", 20);
    put("in/a/b/c/deep.stl", 40);
    put("in/a/b/model.gltf");
    put("in/a/b/model.bin"); // a glTF's buffer: not a mesh file of its own
    put("in/assets/ship.GLB");
    put("in/assets/tile.off");
    put("in/notes.txt");
    // Its extension is .swp, although .obj appears in the name, so the walk must leave it out.
    put("in/a/.obj.swp");
    mkdir("in/empty");
    // A file named on the command line is taken whatever its name.
    put("loose/scan.data");
    const Plan p = plan(opts({at("in"), at("loose/scan.data")}, "", at("out")));
    // A file found by a walk is keyed by its path below the input folder, and one named directly
    // by its file name alone. So in/a/x.PLY becomes a/x.PLY, with its case kept, and
    // loose/scan.data becomes scan.data.
    EXPECT_EQ(key_to_input(p), (std::map<std::string, std::string>{
                                   {"top.obj", at("in/top.obj")},
                                   {"a/x.PLY", at("in/a/x.PLY")},
                                   {"a/b/c/deep.stl", at("in/a/b/c/deep.stl")},
                                   {"a/b/model.gltf", at("in/a/b/model.gltf")},
                                   {"assets/ship.GLB", at("in/assets/ship.GLB")},
                                   {"assets/tile.off", at("in/assets/tile.off")},
                                   {"scan.data", at("loose/scan.data")},
                               }));
    EXPECT_TRUE(p.problems.empty());
    for (const PlannedFile& f : p.files) {
        EXPECT_EQ(f.output, at("out/" + f.key));
        struct stat st {};
        ASSERT_EQ(::stat(f.input.c_str(), &st), 0);
        // Size and time must be the file's own, to the nanosecond, as resume_action compares both
        // with the ledger to tell whether a file has changed.
        EXPECT_EQ(f.size, std::uint64_t(st.st_size)) << f.input;
        EXPECT_EQ(f.mtime_ns, std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec)
            << f.input;
    }
}

TEST_F(PlanTest, LinksToFoldersAreFollowedOnceAndALoopIsReportedNotFollowed)
{
    put("in/real/a.obj");
    put("in/real/sub/b.obj");
    put("elsewhere/c.obj");
    // "aaa" sorts before "real": the real folder is still where its files are keyed.
    fs::create_directory_symlink("real", dir_ / "in/aaa");
    // A relative target is resolved from the folder that holds the link, so this one leads to
    // in/real.
    fs::create_directory_symlink("..", dir_ / "in/real/sub/up");        // to a folder above
    fs::create_directory_symlink(dir_ / "in", dir_ / "in/real/to-top"); // to the input itself
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "in/more");
    // Neither link is a loop by itself. Walking in/more enters elsewhere, and back leads through
    // in/more to elsewhere again.
    fs::create_directory_symlink(dir_ / "in/more", dir_ / "elsewhere/back"); // loop through a link
    fs::create_symlink("real/a.obj", dir_ / "in/alias.obj");                 // a file: taken
    fs::create_symlink("gone.obj", dir_ / "in/dangling.obj");
    // The child is used here for its alarm only. No permissions are involved, so it keeps its
    // user.
    const ChildPlan c = plan_in_child(opts({at("in")}, "", at("out")), false);
    ASSERT_EQ(c.failed, "") << "a loop was followed";
    ASSERT_EQ(c.code, modhost::EXIT_DONE) << c.error;
    const Plan& p = c.plan;
    // Each file appears once per name it is properly reached by. c.obj is keyed below the link,
    // more, since its folder lies outside the input, while nothing is keyed below aaa. a.obj
    // appears again as alias.obj because links to files are taken as files of their own.
    EXPECT_EQ(key_to_input(p), (std::map<std::string, std::string>{
                                   {"real/a.obj", at("in/real/a.obj")},
                                   {"real/sub/b.obj", at("in/real/sub/b.obj")},
                                   {"more/c.obj", at("in/more/c.obj")},
                                   {"alias.obj", at("in/alias.obj")},
                               }));
    // The paths are those the walk went by: the loop is reported at in/more/back, not at
    // elsewhere/back, where the link really lies.
    const struct {
        const char* path;
        ProblemKind kind;
        const char* says;
    } cases[] = {
        {"in/real/sub/up", ProblemKind::SymlinkLoop, "a link to a folder above it"},
        {"in/real/to-top", ProblemKind::SymlinkLoop, "a link to a folder above it"},
        {"in/more/back", ProblemKind::SymlinkLoop, "a link to a folder above it"},
        {"in/aaa", ProblemKind::WalkedBefore, "walked already"},
        {"in/dangling.obj", ProblemKind::Missing, "names nothing"},
    };
    // The cases below only look for the problems they name, so the count is what catches one too
    // many.
    EXPECT_EQ(p.problems.size(), std::size(cases));
    for (const auto& c : cases) {
        const PlanningProblem* problem = problem_at(p, at(c.path));
        ASSERT_NE(problem, nullptr) << c.path;
        EXPECT_EQ(problem->kind, c.kind) << c.path;
        EXPECT_NE(problem->message.find(c.says), std::string::npos) << problem->message;
    }
    EXPECT_NE(problem_at(p, at("in/aaa"))->message.find(at("in/real")), std::string::npos)
        << "names where the folder was walked";
}

TEST_F(PlanTest, AFolderThatCannotBeReadIsAProblemAndTheRestIsPlanned)
{
    put("in/a.obj");
    put("in/locked/b.obj");
    put("in/listed-only/c.obj");
    put("in/after/d.obj");
    lock(dir_ / "in/locked");
    // Its names can be listed but nothing in it reached.
    fs::permissions(dir_ / "in/listed-only",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Recorded by hand so that TearDown can open the folder again. Calling lock() would take the
    // read permission too, and the names could then not be listed.
    locked_.push_back(dir_ / "in/listed-only");
    // Run as an ordinary user, since root would read both folders and there would be no problem to
    // find.
    const ChildPlan c = plan_in_child(opts({at("in")}, "", at("out")), true);
    if (!c.skipped.empty())
        GTEST_SKIP() << c.skipped;
    ASSERT_EQ(c.failed, "");
    ASSERT_EQ(c.code, modhost::EXIT_DONE) << c.error;
    EXPECT_EQ(key_to_input(c.plan), (std::map<std::string, std::string>{
                                        {"a.obj", at("in/a.obj")},
                                        {"after/d.obj", at("in/after/d.obj")},
                                    }));
    ASSERT_EQ(c.plan.problems.size(), 2u);
    for (const PlanningProblem& p : c.plan.problems)
        EXPECT_EQ(p.kind, ProblemKind::Unreadable) << p.path;
    // The two problems are reported at different levels. The locked folder gives up no names, so
    // the folder itself is the problem; in listed-only the name c.obj can be seen, so the problem
    // is at the file.
    const PlanningProblem* locked = problem_at(c.plan, at("in/locked"));
    ASSERT_NE(locked, nullptr);
    EXPECT_NE(locked->message.find("cannot list the folder"), std::string::npos);
    // The first letter is left out so that either case of it matches.
    EXPECT_NE(locked->message.find("ermission denied"), std::string::npos);
    const PlanningProblem* unreached = problem_at(c.plan, at("in/listed-only/c.obj"));
    ASSERT_NE(unreached, nullptr);
    EXPECT_NE(unreached->message.find("ermission denied"), std::string::npos);
}

TEST_F(PlanTest, AManifestTakesInputsWithOrWithoutAnOutputAndNamesTheLinesNamingNothing)
{
    put("meshes/a.obj");
    put("meshes/b.ply");
    put("folder/sub/c.stl");
    const fs::path manifest =
        put_text("list.txt", "# the week's scans\n"
                             "\n"
                             "   \n" +
                                 at("meshes/a.obj") + "\n" + at("meshes/b.ply") +
                                 "\tcleaned/b.ply\r\n" + at("meshes/missing.obj") + "\n" +
                                 "  # indented, a comment too\n" + at("folder") + "\tparts\n");
    const Plan p = plan(opts({}, manifest.string(), at("out")));
    // For a file, the text after the tab is the output itself. For a folder it is the folder its
    // files go below, so sub/c.stl found in it becomes parts/sub/c.stl.
    EXPECT_EQ(key_to_input(p), (std::map<std::string, std::string>{
                                   {"a.obj", at("meshes/a.obj")},
                                   {"cleaned/b.ply", at("meshes/b.ply")},
                                   {"parts/sub/c.stl", at("folder/sub/c.stl")},
                               }));
    ASSERT_EQ(p.problems.size(), 1u);
    EXPECT_EQ(p.problems[0].kind, ProblemKind::Missing);
    EXPECT_EQ(p.problems[0].path, at("meshes/missing.obj"));
    EXPECT_EQ(p.problems[0].message, manifest.string() + ":6: no such file or folder");
    EXPECT_EQ(p.problems[0].key, "missing.obj");
}

TEST_F(PlanTest, RelativeInputsAreTakenFromTheCurrentFolderAndKeyedBelowTheirInput)
{
    put("work/in/sub/a.obj");
    put("work/b.obj");
    put_text("work/list.txt", "b.obj\n");
    // The current folder belongs to the whole process. It is put back before the first ASSERT,
    // since a failing one leaves the test at once and later tests would start in a folder that
    // TearDown has removed.
    const fs::path before = fs::current_path();
    fs::current_path(dir_ / "work");
    Plan p;
    std::string error;
    const int code = make_plan(opts({"in", "./in/sub/a.obj"}, "list.txt", "out"), &p, &error);
    fs::current_path(before);
    ASSERT_EQ(code, modhost::EXIT_DONE) << error;
    // One file is planned twice here, once through the folder and once by name. That is allowed
    // because the keys, and so the outputs, differ. The inputs keep the spelling they were given,
    // down to the leading "./".
    EXPECT_EQ(key_to_input(p), (std::map<std::string, std::string>{
                                   {"sub/a.obj", "in/sub/a.obj"},
                                   {"a.obj", "./in/sub/a.obj"},
                                   {"b.obj", "b.obj"},
                               }));
    for (const PlannedFile& f : p.files)
        EXPECT_EQ(f.output, "out/" + f.key);
}

TEST_F(PlanTest, FormatChangesEveryOutputsExtension)
{
    put("in/a.obj");
    put("in/sub/b.PLY");
    put("in/c.tar.stl");
    // The format is taken with or without its dot and in any case, and ".GLB" gives .glb. Only the
    // last extension is replaced, so c.tar.stl becomes c.tar.ply. Without a format the names stay
    // as they are, .PLY included.
    const struct {
        const char* format;
        std::map<std::string, std::string> keys;
    } cases[] = {
        {"ply",
         {{"a.ply", at("in/a.obj")},
          {"sub/b.ply", at("in/sub/b.PLY")},
          {"c.tar.ply", at("in/c.tar.stl")}}},
        {".GLB",
         {{"a.glb", at("in/a.obj")},
          {"sub/b.glb", at("in/sub/b.PLY")},
          {"c.tar.glb", at("in/c.tar.stl")}}},
        {"",
         {{"a.obj", at("in/a.obj")},
          {"sub/b.PLY", at("in/sub/b.PLY")},
          {"c.tar.stl", at("in/c.tar.stl")}}},
    };
    for (const auto& c : cases) {
        const Plan p = plan(opts({at("in")}, "", at("out"), false, c.format));
        EXPECT_EQ(key_to_input(p), c.keys) << c.format;
        for (const PlannedFile& f : p.files)
            EXPECT_EQ(f.output, at("out/" + f.key));
    }
}

TEST_F(PlanTest, BadCommandLinesAreRefusedBeforeAnyWork)
{
    put("in/a.obj");
    put("in/sub/a.obj");
    put("other/a.obj");
    put("mixed/m.obj");
    put("mixed/m.stl");
    put("out/x.obj");
    // A second name for in/a.obj, so that the in-place check has to recognise the file itself and
    // not just an equal path.
    fs::create_symlink(dir_ / "in/a.obj", dir_ / "alias.obj");
    // This output would climb out of the output folder, and the refusal has to name the manifest's
    // line.
    const fs::path outside = put_text("outside.txt", at("in/a.obj") + "\t../a.obj\n");
    const fs::path with_output = put_text("with-output.txt", at("in/a.obj") + "\tb.obj\n");
    // Each case lists texts that must all be in the error. The mixed folder clashes only because
    // of the format: m.obj and m.stl would have outputs of their own, but as "off" both become
    // m.off. The missing manifest is the one case with the code for bad input; the others are
    // wrong usage.
    const struct {
        PlanOptions options;
        int code;
        std::vector<std::string> says;
    } cases[] = {
        // Two inputs to one output, each named.
        {opts({at("in"), at("other")}, "", at("out")),
         modhost::EXIT_USAGE,
         {at("in/a.obj"), at("other/a.obj"), at("out/a.obj")}},
        {opts({at("in/a.obj"), at("in/sub/a.obj")}, "", at("out")),
         modhost::EXIT_USAGE,
         {at("in/a.obj"), at("in/sub/a.obj")}},
        {opts({at("mixed")}, "", at("out"), false, "off"),
         modhost::EXIT_USAGE,
         {at("mixed/m.obj"), at("mixed/m.stl"), at("out/m.off")}},
        // The same file twice with --in-place, by one name or by two.
        {opts({at("in/a.obj"), at("in/a.obj")}, "", "", true),
         modhost::EXIT_USAGE,
         {at("in/a.obj")}},
        {opts({at("in/a.obj"), at("alias.obj")}, "", "", true),
         modhost::EXIT_USAGE,
         {at("in/a.obj"), at("alias.obj")}},
        // The output folder as the input, or an input already in it.
        {opts({at("out")}, "", at("out")), modhost::EXIT_USAGE, {"--in-place"}},
        {opts({at("out/x.obj")}, "", at("out")), modhost::EXIT_USAGE, {"the input itself"}},
        {opts({at("in")}, "", at("out"), false, "txt"),
         modhost::EXIT_USAGE,
         {"--format txt", ".obj"}},
        {opts({at("in")}, "", at("out"), false, "."), modhost::EXIT_USAGE, {"--format ."}},
        {opts({at("in")}, "", "", true, "ply"), modhost::EXIT_USAGE, {"--in-place"}},
        {opts({at("in")}, "", at("out"), true), modhost::EXIT_USAGE, {"--in-place and -o"}},
        {opts({at("in")}, "", ""), modhost::EXIT_USAGE, {"-o OUTDIR"}},
        {opts({}, "", at("out")), modhost::EXIT_USAGE, {"no input"}},
        {opts({}, outside.string(), at("out")), modhost::EXIT_USAGE, {outside.string() + ":1: "}},
        {opts({}, with_output.string(), "", true),
         modhost::EXIT_USAGE,
         {with_output.string() + ":1: ", "--in-place"}},
        {opts({}, at("no-such-list.txt"), at("out")),
         modhost::EXIT_BAD_INPUT,
         {at("no-such-list.txt"), "No such file"}},
    };
    for (const auto& c : cases) {
        const std::string error = refused(c.options, c.code);
        for (const std::string& word : c.says)
            EXPECT_NE(error.find(word), std::string::npos) << error << "\nlacks: " << word;
    }
}

TEST_F(PlanTest, TheOutputFolderInsideAnInputIsNeverWalked)
{
    put("data/a.obj");
    put("data/sub/b.obj");
    // A batch run before left its outputs there.
    put("data/cleaned/a.obj");
    put("data/cleaned/sub/b.obj");
    // A second way into the output folder, by a link whose own name gives nothing away. It must be
    // left out as well.
    fs::create_directory_symlink("cleaned", dir_ / "data/zz-link-to-out");
    const Plan p = plan(opts({at("data")}, "", at("data/cleaned")));
    // If the output folder were walked, its a.obj would be planned again with the key
    // cleaned/a.obj, and every further batch would clean the results of the one before.
    EXPECT_EQ(key_to_input(p), (std::map<std::string, std::string>{
                                   {"a.obj", at("data/a.obj")},
                                   {"sub/b.obj", at("data/sub/b.obj")},
                               }));
    // Leaving the output folder out is no problem to report, so neither the folder nor the link to
    // it gets a line.
    EXPECT_TRUE(p.problems.empty());
}

TEST_F(PlanTest, InPlaceOutputsAreTheInputs)
{
    put("in/a.obj");
    put("in/sub/b.off");
    const Plan p = plan(opts({at("in")}, "", "", true));
    // With no output folder to be relative to, the key is the whole input path, which also keeps
    // files of one name in different folders apart.
    EXPECT_EQ(key_to_input(p), (std::map<std::string, std::string>{
                                   {at("in/a.obj"), at("in/a.obj")},
                                   {at("in/sub/b.off"), at("in/sub/b.off")},
                               }));
    for (const PlannedFile& f : p.files)
        EXPECT_EQ(f.output, f.input);
}

TEST(Order, LargestFirstAndFilesOfOneSizeByKeyHoweverListed)
{
    // Four files share the size 10, and two of those also share the key "b". Size and key alone
    // cannot order that pair, so a further field has to decide.
    std::vector<PlannedFile> files = {
        {"in/c", "o/c", 10, 0, "c"}, {"in/a", "o/a", 10, 0, "a"}, {"in/big", "o/big", 99, 0, "big"},
        {"in/d", "o/d", 1, 0, "d"},  {"in/b", "o/b", 10, 0, "b"}, {"x/b", "o/b2", 10, 0, "b"},
    };
    // next_permutation goes upwards from the order it is given and stops after the last. Starting
    // from the sorted order, with six different inputs, it visits all 720 orders.
    std::sort(files.begin(), files.end(),
              [](const PlannedFile& a, const PlannedFile& b) { return a.input < b.input; });
    std::vector<std::string> first;
    do {
        std::vector<PlannedFile> listed = files;
        order_largest_first(listed);
        std::vector<std::string> order;
        for (const PlannedFile& f : listed)
            order.push_back(f.input);
        // The first round is held against the order written out here, and each later one against
        // the first. So the result is shown to be right and also not to depend on how the files
        // were listed.
        if (first.empty()) {
            first = order;
            EXPECT_EQ(order,
                      (std::vector<std::string>{"in/big", "in/a", "in/b", "x/b", "in/c", "in/d"}));
        } else {
            // Stops at the first difference, as hundreds of further orders could repeat the same
            // failure.
            ASSERT_EQ(order, first);
        }
    } while (std::next_permutation(
        files.begin(), files.end(),
        [](const PlannedFile& a, const PlannedFile& b) { return a.input < b.input; }));
}

} // namespace
