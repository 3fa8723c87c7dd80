// Pieces the OBJ and PLY readers and writers share: number parsing, buffered
// output, message quoting and the checks a scene passes before it is written.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "input.h"
#include "mesh_io.h"

namespace modhost::io_detail {

inline bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
inline bool is_space(char c) { return is_blank(c) || c == '\n'; }

// Parses a decimal floating-point number filling [p, e) exactly: "1", "-2.5",
// "+3e-7", "inf" and "nan" included (callers reject what is not finite).
bool parse_double(const char* p, const char* e, double* value);
// The same for the token that starts at p and ends at the first blank or at
// e, found as the number is read (no scan for its end first): its end, or
// nullptr when it is no number.
const char* parse_double_token(const char* p, const char* e, double* value);

// Parses a decimal integer filling [p, e) exactly, with an optional '-'.
bool parse_int(const char* p, const char* e, std::int64_t* value);

// A piece of input shown in a message: at most 40 characters, anything that
// is not printable ASCII shown as '?', in single quotes.
std::string quoted(std::string_view text);

// Unusual input a reader accepted: one line for each kind, with the place it
// was first seen and how often, so a file full of them gives a short report.
class Warnings {
  public:
    // `what` names the kind; `where()` gives "<file>:<line>" or "<file>: byte
    // <n>" and is called only for the first of a kind. A reader that counts a
    // kind itself adds the rest at once (`times`).
    template <class Where> void add(Where&& where, std::string_view what, std::uint64_t times = 1)
    {
        if (auto found = index_.find(what); found != index_.end()) {
            entries_[found->second].count += times;
            return;
        }
        index_.emplace(std::string(what), entries_.size());
        entries_.push_back(Entry{where(), std::string(what), times});
    }
    // The lines, "<where>: warning: <what>" with the count when above one,
    // to `out` or, when it is null, to standard error.
    void report(std::vector<std::string>* out) const;

  private:
    struct Entry {
        std::string where;
        std::string what;
        std::uint64_t count;
    };
    // Kinds can be as many as a header's elements (one warning names each):
    // found by hash, so a header of many is read in linear time.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const
        {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

// Points with a NaN or an infinite coordinate are kept as they came (a scan
// with one bad point is still a scan), and counted in one warning.
inline constexpr std::string_view non_finite_warning =
    "a point with a coordinate that is not a finite number (nan or inf), kept as it is";

// Refuses text that is not UTF-8 or ASCII: UTF-16 and UTF-32, told by their
// byte order mark or by the pattern of NUL bytes in ASCII characters. A UTF-8
// byte order mark is skipped (*p moves past it). False with the message in
// *error ("<file>: this file is UTF-16 text; ...").
bool check_encoding(Input& in, const char** p, const std::string& name, std::string* error);

// The readers over a chunked input; `p` is where the text starts.
bool read_obj(Input& in, const char* p, const std::string& name, Scene* scene, std::string* error,
              Warnings& warnings);
bool read_ply(Input& in, const char* p, const std::string& name, Scene* scene, std::string* error,
              Warnings& warnings);

// Output through a fixed buffer, to a stdio file or appended to a string.
// Write errors are kept and reported by finish().
class Sink {
  public:
    explicit Sink(std::FILE* file);
    explicit Sink(std::string* out);
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void put(std::string_view text)
    {
        if (text.size() > capacity_ - used_)
            make_room(text.size());
        if (text.size() > capacity_) {
            write_out(text.data(), text.size());
            return;
        }
        std::char_traits<char>::copy(buffer_.get() + used_, text.data(), text.size());
        used_ += text.size();
    }
    void put(char c)
    {
        if (used_ == capacity_)
            make_room(1);
        buffer_[used_++] = c;
    }
    void put_bytes(const void* data, std::size_t size)
    {
        put(std::string_view(static_cast<const char*>(data), size));
    }
    // Shortest text that reads back as the same double, bit for bit.
    void put_double(double value)
    {
        char text[32];
        auto result = std::to_chars(text, text + sizeof text, value);
        put(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
    }
    void put_uint(std::uint64_t value)
    {
        char text[24];
        auto result = std::to_chars(text, text + sizeof text, value);
        put(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
    }
    // Takes back the last `size` bytes put, when they are still in the
    // buffer, as a piece put at once always is (a line end not wanted at the
    // end of a file).
    void take_back(std::size_t size)
    {
        if (size <= used_)
            used_ -= size;
    }
    // Flushes; false when any write failed.
    bool finish();
    // Told each piece of bytes written from here on.
    void set_progress(Progress* progress) { progress_ = progress; }

  private:
    void make_room(std::size_t wanted);
    void write_out(const char* data, std::size_t size);

    std::FILE* file_ = nullptr;
    std::string* out_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    bool failed_ = false;
    Progress* progress_ = nullptr;
};

// Checks that every layer's arrays agree and every index is in range, so that
// a writer never has to guess; a polygon without points is refused except in
// OBJ, which leaves it out. False with the problem in *error.
bool check_scene_for_writing(const Scene& scene, MeshFormat format, std::string* error);

struct Notes;
bool write_obj(Sink& sink, const Scene& scene, std::string* error, Notes& notes);
// The points an OBJ layer writes beyond its mesh's: those its free-form
// statements name that are no longer in it (obj_write.cpp).
std::size_t obj_revived_points(const Mesh& mesh);
bool write_ply(Sink& sink, const Scene& scene, MeshFormat format, std::string* error, Notes& notes);

} // namespace modhost::io_detail
