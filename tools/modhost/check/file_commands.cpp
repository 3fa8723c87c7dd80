/*
 * Carries out a module's LOAD and SAVE on real files for a check and remembers what happened. The
 * callback from action() passes each command to carry_out(), which returns its status, and then
 * adds the command, name and status to a running log. A file the folder or file-type rule refuses
 * also sets the problem text, where the first one stays; other failures show only in the status.
 */
#include "file_commands.h"

#include <sys/stat.h>

#include <filesystem>

#include "engine/mesh.h"
#include "io/mesh_io.h"
#include "sandbox/scratch_folder.h"

namespace modhost::check {

namespace {

// What a SAVE writes: the probing host's sessions are no mesh, so a triangle.
Scene saved_scene()
{
    Scene scene;
    Mesh& m = scene.layers[0];
    for (const Vec3& v : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}})
        m.add_point(v);
    const std::uint32_t corners[] = {0, 1, 2};
    m.add_polygon(corners, 3);
    return scene;
}

} // namespace

testkit::HostDouble::FileCommandFn FileCommands::action()
{
    // Captures this, so the callback writes to the object action() was called on, not to a copy of
    // it.
    return [this](const std::string& command, const std::string& file) {
        const int status = carry_out(command, file);
        done_ += (done_.empty() ? "" : ", ") + command + " " + file + " (" +
                 std::to_string(status) + ")";
        return status;
    };
}

int FileCommands::carry_out(const std::string& command, const std::string& file)
{
    constexpr int failed = 3; // as the reference host's file commands fail
    std::filesystem::path full;
    std::string why;
    if (!sandbox::resolve_in(scratch_dir_, file, &full, &why)) {
        if (problem_.empty())
            problem_ = command + ": " + why;
        return failed;
    }
    // A name that does not exist passes this test, so a SAVE can create it. The test comes before
    // any open because opening a FIFO can block.
    struct stat info {};
    if (::stat(full.string().c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (problem_.empty())
            problem_ = command + ": " + file + " is no regular file (a FIFO, a device or a folder)";
        return failed;
    }
    // A LOAD only has to read: the scene is dropped on return.
    Scene scene;
    if (command == "LOAD")
        return read_mesh(full.string(), &scene, &why) ? 0 : failed;
    MeshFormat format{};
    if (!format_from_path(full.string(), &format))
        return failed;
    return write_mesh(full.string(), saved_scene(), format, &why) ? 0 : failed;
}

} // namespace modhost::check
