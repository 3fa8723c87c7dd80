/*
 * Reads a mesh from a path, a descriptor or memory into a Scene, and writes a Scene to a path, a
 * descriptor or a string, with a table of formats supplying the reader or writer. Reads meet in
 * read_input(), which picks the table entry by the given format or by the content, then runs its
 * reader. On the way out check_scene_for_writing() must pass before write_to() hands the writer a
 * Sink, whose last bytes leave it only at finish(). The number parsers, quoting, Warnings and Sink
 * code come first, shared with the format code. Failures return false with a message in *error.
 */
#include "mesh_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include <fast_float/fast_float.h>

#include "attribute_forms.h"
#include "formats.h"
#include "gltf_convert.h"
#include "io_detail.h"
#include "stl_io.h"

namespace modhost {

namespace io_detail {

// The number must fill the whole range: "1.5x" stops at the x and is refused, and so is an empty
// range. A '+' is skipped only when no second sign follows, so "+-2" keeps its '+' and fails.
bool parse_double(const char* p, const char* e, double* value)
{
    // fast_float follows from_chars and takes no leading '+', which OBJ and
    // PLY writers do emit now and then.
    if (p < e && *p == '+' && e - p > 1 && p[1] != '-' && p[1] != '+')
        ++p;
    auto result = fast_float::from_chars(p, e, *value);
    return result.ec == std::errc() && result.ptr == e && p != e;
}

// The range must end at the line's end at the latest: is_blank() does not count '\n', so a number
// right before one would be refused. For "12 7" the result points at the blank after 12, where the
// caller goes on; "12abc" stops at the a and gives nullptr.
const char* parse_double_token(const char* p, const char* e, double* value)
{
    const char* s = p;
    if (s < e && *s == '+' && e - s > 1 && s[1] != '-' && s[1] != '+')
        ++s;
    auto result = fast_float::from_chars(s, e, *value);
    // It reads no blank: where it stopped short of one, the token goes on.
    if (result.ec != std::errc() || s == e || (result.ptr != e && !is_blank(*result.ptr)))
        return nullptr;
    return result.ptr;
}

// std::from_chars takes a '-' but no '+', and reports a value that does not fit 64 bits as an
// error, so "+5" and "9223372036854775808" both give false. After "12x" *value already holds 12
// although the result is false, so test the result first.
bool parse_int(const char* p, const char* e, std::int64_t* value)
{
    auto result = std::from_chars(p, e, *value);
    return result.ec == std::errc() && result.ptr == e && p != e;
}

void Warnings::report(std::vector<std::string>* out) const
{
    for (const Entry& e : entries_) {
        std::string line = e.where + ": warning: " + e.what;
        if (e.count > 1)
            line += " (" + std::to_string(e.count) + " times; the first is shown)";
        if (out)
            out->push_back(std::move(line));
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    }
}

std::string quoted(std::string_view text)
{
    constexpr std::size_t max_shown = 40;
    std::string out = "'";
    for (std::size_t i = 0; i < text.size() && i < max_shown; ++i) {
        char c = text[i];
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    if (text.size() > max_shown)
        out += "...";
    out += '\'';
    return out;
}

namespace {
constexpr std::size_t sink_capacity = std::size_t{1} << 20;
}

Sink::Sink(std::FILE* file)
    : file_(file), buffer_(new char[sink_capacity]), capacity_(sink_capacity)
{
}

Sink::Sink(std::string* out) : out_(out), buffer_(new char[sink_capacity]), capacity_(sink_capacity)
{
}

// After the first failed fwrite() nothing more goes to the file, so no later piece can land behind
// a gap; failed_ keeps the failure for finish(). Progress counts the bytes handed over, whether or
// not they were written.
void Sink::write_out(const char* data, std::size_t size)
{
    if (size == 0)
        return;
    if (progress_)
        progress_->add(size);
    if (out_) {
        out_->append(data, size);
    } else if (!failed_ && std::fwrite(data, 1, size, file_) != size) {
        failed_ = true;
    }
}

// Empties the whole buffer whatever room was asked for. put() calls it before it copies a piece or
// writes an oversized one directly, which keeps the output in order and leaves a piece that fits
// in one stretch, as take_back() needs.
void Sink::make_room(std::size_t)
{
    write_out(buffer_.get(), used_);
    used_ = 0;
}

// Must follow the last put: Sink has no destructor that flushes, so bytes still in the buffer
// would be lost with it. The fflush() empties stdio's own buffer too, so that a full disk can show
// here.
bool Sink::finish()
{
    make_room(0);
    if (file_ && std::fflush(file_) != 0)
        failed_ = true;
    return !failed_;
}

// Stops at the first problem. The array lengths are compared before the loop over the polygons,
// which reads those arrays by polygon number. Messages number layers from 1, but polygons and
// points from 0.
bool check_scene_for_writing(const Scene& scene, MeshFormat format, std::string* error)
{
    std::uint64_t total_points = 0;
    for (std::size_t l = 0; l < scene.layers.size(); ++l) {
        const Mesh& mesh = scene.layers[l];
        std::string layer = "layer " + std::to_string(l + 1) + ": ";
        // Polygon p owns the entries of poly_points from poly_start[p] up to, not including,
        // poly_start[p + 1]. A triangle and a quad give the offsets 0, 3, 7 and seven point
        // indices; a layer without polygons still needs the single 0.
        if (mesh.poly_start.empty() || mesh.poly_start.front() != 0 ||
            mesh.poly_start.back() != mesh.poly_points.size()) {
            *error = layer + "the polygon offsets do not match the point indices";
            return false;
        }
        std::size_t polygons = mesh.polygon_count();
        if (mesh.poly_kind.size() != polygons || mesh.poly_surface.size() != polygons ||
            mesh.poly_part.size() != polygons) {
            *error = layer + "the polygon arrays differ in length";
            return false;
        }
        // Asked even of a layer that has no polygons.
        if (mesh.surfaces.empty() || mesh.parts.empty()) {
            *error = layer + "no default surface or part";
            return false;
        }
        std::size_t points = mesh.points.size();
        for (std::size_t p = 0; p < polygons; ++p) {
            std::uint32_t begin = mesh.poly_start[p], end = mesh.poly_start[p + 1];
            if (end < begin) {
                *error = layer + "polygon " + std::to_string(p) + " has a negative point count";
                return false;
            }
            // OBJ leaves such polygons out, with a note: no OBJ element is empty.
            if (end == begin && format != MeshFormat::Obj) {
                *error = layer + "polygon " + std::to_string(p) + " has no points";
                return false;
            }
            for (std::uint32_t k = begin; k < end; ++k) {
                if (mesh.poly_points[k] >= points) {
                    *error = layer + "polygon " + std::to_string(p) + " uses point " +
                             std::to_string(mesh.poly_points[k]) + ", but the layer has " +
                             std::to_string(points) + " points";
                    return false;
                }
            }
            // Kinds 0, 1 and 2 pass. Compared as unsigned, a negative value would turn into a
            // large one and be refused as well.
            if (static_cast<unsigned>(mesh.poly_kind[p]) > 2) {
                *error = layer + "polygon " + std::to_string(p) + " has an unknown kind";
                return false;
            }
            if (mesh.poly_surface[p] >= mesh.surfaces.size() ||
                mesh.poly_part[p] >= mesh.parts.size()) {
                *error = layer + "polygon " + std::to_string(p) + " names no known surface or part";
                return false;
            }
        }
        std::string why;
        if (!attributes_are_valid(mesh.attrs, points, mesh.poly_points.size(), polygons,
                                  mesh.parts.size(), &why)) {
            *error = layer + why;
            return false;
        }
        total_points += points;
    }
    // The points of all layers count together, since they go into one file: 4294967294 is the most
    // that passes. The sum is kept in 64 bits so that it cannot wrap before this test.
    if (total_points >= std::numeric_limits<std::uint32_t>::max()) {
        *error = "too many points for one file";
        return false;
    }
    return true;
}

} // namespace io_detail

namespace {

// Only s is folded, so tail must already be in lower case. The folding covers A to Z by hand and
// does not depend on the locale: "PART.OBJ" ends with ".obj".
bool ends_with_nocase(const std::string& s, std::string_view tail)
{
    if (s.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i])
            return false;
    }
    return true;
}

// An open file descriptor, closed on every way out.
struct FileDescriptor {
    // A negative value means nothing is open, and the destructor then closes nothing. Copies are
    // deleted because two owners would close the same descriptor twice.
    int fd = -1;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    explicit FileDescriptor(int f) : fd(f) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The reader for `format` on the input, after the encoding check for a text
// format; warnings are reported whether or not the file could be read, since
// they may explain the error.
// `format` null: a file of an unknown extension, read in the first format of
// the table whose content it shows.
bool read_input(io_detail::Input& in, const MeshFormat* format, const std::string& name,
                Scene* scene, std::string* error, const ReadOptions& options)
{
    // The read position. fill() and check_encoding() take its address because they may move it, so
    // a pointer or view into the window must be taken again after either call.
    const char* p = in.data();
    const io_detail::FormatEntry* entry = format ? &io_detail::format_entry(*format) : nullptr;
    if (!entry) {
        // The result is not tested, because a file shorter than sniff_size may still show its
        // format; failed() tells that case from a read error.
        in.fill(&p, io_detail::sniff_size);
        if (in.failed()) {
            *error = name + ": " + in.error();
            return false;
        }
        // The size from p to the end of the input: the offset where the window ends, plus what is
        // unread, less the offset of p. With 1048576 bytes of a 3000000-byte file in the window
        // that is 1048576 + 1951424 - 0. A stream gives 0, for not known.
        const std::uint64_t size =
            in.size_known() ? in.offset(in.end()) + in.unread() - in.offset(p) : 0;
        // Binary formats first: their bytes are no text, nor to be checked as such.
        for (bool text : {false, true}) {
            if (text && !io_detail::check_encoding(in, &p, name, error))
                return false;
            // Taken anew in each round, since check_encoding() may have moved p past a byte order
            // mark.
            const std::string_view head(p, static_cast<std::size_t>(in.end() - p));
            // The loop runs on after a match, but the test of entry keeps the first one, so the
            // table's order decides between formats that would both accept the content.
            for (const io_detail::FormatEntry& e : io_detail::formats())
                if (!entry && e.text == text && e.sniff && e.sniff(head, size))
                    entry = &e;
            if (entry)
                break;
        }
        if (!entry) {
            *error = name + ": unknown mesh format (the name should end in " +
                     mesh_extensions_text() + ")";
            return false;
        }
    } else if (entry->text && !io_detail::check_encoding(in, &p, name, error)) {
        return false;
    }
    io_detail::Warnings warnings;
    bool ok;
    // Memory can run out with the scene half built. The scene is emptied before the message is put
    // together, which also gives back the memory it held.
    try {
        ok = entry->read(in, p, name, scene, error, warnings);
    } catch (const std::bad_alloc&) {
        *scene = Scene{};
        *error = name + ": not enough memory to hold the mesh";
        ok = false;
    }
    // The limit and a change under the reader are no fault at any one place
    // of the file.
    if ((!ok && in.over_limit()) || in.changed()) {
        *scene = Scene{};
        *error = name + ": " + in.error();
        // Needed when the reader succeeded but the file changed under it: that scene is thrown
        // away too. Passing the stream limit, by contrast, replaces the result only when the
        // reader failed.
        ok = false;
    }
    warnings.report(options.warnings);
    return ok;
}

} // namespace

// The first table entry with a matching ending wins. Without a match *format is left as it was, so
// read it only after true.
bool format_from_path(const std::string& path, MeshFormat* format)
{
    for (const io_detail::FormatEntry& e : io_detail::formats())
        for (std::string_view ext : e.extensions)
            if (ends_with_nocase(path, ext)) {
                *format = e.format;
                return true;
            }
    return false;
}

std::string mesh_extensions_text()
{
    std::vector<std::string_view> all;
    for (const io_detail::FormatEntry& e : io_detail::formats())
        all.insert(all.end(), e.extensions.begin(), e.extensions.end());
    std::string text;
    // Three extensions x, y and z come out as "x, y or z", and a single one stands alone.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0)
            text += i + 1 == all.size() ? " or " : ", ";
        text += all[i];
    }
    return text;
}

// Each line is built from the texts of its table entry, so a format added to the table shows up
// here by itself.
std::string mesh_formats_help()
{
    std::string text;
    for (const io_detail::FormatEntry& e : io_detail::formats()) {
        text += "  ";
        text += e.name;
        text += " (";
        for (std::size_t i = 0; i < e.extensions.size(); ++i)
            text += std::string(i ? ", " : "") + std::string(e.extensions[i]);
        text += "; told by ";
        text += e.recognised;
        text += "): ";
        text += e.carries;
        if (!e.encoding_rule.empty()) {
            text += "; written in ";
            text += e.encoding_rule;
        }
        text += "\n";
    }
    return text;
}

namespace {
#ifdef _WIN32
// Windows opens a file as text unless told otherwise (modhost's Windows child).
constexpr int read_flags = O_RDONLY | O_BINARY;
#else
constexpr int read_flags = O_RDONLY | O_CLOEXEC;
#endif
} // namespace

bool read_mesh(const std::string& path, Scene* scene, std::string* error,
               const ReadOptions& options)
{
    // A given descriptor is duplicated, so that closing the copy leaves the caller's open. The two
    // share one offset, though: a regular file must stand at its start, because Input expects
    // st_size bytes from there on, and the caller finds the offset moved afterwards.
    FileDescriptor file(options.fd >= 0 ? ::dup(options.fd) : ::open(path.c_str(), read_flags));
    if (file.fd < 0) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        *error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    // POSIX systems let a directory be opened for reading and fail only at read(), so it is
    // refused here with a plain message.
    if (S_ISDIR(info.st_mode)) {
        *error = path + ": is a directory";
        return false;
    }
    bool regular = S_ISREG(info.st_mode);
#ifndef _WIN32
    // Only a hint to the system to read ahead; its result is ignored because reading works the
    // same without it.
    if (regular)
        ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    // What is not a regular file is read as a stream, with no size given and input_limit as its
    // bound. A regular file is bounded by its size instead, and Input does not apply the limit to
    // it.
    io_detail::Input in(file.fd, !regular, regular ? static_cast<std::uint64_t>(info.st_size) : 0,
                        options.input_limit);
    if (options.progress) {
        options.progress->begin("reading", regular ? static_cast<std::uint64_t>(info.st_size) : 0,
                                Progress::Unit::Bytes);
        in.set_progress(options.progress);
    }
    MeshFormat format;
    // When this is false, format has no value and must not be read; the null pointer passed below
    // makes read_input() go by the content.
    bool known = format_from_path(path, &format);
    return read_input(in, known ? &format : nullptr, path, scene, error, options);
}

namespace {
bool read_memory(std::string_view bytes, MeshFormat format, const std::string& name, Scene* scene,
                 std::string* error, const ReadOptions& options)
{
    // Input can be neither copied nor moved, so the chosen one is built in place, as C++17
    // guarantees for temporaries. With a piece size the memory acts as a stream whose size is not
    // known; without one the window is the caller's own bytes.
    io_detail::Input in =
        options.piece_size ? io_detail::Input(bytes, options.piece_size) : io_detail::Input(bytes);
    return read_input(in, &format, name, scene, error, options);
}
} // namespace

// This and the readers below differ only in the format they name. As it is given, the content is
// not sniffed, and bytes of another format are left for the reader to refuse.
bool read_obj(std::string_view text, const std::string& name, Scene* scene, std::string* error,
              const ReadOptions& options)
{
    return read_memory(text, MeshFormat::Obj, name, scene, error, options);
}

bool read_ply(std::string_view bytes, const std::string& name, Scene* scene, std::string* error,
              const ReadOptions& options)
{
    return read_memory(bytes, MeshFormat::Ply, name, scene, error, options);
}

bool read_stl(std::string_view bytes, const std::string& name, Scene* scene, std::string* error,
              const ReadOptions& options)
{
    return read_memory(bytes, MeshFormat::Stl, name, scene, error, options);
}

bool read_off(std::string_view text, const std::string& name, Scene* scene, std::string* error,
              const ReadOptions& options)
{
    return read_memory(text, MeshFormat::Off, name, scene, error, options);
}

bool read_gltf(std::string_view bytes, const std::string& name, Scene* scene, std::string* error,
               const ReadOptions& options)
{
    return read_memory(bytes, MeshFormat::Gltf, name, scene, error, options);
}

namespace {

// The source of the first layer stands for the whole scene; a scene without layers counts as
// having none.
MeshFormat resolved(MeshFormat format, const Scene& scene)
{
    return io_detail::format_encoding(format, scene.layers.empty() ? SourceFormat::None
                                                                   : scene.layers[0].attrs.source);
}

bool write_to(io_detail::Sink& sink, const Scene& scene, MeshFormat format, std::string* error,
              io_detail::Notes& notes)
{
    // Settled before the table lookup, so that the entry found and the format handed to its writer
    // agree.
    format = resolved(format, scene);
    const io_detail::FormatEntry& entry = io_detail::format_entry(format);
    const bool gltf = entry.format == MeshFormat::Gltf || entry.format == MeshFormat::Glb;
    // A glTF scene's pieces, JSON and attribute names are glTF's alone.
    return !gltf && io_detail::gltf::from_gltf(scene)
               ? entry.write(sink, io_detail::gltf::scene_for_other_format(scene, notes), format,
                             error, notes)
               : entry.write(sink, scene, format, error, notes);
}

void give_notes(const io_detail::Notes& notes, const std::string& name, const WriteOptions& options)
{
    for (const std::string& line : notes.lines) {
        if (options.notes)
            options.notes->push_back(name + ": " + line);
        else
            std::fprintf(stderr, "%s: %s\n", name.c_str(), line.c_str());
    }
}

} // namespace

// Counts the points the file will hold, which can differ from those in memory: STL facets share no
// points, so a layer of 12 facets counts 36.
std::size_t written_point_count(const Scene& scene, MeshFormat format)
{
    std::size_t points = 0;
    const MeshFormat family = io_detail::format_family(format);
    for (const Mesh& m : scene.layers)
        points += family == MeshFormat::Stl
                      ? static_cast<std::size_t>(3 * io_detail::stl_facet_count(m))
                  : format == MeshFormat::Obj
                      ? io_detail::written_point_count(m, false) + io_detail::obj_revived_points(m)
                      : io_detail::written_point_count(m, true);
    return points;
}

std::size_t written_polygon_count(const Scene& scene, MeshFormat format)
{
    std::size_t polygons = 0;
    for (const Mesh& m : scene.layers) {
        if (format != MeshFormat::Obj && format != MeshFormat::Off) {
            polygons += m.polygon_count();
            continue;
        }
        // Each comparison adds 0 or 1. OFF counts faces alone, and OBJ skips empty polygons, as
        // its writer does: sizes 3, 0 and 4 count as 2.
        for (std::size_t p = 0; p < m.polygon_count(); ++p)
            polygons += format == MeshFormat::Off ? m.poly_kind[p] == PolyKind::Face
                                                  : m.polygon_size(p) > 0;
    }
    return polygons;
}

bool write_mesh_to_string(const Scene& scene, MeshFormat format, std::string* out,
                          std::string* error, const WriteOptions& options)
{
    // Comes before the string is cleared, so a refused scene leaves *out as it was.
    if (!io_detail::check_scene_for_writing(scene, format, error))
        return false;
    out->clear();
    io_detail::Sink sink(out);
    io_detail::Notes notes;
    bool ok = write_to(sink, scene, format, error, notes);
    // Moves the buffered rest into *out, after a failed write too. The result can be ignored,
    // because failed_ is set only for a stdio file.
    sink.finish();
    if (ok)
        give_notes(notes, "output", options);
    return ok;
}

namespace {

// Writes and closes `file`.
bool write_and_close(std::FILE* file, const std::string& name, const Scene& scene,
                     MeshFormat format, std::string* error, const WriteOptions& options)
{
    std::string why;
    bool ok;
    io_detail::Notes notes;
    {
        io_detail::Sink sink(file);
        if (options.progress) {
            options.progress->begin("writing", 0, Progress::Unit::Bytes);
            sink.set_progress(options.progress);
        }
        ok = write_to(sink, scene, format, &why, notes);
        // After a failed writer finish() is not called, and what is still in the buffer is dropped
        // with the sink. On success it has to run before fclose(), as it still writes to the file.
        if (ok && !sink.finish()) {
            why = std::string("write failed: ") + std::strerror(errno);
            ok = false;
        }
    }
    // fclose() stands first in the condition so that it runs on every path. Its own failure counts
    // only when nothing failed before, which keeps the first message.
    if (std::fclose(file) != 0 && ok) {
        why = std::string("write failed: ") + std::strerror(errno);
        ok = false;
    }
    if (!ok)
        *error = name + ": cannot write: " + why;
    else
        give_notes(notes, name, options);
    return ok;
}

} // namespace

bool write_mesh(const std::string& path, const Scene& scene, MeshFormat format, std::string* error,
                const WriteOptions& options)
{
    std::string why;
    if (!io_detail::check_scene_for_writing(scene, format, &why)) {
        *error = path + ": cannot write: " + why;
        return false;
    }
    // "wb" empties an existing file at once, which is why the scene is checked first: one that is
    // refused leaves the old file untouched.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = path + ": cannot open for writing: " + std::strerror(errno);
        return false;
    }
    return write_and_close(file, path, scene, format, error, options);
}

bool write_mesh_to_fd(int fd, const std::string& name, const Scene& scene, MeshFormat format,
                      std::string* error, const WriteOptions& options)
{
    std::string why;
    if (!io_detail::check_scene_for_writing(scene, format, &why)) {
        *error = name + ": cannot write: " + why;
        return false;
    }
    // The stream made from this copy closes it in write_and_close(), while the caller's descriptor
    // stays open.
    int own = ::dup(fd);
    std::FILE* file = own < 0 ? nullptr : ::fdopen(own, "wb");
    if (!file) {
        *error = name + ": cannot write: " + std::strerror(errno);
        // fdopen() takes the copy over only when it succeeds, so after a failure it is closed
        // here. The message is built first because close() may change errno.
        if (own >= 0)
            ::close(own);
        return false;
    }
    return write_and_close(file, name, scene, format, error, options);
}

} // namespace modhost
