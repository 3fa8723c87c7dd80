// The walk of a batch's inputs and the output each file found gets.
#include "plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <utility>

#include "host/exit_codes.h"
#include "io/mesh_io.h"

namespace modhost::batch {

namespace {

namespace fs = std::filesystem;

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    auto operator<=>(const FileId&) const = default;
};

FileId id_of(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }

std::int64_t mtime_ns_of(const struct stat& st)
{
    return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// One input to walk: a path and the key its files start from ("" for an
// INPUT folder, whose files are keyed by their path below it).
struct Root {
    std::string path;
    std::string key;    // a file's whole key, a folder's prefix
    std::string where;  // "MANIFEST:LINE: " for a manifest's line, else ""
    bool named = false; // the key was given (a manifest OUTPUT)
};

class Walker {
  public:
    Walker(const PlanOptions& options, Plan* plan) : options_(options), plan_(plan)
    {
        struct stat st {};
        if (!options.outdir.empty() && ::stat(options.outdir.c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode))
            outdir_ = id_of(st);
    }

    // False with *error when the root is OUTDIR itself.
    bool walk_root(const Root& root, std::string* error)
    {
        struct stat st {};
        if (::stat(root.path.c_str(), &st) != 0) {
            const int e = errno;
            const std::string key = root.named ? root.key : fs::path(root.path).filename().string();
            problem(e == ENOENT ? ProblemKind::Missing : ProblemKind::Unreadable, root.path, key,
                    root.where + (e == ENOENT ? "no such file or folder" : std::strerror(e)));
            return true;
        }
        if (!S_ISDIR(st.st_mode)) {
            add_file(root.path, root.named ? root.key : fs::path(root.path).filename().string(),
                     st);
            return true;
        }
        if (outdir_ && *outdir_ == id_of(st)) {
            *error = "the output folder " + options_.outdir + " is the input folder " + root.path +
                     "; --in-place cleans the files where they are";
            return false;
        }
        walk_folder(root.path, root.key, st, {});
        return true;
    }

  private:
    // Keyed as a file at its place would be, so that it falls in the shard
    // that file would.
    void problem(ProblemKind kind, const std::string& path, const std::string& key,
                 std::string message)
    {
        plan_->problems.push_back(
            PlanningProblem{kind, path, planned_key(path, key), std::move(message)});
    }

    // The key of the file at `path` found as `key`: with --format's
    // extension, or with --in-place the path itself.
    std::string planned_key(const std::string& path, const std::string& key) const
    {
        if (options_.in_place)
            return fs::path(path).lexically_normal().generic_string();
        fs::path p(key);
        if (!options_.format.empty())
            p.replace_extension(options_.format);
        return p.generic_string();
    }

    void add_file(const std::string& path, const std::string& key, const struct stat& st)
    {
        PlannedFile f;
        f.input = path;
        f.size = std::uint64_t(st.st_size);
        f.mtime_ns = mtime_ns_of(st);
        f.key = planned_key(path, key);
        f.output = options_.in_place ? path : (fs::path(options_.outdir) / f.key).string();
        plan_->files.push_back(std::move(f));
    }

    // Folders reached through a link are walked after every real folder of
    // every input, so a folder is walked (and its files keyed) where it
    // really is, and a link to it is the one reported.
    struct Link {
        std::string path, key;
        struct stat st;
        std::vector<FileId> above; // the folders the link is in, from its input down
    };

    void walk_folder(const std::string& path, const std::string& key, const struct stat& st,
                     std::vector<FileId> above)
    {
        const FileId id = id_of(st);
        visited_.emplace(id, path);
        above.push_back(id);
        std::error_code ec;
        std::vector<std::string> names;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        if (ec) {
            problem(ProblemKind::Unreadable, path, key, "cannot list the folder: " + ec.message());
            return;
        }
        // By name, so that which of two links to one folder is followed
        // does not depend on the order the file system lists them in.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            walk_entry((fs::path(path) / name).string(),
                       key.empty() ? name : (fs::path(key) / name).generic_string(), above);
    }

    void walk_entry(const std::string& path, const std::string& key,
                    const std::vector<FileId>& above)
    {
        struct stat lst {};
        struct stat st {};
        if (::lstat(path.c_str(), &lst) != 0) {
            // Gone since it was listed, or in a folder that lists but cannot be entered.
            if (errno != ENOENT)
                problem(ProblemKind::Unreadable, path, key, std::strerror(errno));
            return;
        }
        const bool link = S_ISLNK(lst.st_mode);
        MeshFormat format{};
        const bool mesh_name = format_from_path(path, &format);
        if (::stat(path.c_str(), &st) != 0) {
            const int e = errno;
            if (e == ENOENT) {
                if (link && mesh_name)
                    problem(ProblemKind::Missing, path, key, "the link names nothing");
            } else if (mesh_name || !link) {
                problem(ProblemKind::Unreadable, path, key, std::strerror(e));
            }
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            if (link)
                links_.push_back(Link{path, key, st, above});
            else
                enter(Link{path, key, st, above});
            return;
        }
        if (S_ISREG(st.st_mode) && mesh_name)
            add_file(path, key, st);
    }

    // A folder found in another, by its device and inode.
    void enter(const Link& folder)
    {
        const FileId id = id_of(folder.st);
        if (outdir_ && *outdir_ == id)
            return; // the outputs are never inputs
        if (std::find(folder.above.begin(), folder.above.end(), id) != folder.above.end()) {
            problem(ProblemKind::SymlinkLoop, folder.path, folder.key,
                    "a link to a folder above it (" + visited_.at(id) + "); not followed");
            return;
        }
        if (auto it = visited_.find(id); it != visited_.end()) {
            problem(ProblemKind::WalkedBefore, folder.path, folder.key,
                    "a link to " + it->second + ", walked already; not walked again");
            return;
        }
        walk_folder(folder.path, folder.key, folder.st, folder.above);
    }

  public:
    // The folders reached through links, each new one walked in turn.
    void follow_links()
    {
        for (std::size_t i = 0; i < links_.size(); ++i) {
            const Link link = links_[i]; // entering adds to links_
            enter(link);
        }
    }

  private:
    const PlanOptions& options_;
    Plan* plan_;
    std::optional<FileId> outdir_;
    std::map<FileId, std::string> visited_; // each folder walked, by where it was
    std::vector<Link> links_;
};

bool is_blank_line(const std::string& line)
{
    return std::all_of(line.begin(), line.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

// The manifest's inputs as roots; EXIT_DONE or an ExitCode with *error.
int read_manifest(const PlanOptions& options, std::vector<Root>* roots, std::string* error)
{
    std::ifstream in(options.manifest, std::ios::binary);
    if (!in) {
        *error = "cannot read the manifest " + options.manifest + ": " + std::strerror(errno);
        return EXIT_BAD_INPUT;
    }
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t start = line.find_first_not_of(" \t");
        if (is_blank_line(line) || line[start] == '#')
            continue;
        const std::string where = options.manifest + ":" + std::to_string(number) + ": ";
        Root root;
        root.where = where;
        const std::size_t tab = line.find('\t');
        root.path = line.substr(0, tab);
        if (tab != std::string::npos && tab + 1 < line.size()) {
            if (options.in_place) {
                *error = where + "an output is given, but --in-place writes each file over itself";
                return EXIT_USAGE;
            }
            fs::path out(line.substr(tab + 1));
            if (out.is_absolute())
                out = out.lexically_relative(fs::absolute(options.outdir).lexically_normal());
            out = out.lexically_normal();
            if (out.empty() || out == "." || *out.begin() == "..") {
                *error = where + "the output " + line.substr(tab + 1) + " is not inside " +
                         options.outdir;
                return EXIT_USAGE;
            }
            root.key = out.generic_string();
            root.named = true;
        }
        roots->push_back(std::move(root));
    }
    if (in.bad()) {
        *error = "cannot read the manifest " + options.manifest + ": " + std::strerror(errno);
        return EXIT_BAD_INPUT;
    }
    return EXIT_DONE;
}

// ".ply" from "ply", "PLY" or ".ply"; false when no format has it.
bool normal_extension(const std::string& given, std::string* ext)
{
    std::string e = given.starts_with('.') ? given : "." + given;
    std::transform(e.begin(), e.end(), e.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    MeshFormat format{};
    if (e.size() < 2 || !format_from_path("x" + e, &format) || fs::path("x" + e).extension() != e)
        return false;
    *ext = e;
    return true;
}

// Two files to one output, or an output that is its own input: EXIT_USAGE.
int check_outputs(const PlanOptions& options, const Plan& plan, std::string* error)
{
    std::map<std::string, const PlannedFile*> by_output;
    std::map<FileId, const PlannedFile*> by_file;
    for (const PlannedFile& f : plan.files) {
        auto [it, added] = by_output.emplace(f.key, &f);
        if (!added) {
            *error =
                it->second->input + " and " + f.input + " would both be written to " + f.output;
            return EXIT_USAGE;
        }
        struct stat in {};
        struct stat out {};
        const bool found = ::stat(f.input.c_str(), &in) == 0;
        if (options.in_place) {
            // One file by two names would be written over by two workers at once.
            if (!found)
                continue;
            auto [same, first] = by_file.emplace(id_of(in), &f);
            if (!first) {
                *error = same->second->input + " and " + f.input +
                         " are one file, which --in-place would write over twice";
                return EXIT_USAGE;
            }
            continue;
        }
        if (found && ::stat(f.output.c_str(), &out) == 0 && id_of(in) == id_of(out)) {
            *error = "the output of " + f.input + " is " + f.output +
                     ", the input itself; --in-place writes each file over itself";
            return EXIT_USAGE;
        }
    }
    return EXIT_DONE;
}

} // namespace

int make_plan(const PlanOptions& given, Plan* plan, std::string* error)
{
    PlanOptions options = given;
    *plan = Plan{};
    if (options.in_place == !options.outdir.empty()) {
        *error = options.in_place ? "--in-place and -o OUTDIR: give one of them"
                                  : "give -o OUTDIR, or --in-place to clean files where they are";
        return EXIT_USAGE;
    }
    if (!options.format.empty()) {
        if (options.in_place) {
            *error = "--format names another file for each input; --in-place keeps each in its "
                     "own";
            return EXIT_USAGE;
        }
        if (!normal_extension(given.format, &options.format)) {
            *error = "--format " + given.format + ": not a mesh format modhost writes (" +
                     mesh_extensions_text() + ")";
            return EXIT_USAGE;
        }
    }
    std::vector<Root> roots;
    for (const std::string& input : options.inputs)
        roots.push_back(Root{input, "", "", false});
    if (!options.manifest.empty())
        if (int code = read_manifest(options, &roots, error); code != EXIT_DONE)
            return code;
    if (roots.empty()) {
        *error = "no input: give files, folders or --manifest FILE";
        return EXIT_USAGE;
    }
    Walker walker(options, plan);
    for (const Root& root : roots)
        if (!walker.walk_root(root, error))
            return EXIT_USAGE;
    walker.follow_links();
    if (int code = check_outputs(options, *plan, error); code != EXIT_DONE)
        return code;
    order_largest_first(plan->files);
    return EXIT_DONE;
}

void order_largest_first(std::vector<PlannedFile>& files)
{
    std::sort(files.begin(), files.end(), [](const PlannedFile& a, const PlannedFile& b) {
        return std::tie(b.size, a.key, a.input) < std::tie(a.size, b.key, b.input);
    });
}

} // namespace modhost::batch
