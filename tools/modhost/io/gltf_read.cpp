// The glTF reader: the JSON parsed with nlohmann::json (order kept, so that the
// writer gives the members back as they were), compressed buffer views and
// primitives decoded into plain ones (gltf_compression.h), every buffer,
// buffer view and accessor checked against the bytes it stands on before any
// is read, then each triangle primitive's vertices appended as points of its
// own piece.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "gltf_compression.h"
#include "gltf_detail.h"
#include "gltf_io.h"
#include "gltf_uri.h"

namespace modhost::io_detail {

namespace {

using Json = nlohmann::ordered_json;

// Turns the bytes of a .gltf or .glb into one Mesh and the GltfSource kept for the writer.
// read_gltf takes in the whole input and runs a Reader once: read splits off the GLB chunks,
// parse_json fills doc_, and each later stage leans on what earlier ones checked, first
// buffer_length_, then views_, then accessors_. Decompressed bytes gather in decoded_ and join the
// file's buffers in finish_decoding, after which read_primitives builds points, maps and
// triangles. A stage that fails writes its message through Failure and returns false, which ends
// the read.
constexpr std::uint32_t glb_magic = 0x46546c67;       // "glTF"
constexpr std::uint32_t chunk_json = 0x4e4f534a;      // "JSON"
constexpr std::uint32_t chunk_bin = 0x004e4942;       // "BIN\0"
constexpr std::uint64_t max_elements = 0xfffffffeull; // what a mesh's 32-bit numbers hold

// The bytes are copied because p need not be aligned for a 32-bit number. 67 6c 54 46 give
// 0x46546c67 on either byte order. The caller must know that four bytes are there.
std::uint32_t load_le32(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native != std::endian::little)
        v = (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
    return v;
}

// A refusal: "<file>: <JSON path>: <what>".
class Failure {
  public:
    // The name is kept by reference and the error by pointer, so both must outlive the Reader that
    // holds this.
    Failure(const std::string& name, std::string* error) : name_(name), error_(error) {}
    // The result is false so that a check can report and leave in one statement.
    bool at(const std::string& path, const std::string& what) const
    {
        *error_ = name_ + ": " + path + ": " + what;
        return false;
    }
    // For what goes wrong before there is a JSON path to name: the GLB header, its chunks and the
    // JSON's syntax. The byte counts from the start of the file.
    bool at_byte(std::uint64_t byte, const std::string& what) const
    {
        *error_ = name_ + ": byte " + std::to_string(byte) + ": " + what;
        return false;
    }
    const std::string& name() const { return name_; }

  private:
    const std::string& name_;
    std::string* error_;
};

// An unsigned integer member: *out takes it, or `fallback` when the member is
// absent and not required.
bool get_uint(const Json& object, const char* key, const std::string& path, const Failure& fail,
              std::uint64_t* out, const std::uint64_t* fallback = nullptr)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        // The fallback stands in for an absent member only; one that is there with a wrong type or
        // sign still fails below.
        if (fallback) {
            *out = *fallback;
            return true;
        }
        return fail.at(path, "'" + std::string(key) + "' is missing");
    }
    // The parser stores 3 as unsigned, -1 as signed and 3.0 as floating point, so 3.0 is refused
    // although its value is whole.
    if (it->is_number_unsigned()) {
        *out = it->get<std::uint64_t>();
        return true;
    }
    if (it->is_number_integer() || it->is_number_float())
        return fail.at(path + "/" + key, "must be a non-negative integer, not " + it->dump());
    return fail.at(path + "/" + key, "must be a number");
}

// With a size of 3 the member may be 0 to 2, and with an empty array no number passes. The caller
// can use *out as a subscript right after.
bool get_index(const Json& object, const char* key, const std::string& path, const Failure& fail,
               std::size_t size, const char* of, std::uint64_t* out)
{
    if (!get_uint(object, key, path, fail, out))
        return false;
    if (*out >= size)
        return fail.at(path + "/" + key, "names " + std::string(of) + " " + std::to_string(*out) +
                                             ", but the file has " + std::to_string(size));
    return true;
}

// A member that is there but is no array gives null, just as an absent one does. The pointer leads
// into doc, so it must not be kept across adding or removing members of doc.
const Json* array_of(const Json& doc, const char* key)
{
    const auto it = doc.find(key);
    return it != doc.end() && it->is_array() ? &*it : nullptr;
}

// A buffer view as numbers. A stride of 0 means that the file gave none and the elements are
// packed.
struct BufferView {
    std::uint64_t buffer = 0, offset = 0, length = 0, stride = 0;
};

// An accessor's numbers after check_accessor. Without a view its elements start as zeros, and
// offset and stride play no part. sparse points into doc_, so that part of the JSON must stay
// where it is until decode has read it.
struct Accessor {
    std::uint64_t view = 0; // bufferView, when has_view
    bool has_view = false;
    std::uint64_t offset = 0, count = 0;
    ValueType type = ValueType::Float32;
    std::uint32_t code = 5126;
    std::uint32_t components = 1;
    bool normalized = false;
    std::uint64_t stride = 0; // of its elements in the view
    const Json* sparse = nullptr;
};

// One Reader serves one file: the stages append to their vectors and read gives source_ away at
// the end, so a second read would start from used state.
class Reader {
  public:
    Reader(const std::string& name, std::string* error, Warnings& warnings)
        : fail_(name, error), warnings_(warnings)
    {
    }

    bool read(const char* begin, const char* end, Scene* scene);

  private:
    // `at` is where the JSON starts in the file, 0 for a .gltf and 20 in a GLB; it is added to the
    // parser's position in error messages.
    bool parse_json(const char* p, const char* e, std::uint64_t at);
    bool refuse_compression();
    bool load_buffers();
    bool decode_meshopt_views();
    bool check_views();
    bool check_accessors();
    bool decode_draco_primitives();
    bool decode_draco(const Json& p, const std::string& path, const std::vector<std::size_t>& uses);
    // Room for `bytes` more decoded bytes in the buffer of decoded data; the offset.
    std::uint64_t decoded_room(std::uint64_t bytes);
    std::uint64_t add_decoded_view(std::uint64_t offset, std::uint64_t length,
                                   std::uint32_t target);
    void finish_decoding();
    bool check_accessor(std::size_t i, Accessor& a);
    bool read_primitives(Mesh& m);
    // Reads accessor `a`'s element components into rows [base, base + count)
    // of `map` (or into the points, `map` null).
    bool decode(std::size_t index, ValueMap* map, std::size_t base, Mesh& m);
    // The address of a view's first byte. One that leads into decoded_ lasts only until the next
    // decoded_room, which may move that vector.
    const std::uint8_t* view_bytes(std::uint64_t view) const
    {
        const BufferView& v = views_[view];
        // The decoded data joins the buffers only once all is decoded, and a
        // Draco primitive's data may lie in a decoded meshopt view.
        if (has_decoded_ && v.buffer == decoded_buffer_ &&
            source_->buffers.size() <= decoded_buffer_)
            return decoded_.data() + v.offset;
        return source_->buffers[v.buffer].data() + v.offset;
    }
    std::string accessor_path(std::size_t i) const { return "/accessors/" + std::to_string(i); }

    Failure fail_;
    Warnings& warnings_;
    Json doc_;
    std::shared_ptr<GltfSource> source_ = std::make_shared<GltfSource>();
    // Runs in step with no_bytes_. The decoded buffer has its entry here from the first
    // decoded_room on, long before it has one in source_->buffers.
    std::vector<std::uint64_t> buffer_length_; // byteLength as the JSON says
    // A meshopt fallback buffer without a URI: its views are decoded, never read.
    std::vector<std::uint8_t> no_bytes_;
    // What compressed views and primitives decode to, one buffer after the
    // file's own (decoded_buffer_, when there is one).
    std::vector<std::uint8_t> decoded_;
    std::uint64_t decoded_buffer_ = 0;
    bool has_decoded_ = false;
    // The extensions whose data was decoded. While it is empty, the writer gets the JSON text
    // exactly as it was read.
    std::vector<std::string> decoded_names_;
    // Numbered as doc_'s bufferViews: check_views adds one per entry, and add_decoded_view adds to
    // both at once.
    std::vector<BufferView> views_;
    std::vector<Accessor> accessors_;
    bool glb_ = false;
    // The GLB's binary chunk, until load_buffers moves it into buffer 0.
    std::vector<std::uint8_t> bin_;
    bool has_bin_ = false;
};

bool Reader::parse_json(const char* p, const char* e, std::uint64_t at)
{
    // Only syntax errors are caught here, since they carry a byte position. Other JSON exceptions
    // travel on to read_gltf.
    try {
        doc_ = Json::parse(p, e);
    } catch (const Json::parse_error& x) {
        // Cut down to the part after the position, which at_byte gives in the file's own terms.
        // Where the text has no "column", both searches find nothing and it stays whole.
        std::string what = x.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 9: ..."
        if (const std::size_t c = what.find(": ", what.find("column")); c != what.npos)
            what = what.substr(c + 2);
        // x.byte counts from 1, and 0 is taken as the start. In a GLB, a fault at the JSON's byte
        // 5 is reported as 20 + 4 = 24.
        return fail_.at_byte(at + (x.byte ? x.byte - 1 : 0), "invalid JSON: " + what);
    }
    if (!doc_.is_object())
        return fail_.at_byte(at, "the JSON is no object");
    const auto asset = doc_.find("asset");
    if (asset == doc_.end() || !asset->is_object() || !asset->contains("version") ||
        !(*asset)["version"].is_string())
        return fail_.at("/asset", "no asset with its version: not a glTF file");
    const std::string version = (*asset)["version"].get<std::string>();
    // The dot is part of the comparison, so "2.0" and "2.1" pass while "2" and "20.0" do not.
    if (version.substr(0, 2) != "2.")
        return fail_.at("/asset/version", "glTF " + version + " is not read: only glTF 2.0 is");
    // The exact text, not a dump of doc_; finish_decoding replaces it when something was decoded.
    source_->json.assign(p, e);
    return true;
}

// Runs before any buffer is loaded, so that a refused file costs no reading of its neighbours.
// Either list is enough to refuse it.
bool Reader::refuse_compression()
{
    for (const char* list : {"extensionsUsed", "extensionsRequired"}) {
        const Json* used = array_of(doc_, list);
        if (!used)
            continue;
        for (std::size_t i = 0; i < used->size(); ++i) {
            const Json& x = (*used)[i];
            // The ratified successor of EXT_meshopt_compression admits codec
            // versions and filters newer than Debian's libmeshoptimizer 0.18.
            if (x.is_string() && x == "KHR_meshopt_compression")
                return fail_.at("/" + std::string(list) + "/" + std::to_string(i),
                                "compressed geometry (" + x.get<std::string>() +
                                    ") is not read: decompress it first (for instance with "
                                    "glTF-Transform's 'copy')");
        }
    }
    return true;
}

bool read_file(const std::string& path, std::vector<std::uint8_t>* out, std::string* why)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *why = "cannot open '" + path + "'";
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0);
    // tellg gives -1 where the stream has no position, and as a size that would become an enormous
    // number.
    if (size < 0) {
        *why = "cannot read '" + path + "'";
        return false;
    }
    // An empty file gives an empty vector and succeeds. Fewer bytes than the size promised make
    // the read fail, so a half-filled vector is not passed off as the file.
    out->resize(static_cast<std::size_t>(size));
    if (!file.read(reinterpret_cast<char*>(out->data()), size)) {
        *why = "cannot read '" + path + "'";
        return false;
    }
    return true;
}

// Views name buffers by number, so each JSON buffer must leave one entry in buffer_length_,
// no_bytes_ and source_->buffers, the empty ones included. A new branch that goes on to the next
// buffer has to keep to this.
bool Reader::load_buffers()
{
    const Json* buffers = array_of(doc_, "buffers");
    if (!buffers)
        return true;
    const std::string& name = fail_.name();
    const std::size_t slash = name.rfind('/');
    // For "models/a.gltf" this is "models/"; a name without a slash gives an empty folder, so URIs
    // then resolve against the working directory.
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    for (std::size_t i = 0; i < buffers->size(); ++i) {
        const std::string path = "/buffers/" + std::to_string(i);
        const Json& b = (*buffers)[i];
        if (!b.is_object())
            return fail_.at(path, "not an object");
        std::uint64_t length = 0;
        if (!get_uint(b, "byteLength", path, fail_, &length))
            return false;
        buffer_length_.push_back(length);
        std::vector<std::uint8_t> bytes;
        const auto uri = b.find("uri");
        const bool fallback = b.contains("extensions") && b["extensions"].is_object() &&
                              b["extensions"].contains(gltf::meshopt_extension) &&
                              b["extensions"][gltf::meshopt_extension].is_object() &&
                              b["extensions"][gltf::meshopt_extension].value("fallback", false);
        no_bytes_.push_back(0);
        // Buffer 0 of a GLB with a binary chunk takes the chunk even when it is marked as a
        // fallback. Any other fallback without a URI gets an empty placeholder, and no_bytes_
        // keeps views from reading it.
        if (uri == b.end() && fallback && (i != 0 || !has_bin_)) {
            no_bytes_.back() = 1;
            source_->buffers.emplace_back();
            continue;
        }
        if (uri == b.end()) {
            if (i != 0 || !has_bin_)
                return fail_.at(path, "a buffer without a URI, and no GLB binary chunk for it");
            // The chunk may be longer than byteLength, since GLB pads it to a multiple of 4; the
            // padding stays in the buffer. Only buffer 0 gets this far, so bin_ is moved out once.
            if (length > bin_.size())
                return fail_.at(path + "/byteLength", std::to_string(length) +
                                                          " bytes, but the binary chunk holds " +
                                                          std::to_string(bin_.size()));
            source_->buffers.push_back(std::move(bin_));
            source_->binary_chunk = true;
            continue;
        }
        if (!uri->is_string())
            return fail_.at(path + "/uri", "must be a string");
        const std::string text = uri->get<std::string>();
        std::string why;
        if (gltf::is_data_uri(text)) {
            if (!gltf::decode_data_uri(text, &bytes, &why))
                return fail_.at(path + "/uri", why);
        } else {
            std::string relative;
            if (!gltf::relative_path(text, &relative, &why))
                return fail_.at(path + "/uri", io_detail::quoted(text) + " is " + why);
            if (!read_file(folder + relative, &bytes, &why))
                return fail_.at(path + "/uri", why);
        }
        // Extra bytes are allowed and cut off by the resize below; missing ones are not. After
        // this, a range that fits buffer_length_ also fits the bytes in memory.
        if (bytes.size() < length)
            return fail_.at(path + "/byteLength", std::to_string(length) +
                                                      " bytes, but its data holds " +
                                                      std::to_string(bytes.size()));
        bytes.resize(static_cast<std::size_t>(length));
        source_->buffers.push_back(std::move(bytes));
    }
    return true;
}

// Opens the decoded buffer on its first call and numbers it after the file's own, so load_buffers
// must be done by then. It returns an offset because a pointer would be lost when a later call
// moves decoded_.
std::uint64_t Reader::decoded_room(std::uint64_t bytes)
{
    if (!has_decoded_) {
        has_decoded_ = true;
        decoded_buffer_ = buffer_length_.size();
        buffer_length_.push_back(0);
        no_bytes_.push_back(0);
    }
    // Starts each decoded run at a multiple of 4: after 10 bytes, two zeros are added and the run
    // begins at 12.
    while (decoded_.size() % 4 != 0)
        decoded_.push_back(0);
    const std::uint64_t offset = decoded_.size();
    decoded_.resize(static_cast<std::size_t>(offset + bytes));
    // Has to follow every growth, as check_views measures the views of decoded data against this
    // length.
    buffer_length_[decoded_buffer_] = decoded_.size();
    return offset;
}

// The number returned holds for the JSON and for views_ alike, since both get the entry here;
// check_views must have filled views_ first. The stride is 0 because decoded elements are packed,
// and the JSON gets no byteStride.
std::uint64_t Reader::add_decoded_view(std::uint64_t offset, std::uint64_t length,
                                       std::uint32_t target)
{
    Json& views = doc_["bufferViews"];
    views.push_back({{"buffer", decoded_buffer_},
                     {"byteOffset", offset},
                     {"byteLength", length},
                     {"target", target}});
    views_.push_back({decoded_buffer_, offset, length, 0});
    return views.size() - 1;
}

// Each EXT_meshopt_compression view is decoded into the buffer of decoded data
// and becomes a plain view of it, before any view is checked or read.
bool Reader::decode_meshopt_views()
{
    const auto views = doc_.find("bufferViews");
    if (views == doc_.end() || !views->is_array())
        return true;
    constexpr std::uint64_t zero = 0;
    for (std::size_t i = 0; i < views->size(); ++i) {
        Json& v = (*views)[i];
        if (!v.is_object() || !v.contains("extensions") || !v["extensions"].is_object() ||
            !v["extensions"].contains(gltf::meshopt_extension))
            continue;
        const std::string path = "/bufferViews/" + std::to_string(i);
        const std::string epath = path + "/extensions/" + gltf::meshopt_extension;
        const Json& x = v["extensions"][gltf::meshopt_extension];
        if (!x.is_object())
            return fail_.at(epath, "not an object");
        std::uint64_t buffer = 0, offset = 0, length = 0, view_length = 0;
        gltf::MeshoptView mv;
        if (!get_index(x, "buffer", epath, fail_, buffer_length_.size(), "buffer", &buffer) ||
            !get_uint(x, "byteOffset", epath, fail_, &offset, &zero) ||
            !get_uint(x, "byteLength", epath, fail_, &length) ||
            !get_uint(x, "byteStride", epath, fail_, &mv.stride) ||
            !get_uint(x, "count", epath, fail_, &mv.count) ||
            !get_uint(v, "byteLength", path, fail_, &view_length))
            return false;
        const auto mode = x.find("mode");
        if (mode == x.end() || !mode->is_string() ||
            !gltf::meshopt_mode(mode->get<std::string>(), &mv.mode))
            return fail_.at(epath + "/mode", "must be ATTRIBUTES, TRIANGLES or INDICES");
        if (const auto filter = x.find("filter"); filter != x.end())
            if (!filter->is_string() ||
                !gltf::meshopt_filter(filter->get<std::string>(), &mv.filter))
                return fail_.at(epath + "/filter",
                                "must be NONE, OCTAHEDRAL, QUATERNION or EXPONENTIAL");
        if (no_bytes_[buffer])
            return fail_.at(epath + "/buffer", "buffer " + std::to_string(buffer) +
                                                   " is a fallback and holds no compressed data");
        const std::uint64_t size = buffer_length_[buffer];
        // Written with a subtraction because offset + length could wrap round. In a buffer of 100
        // bytes, an offset of 90 leaves room for a length of up to 10.
        if (offset > size || length > size - offset)
            return fail_.at(epath, "bytes " + std::to_string(offset) + " to " +
                                       std::to_string(offset) + " + " + std::to_string(length) +
                                       " lie outside buffer " + std::to_string(buffer) + " of " +
                                       std::to_string(size) + " bytes");
        if (mv.count == 0 || mv.count > max_elements)
            return fail_.at(epath + "/count", "must be from 1 to 2^32 - 2");
        // Must come before the multiplication below, since this is what keeps the stride to 256.
        // In a build without the decoders, the refusal comes from here.
        if (const std::string problem = gltf::meshopt_view_problem(mv); !problem.empty())
            return fail_.at(epath, problem);
        // count and stride are at most 2^32 and 256: no overflow.
        const std::uint64_t bytes = mv.count * mv.stride;
        // The view's own byteLength is its decoded size, and accessors are checked against it
        // later. 24 elements of 12 bytes must give 288.
        if (bytes != view_length)
            return fail_.at(path + "/byteLength",
                            std::to_string(view_length) + " bytes, but the compressed data's " +
                                std::to_string(mv.count) + " elements of " +
                                std::to_string(mv.stride) + " make " + std::to_string(bytes));
        // Neither codec makes more than a few dozen bytes of one; a claim of
        // far more is refused before the room for it is taken.
        if (bytes / 1024 > length)
            return fail_.at(epath, std::to_string(bytes) + " bytes decoded from " +
                                       std::to_string(length) + " is more than the codec can give");
        // The room is taken before decoded_.data() is asked for, since taking it may move the
        // vector.
        const std::uint64_t at = decoded_room(bytes);
        std::string why;
        if (!gltf::decode_meshopt(mv, source_->buffers[buffer].data() + offset,
                                  static_cast<std::size_t>(length), decoded_.data() + at, &why))
            return fail_.at(epath, why);
        // The view keeps its byteLength and byteStride, which describe the plain bytes, and only
        // its place changes. x must not be used from here on, because erasing the extension
        // destroys what it refers to.
        v["buffer"] = decoded_buffer_;
        v["byteOffset"] = at;
        v["extensions"].erase(gltf::meshopt_extension);
        if (v["extensions"].empty())
            v.erase("extensions");
    }
    // Draco data is decoded in a later stage, so at this point has_decoded_ can only come from a
    // meshopt view.
    if (has_decoded_)
        decoded_names_.push_back(gltf::meshopt_extension);
    return true;
}

// Must run after decode_meshopt_views: until then a compressed view may still name its fallback
// buffer, which is refused here. Entry i of the JSON becomes views_[i].
bool Reader::check_views()
{
    const Json* views = array_of(doc_, "bufferViews");
    if (!views)
        return true;
    constexpr std::uint64_t zero = 0;
    for (std::size_t i = 0; i < views->size(); ++i) {
        const std::string path = "/bufferViews/" + std::to_string(i);
        const Json& v = (*views)[i];
        if (!v.is_object())
            return fail_.at(path, "not an object");
        BufferView b;
        if (!get_index(v, "buffer", path, fail_, buffer_length_.size(), "buffer", &b.buffer) ||
            !get_uint(v, "byteOffset", path, fail_, &b.offset, &zero) ||
            !get_uint(v, "byteLength", path, fail_, &b.length) ||
            !get_uint(v, "byteStride", path, fail_, &b.stride, &zero))
            return false;
        const std::uint64_t size = buffer_length_[b.buffer];
        if (b.offset > size || b.length > size - b.offset)
            return fail_.at(path, "bytes " + std::to_string(b.offset) + " to " +
                                      std::to_string(b.offset) + " + " + std::to_string(b.length) +
                                      " lie outside buffer " + std::to_string(b.buffer) + " of " +
                                      std::to_string(size) + " bytes");
        // Compressed views point at the decoded data by now, so a view that still names such a
        // buffer has nothing to read.
        if (no_bytes_[b.buffer])
            return fail_.at(path + "/buffer", "buffer " + std::to_string(b.buffer) +
                                                  " is a fallback of compressed data and holds "
                                                  "no bytes of its own");
        // b.stride is 0 both when the member is absent and when it says 0. Only the second is an
        // error, hence the look at the member itself.
        if (v.contains("byteStride") && (b.stride < 4 || b.stride > 252 || b.stride % 4 != 0))
            return fail_.at(path + "/byteStride", "must be a multiple of 4 from 4 to 252, not " +
                                                      std::to_string(b.stride));
        views_.push_back(b);
    }
    return true;
}

// Fills `a` with numbers that the later reads use without testing them again. Of a sparse accessor
// only the base is checked here; its indices and values are checked in decode, when they are
// needed.
bool Reader::check_accessor(std::size_t i, Accessor& a)
{
    const std::string path = accessor_path(i);
    const Json& j = doc_["accessors"][i];
    if (!j.is_object())
        return fail_.at(path, "not an object");
    constexpr std::uint64_t zero = 0;
    std::uint64_t code = 0;
    if (!get_uint(j, "componentType", path, fail_, &code) ||
        !get_uint(j, "count", path, fail_, &a.count) ||
        !get_uint(j, "byteOffset", path, fail_, &a.offset, &zero))
        return false;
    if (!gltf::component_type(static_cast<std::int64_t>(code), &a.type))
        return fail_.at(path + "/componentType", "unknown component type " + std::to_string(code));
    a.code = static_cast<std::uint32_t>(code);
    const auto type = j.find("type");
    // A missing type, one that is no string and an unknown name all come out as 0 components and
    // fail the next test.
    a.components =
        type != j.end() && type->is_string() ? gltf::type_components(type->get<std::string>()) : 0;
    if (a.components == 0)
        return fail_.at(path + "/type", "missing or unknown");
    if (a.components > 4 && value_size(a.type) < 4)
        return fail_.at(path + "/type", "a matrix of 8- or 16-bit components is not read");
    a.normalized = j.value("normalized", false);
    // The bounds test below subtracts one from the count, which would wrap at zero.
    if (a.count == 0)
        return fail_.at(path + "/count", "must be at least 1");
    if (a.count > max_elements)
        return fail_.at(path + "/count", std::to_string(a.count) + " elements are too many");
    const std::uint64_t element = value_size(a.type) * a.components;
    if (const auto s = j.find("sparse"); s != j.end())
        a.sparse = &*s;
    // An accessor without a view is legal: its elements are zeros, which sparse values may
    // replace, or they come out of a Draco primitive and fill gives it a view then.
    if (!j.contains("bufferView"))
        return true;
    a.has_view = true;
    if (!get_index(j, "bufferView", path, fail_, views_.size(), "buffer view", &a.view))
        return false;
    const BufferView& v = views_[a.view];
    // Packed float VEC3 elements have a stride of 12; in an interleaved view of stride 32 they lie
    // 32 bytes apart.
    a.stride = v.stride ? v.stride : element;
    if (a.stride < element)
        return fail_.at(path, "elements of " + std::to_string(element) +
                                  " bytes overlap in a buffer view of stride " +
                                  std::to_string(a.stride));
    // The two offsets count together: a view at byte 4 and an accessor at 2 put a float at byte 6,
    // which is no multiple of 4.
    if ((v.offset + a.offset) % value_size(a.type) != 0)
        return fail_.at(path + "/byteOffset", "not aligned to its component size");
    // offset + stride * (count - 1) + element <= length, without overflow.
    const std::uint64_t room = v.length < a.offset ? 0 : v.length - a.offset;
    // For a view of 100 bytes, offset 4, element 12 and stride 16, room is 96 and (96 - 12) / 16
    // is 5, so 6 elements fit: the last one ends at 4 + 80 + 12 = 96. A seventh would end at 112.
    // The tests before the division keep room - element from wrapping.
    if (v.length < a.offset || element > room || (a.count - 1) > (room - element) / a.stride)
        return fail_.at(
            path, std::to_string(a.count) + " elements of stride " + std::to_string(a.stride) +
                      " from byte " + std::to_string(a.offset) + " lie outside buffer view " +
                      std::to_string(a.view) + " of " + std::to_string(v.length) + " bytes");
    return true;
}

bool Reader::check_accessors()
{
    const Json* accessors = array_of(doc_, "accessors");
    if (!accessors)
        return true;
    // The vector gets its full size at once and does not grow later, so the references to its
    // elements held in decode and decode_draco stay valid.
    accessors_.resize(accessors->size());
    for (std::size_t i = 0; i < accessors->size(); ++i)
        if (!check_accessor(i, accessors_[i]))
            return false;
    return true;
}

// A double holds every one of the component types exactly, 32-bit integers included, so one return
// type serves positions, indices and the min and max of Draco data.
double load_le(ValueType type, const std::uint8_t* p)
{
    if constexpr (std::endian::native == std::endian::little)
        return load_value(type, p);
    // Eight bytes are the widest component, a Float64. Turned round, they are in the order
    // load_value expects on this machine.
    std::uint8_t b[8];
    const std::size_t n = value_size(type);
    for (std::size_t k = 0; k < n; ++k)
        b[k] = p[n - 1 - k];
    return load_value(type, b);
}

// Each triangle primitive with KHR_draco_mesh_compression is decoded into
// the buffer of decoded data: its accessors get plain views of it and the
// extension goes, so that it reads, and is written, as an uncompressed one.
// Primitives of other modes are carried as they are, compressed.
bool Reader::decode_draco_primitives()
{
    const Json* meshes = array_of(doc_, "meshes");
    if (!meshes)
        return true;
    // How many primitives name each accessor: a decoded one must be a
    // primitive's own, since its data comes from that primitive alone.
    std::vector<std::size_t> uses(accessors_.size(), 0);
    // A number that names no accessor is passed over here without an error; get_index reports it
    // once the primitive itself is read.
    auto use = [&](const Json& v) {
        if (v.is_number_unsigned() && v.get<std::uint64_t>() < uses.size())
            ++uses[v.get<std::size_t>()];
    };
    for (const Json& mesh : *meshes)
        if (const Json* list = mesh.is_object() ? array_of(mesh, "primitives") : nullptr)
            for (const Json& p : *list) {
                if (!p.is_object())
                    continue;
                if (p.contains("attributes") && p["attributes"].is_object())
                    for (const Json& a : p["attributes"])
                        use(a);
                if (p.contains("indices"))
                    use(p["indices"]);
            }
    bool any = false;
    // A second pass over the same primitives, because fill needs the counts from all meshes before
    // the first accessor is rewritten.
    for (std::size_t mi = 0; mi < meshes->size(); ++mi) {
        const Json* list =
            (*meshes)[mi].is_object() ? array_of((*meshes)[mi], "primitives") : nullptr;
        for (std::size_t pi = 0; list && pi < list->size(); ++pi) {
            const Json& p = (*list)[pi];
            // An absent mode means triangles, so the default has to be given for the comparison to
            // hold.
            if (!p.is_object() || !p.contains("extensions") || !p["extensions"].is_object() ||
                !p["extensions"].contains(gltf::draco_extension) ||
                p.value("mode", std::uint64_t{gltf::mode_triangles}) != gltf::mode_triangles)
                continue;
            if (!decode_draco(
                    p, "/meshes/" + std::to_string(mi) + "/primitives/" + std::to_string(pi), uses))
                return false;
            // decode_draco has finished with the extension by now. It must go from the JSON, since
            // the primitive's accessors now describe plain data.
            Json& extensions = doc_["meshes"][mi]["primitives"][pi]["extensions"];
            extensions.erase(gltf::draco_extension);
            if (extensions.empty())
                doc_["meshes"][mi]["primitives"][pi].erase("extensions");
            any = true;
        }
    }
    if (any)
        decoded_names_.push_back(gltf::draco_extension);
    return true;
}

// Decodes the data, then fills the accessors of the listed attributes and last the one of the
// indices. Each is changed in accessors_ and in doc_ together, so that the reader and the JSON
// kept for the writer agree.
bool Reader::decode_draco(const Json& p, const std::string& path,
                          const std::vector<std::size_t>& uses)
{
    const std::string epath = path + "/extensions/" + gltf::draco_extension;
    const Json& x = p["extensions"][gltf::draco_extension];
    if (!x.is_object() || !x.contains("attributes") || !x["attributes"].is_object())
        return fail_.at(epath, "needs a bufferView and an object of attributes");
    std::uint64_t view = 0, indices = 0;
    if (!get_index(x, "bufferView", epath, fail_, views_.size(), "buffer view", &view))
        return false;
    if (!p.contains("attributes") || !p["attributes"].is_object())
        return fail_.at(path, "no attributes");
    if (!p.contains("indices"))
        return fail_.at(path, "a Draco primitive without indices");
    if (!get_index(p, "indices", path, fail_, accessors_.size(), "accessor", &indices))
        return false;
    std::string why;
    // The bytes may lie in decoded_ itself, when the view was meshopt-compressed. They are used up
    // here, before fill asks for room and may move them.
    const std::unique_ptr<gltf::DracoMesh> mesh = gltf::DracoMesh::decode(
        view_bytes(view), static_cast<std::size_t>(views_[view].length), &why);
    if (!mesh)
        return fail_.at(epath + "/bufferView", why);
    // The accessor of one decoded attribute (or of the indices): it must be
    // the primitive's own, of as many elements as the data holds; it gets a
    // view of the decoded bytes, and min/max of them where it had them.
    auto fill = [&](std::uint64_t index, std::uint64_t count, std::uint32_t target, auto&& decode) {
        Accessor& a = accessors_[index];
        const std::string apath = accessor_path(index);
        // A second primitive naming the accessor would find this one's data in it, or overwrite it
        // with its own, so a count above 1 is refused.
        if (uses[index] > 1)
            return fail_.at(apath, "an accessor of a Draco primitive that another primitive "
                                   "names too");
        if (a.sparse)
            return fail_.at(apath + "/sparse", "a sparse accessor of a Draco primitive");
        // The room is sized by the accessor's count, while the decoder writes as many elements as
        // the Draco mesh has; unequal counts would write past the room or leave a part unfilled.
        if (a.count != count)
            return fail_.at(apath + "/count", std::to_string(a.count) +
                                                  " elements, but the Draco data holds " +
                                                  std::to_string(count));
        const std::uint64_t element = value_size(a.type) * a.components;
        const std::uint64_t at = decoded_room(a.count * element);
        if (!decode(a, decoded_.data() + at))
            return false;
        // From here on the accessor reads as any packed one does, and the JSON is brought to the
        // same state.
        a.has_view = true;
        a.view = add_decoded_view(at, a.count * element, target);
        a.offset = 0;
        a.stride = element;
        Json& j = doc_["accessors"][index];
        j["bufferView"] = a.view;
        j.erase("byteOffset");
        // Draco commonly quantizes values, so the decoded ones can differ a little from those the
        // file's min and max were taken from. Accessors that had neither get neither.
        if (j.contains("min") || j.contains("max")) {
            Json lo = Json::array(), hi = Json::array();
            for (std::uint32_t c = 0; c < a.components; ++c) {
                // Starting from the infinities, the first value replaces both: 3, -1 and 2 end as
                // -1 and 3. A NaN compares false and leaves both as they are.
                double l = INFINITY, h = -INFINITY;
                for (std::uint64_t i = 0; i < a.count; ++i) {
                    const double v = load_le(a.type, decoded_.data() + at + i * element +
                                                         c * value_size(a.type));
                    l = std::min(l, v);
                    h = std::max(h, v);
                }
                // Stored as an integer, a limit is printed as 255; as a double it would become
                // 255.0.
                if (is_integer_type(a.type)) {
                    lo.push_back(static_cast<std::int64_t>(l));
                    hi.push_back(static_cast<std::int64_t>(h));
                } else {
                    lo.push_back(l);
                    hi.push_back(h);
                }
            }
            j["min"] = std::move(lo);
            j["max"] = std::move(hi);
        }
        return true;
    };
    const Json& ids = x["attributes"];
    const Json& attrs = p["attributes"];
    // Goes by the extension's list. An attribute of the primitive that is not in it keeps its
    // accessor and is read from its own view.
    for (auto it = ids.begin(); it != ids.end(); ++it) {
        const std::string ipath = epath + "/attributes";
        std::uint64_t id = 0, accessor = 0;
        if (!get_uint(ids, it.key().c_str(), ipath, fail_, &id))
            return false;
        if (!attrs.contains(it.key()))
            return fail_.at(ipath + "/" + it.key(), "names no attribute of the primitive");
        if (!get_index(attrs, it.key().c_str(), path + "/attributes", fail_, accessors_.size(),
                       "accessor", &accessor))
            return false;
        // Tested before the cast below, which would otherwise turn 2^32 + 1 into the id 1.
        if (id > std::numeric_limits<std::uint32_t>::max())
            return fail_.at(ipath + "/" + it.key(), "no Draco attribute id");
        if (!fill(accessor, mesh->points(), gltf::target_array,
                  [&](const Accessor& a, std::uint8_t* out) {
                      // A refusal by attribute leaves its reason in why; fail_.at adds the path
                      // and returns false, which then is the result of the whole expression.
                      return mesh->attribute(static_cast<std::uint32_t>(id), a.type, a.components,
                                             out, &why) ||
                             fail_.at(ipath + "/" + it.key(), why);
                  }))
            return false;
    }
    // indices writes one number of this type per corner, and only with a single component is that
    // the same as the room fill takes.
    const Accessor& ia = accessors_[indices];
    if (ia.components != 1 || !(ia.type == ValueType::UInt8 || ia.type == ValueType::UInt16 ||
                                ia.type == ValueType::UInt32))
        return fail_.at(accessor_path(indices),
                        "indices must be SCALAR of an unsigned integer type");
    // The largest index is points - 1: 256 points fit UInt8, 257 need a wider type. Without the
    // test for zero points the subtraction would wrap.
    if (mesh->points() > 0 && static_cast<double>(mesh->points() - 1) > integer_type_max(ia.type))
        return fail_.at(accessor_path(indices) + "/componentType",
                        "too small a type for the Draco data's " + std::to_string(mesh->points()) +
                            " points");
    // 12 triangles need an accessor of 36 elements. As check_accessor wants at least one element,
    // a Draco mesh without triangles fails on the count.
    return fill(indices, 3 * mesh->triangles(), gltf::target_element_array,
                [&](const Accessor& a, std::uint8_t* out) {
                    mesh->indices(a.type, out);
                    return true;
                });
}

// The buffer of decoded data joins the file's; the extensions decoded leave
// extensionsUsed and extensionsRequired where nothing uses them any more, and
// the JSON kept for the writer is the decoded file's.
void Reader::finish_decoding()
{
    if (decoded_names_.empty())
        return;
    // Added last in the JSON and in source_->buffers, the buffer gets the number decoded_buffer_,
    // which the decoded views already name. view_bytes sees from the size that it has moved there.
    if (has_decoded_) {
        if (!doc_.contains("buffers") || !doc_["buffers"].is_array())
            doc_["buffers"] = Json::array();
        doc_["buffers"].push_back({{"byteLength", decoded_.size()}});
        source_->buffers.push_back(std::move(decoded_));
    }
    // No view uses the meshopt extension after decode_meshopt_views, so the fallback marks on the
    // buffers go too.
    for (Json& b : doc_["buffers"])
        if (b.is_object() && b.contains("extensions") && b["extensions"].is_object()) {
            b["extensions"].erase(gltf::meshopt_extension);
            if (b["extensions"].empty())
                b.erase("extensions");
        }
    // Draco primitives of other modes stay compressed, and as long as one is left the extension's
    // name must stay in both lists.
    bool draco_left = false;
    if (const Json* meshes = array_of(doc_, "meshes"))
        for (const Json& mesh : *meshes)
            if (const Json* list = mesh.is_object() ? array_of(mesh, "primitives") : nullptr)
                for (const Json& p : *list)
                    draco_left = draco_left || (p.is_object() && p.contains("extensions") &&
                                                p["extensions"].is_object() &&
                                                p["extensions"].contains(gltf::draco_extension));
    for (const char* list : {"extensionsUsed", "extensionsRequired"}) {
        const auto it = doc_.find(list);
        if (it == doc_.end() || !it->is_array())
            continue;
        Json kept = Json::array();
        for (const Json& name : *it)
            if (!(name == gltf::meshopt_extension ||
                  (name == gltf::draco_extension && !draco_left)))
                kept.push_back(name);
        // glTF does not allow these lists to be empty, so an empty one is removed as a member.
        if (kept.empty())
            doc_.erase(list);
        else
            *it = std::move(kept);
    }
    // Comes last, since the text must hold all the changes made above and in the decoding stages.
    source_->json = doc_.dump();
    source_->decoded = decoded_names_;
}

// Writes the base elements first and the sparse ones over them. The caller must have sized the map
// or the points to base + count, and the map must have at least the accessor's components.
bool Reader::decode(std::size_t index, ValueMap* map, std::size_t base, Mesh& m)
{
    const Accessor& a = accessors_[index];
    const std::size_t cs = value_size(a.type);
    // With the same type on a little-endian machine a row is copied as bytes; otherwise each
    // component goes through a double. Where the map has more components than the accessor, the
    // remaining ones stay zero.
    const bool same = map && map->type == a.type && std::endian::native == std::endian::little;
    auto put = [&](std::size_t i, const std::uint8_t* src) {
        // Three components are read without a look at a.components, which holds because
        // read_primitives passes a null map only for a Float32 VEC3 POSITION.
        if (!map) {
            m.points[base + i] = {load_le(a.type, src), load_le(a.type, src + cs),
                                  load_le(a.type, src + 2 * cs)};
        } else if (same) {
            std::memcpy(map->row(base + i), src, cs * a.components);
        } else {
            for (std::uint32_t c = 0; c < a.components; ++c)
                map->set(base + i, c, load_le(a.type, src + c * cs));
        }
    };
    if (a.has_view) {
        const std::uint8_t* bytes = view_bytes(a.view) + a.offset;
        for (std::size_t i = 0; i < a.count; ++i)
            put(i, bytes + i * a.stride);
    } else if (!map) {
        for (std::size_t i = 0; i < a.count; ++i)
            m.points[base + i] = {};
    } // a map's rows are zeros already
    // The base elements are in place now, as the sparse values replace some of them and would be
    // lost if written first.
    if (!a.sparse)
        return true;
    const std::string path = accessor_path(index) + "/sparse";
    const Json& s = *a.sparse;
    std::uint64_t count = 0;
    if (!s.is_object() || !s.contains("indices") || !s.contains("values") ||
        !get_uint(s, "count", path, fail_, &count))
        return fail_.at(path, "needs a count, indices and values");
    if (count == 0 || count > a.count)
        return fail_.at(path + "/count", "must be from 1 to the accessor's count");
    const Json& ij = s["indices"];
    const Json& vj = s["values"];
    constexpr std::uint64_t zero = 0;
    std::uint64_t iview = 0, ioffset = 0, icode = 0, vview = 0, voffset = 0;
    if (!get_index(ij, "bufferView", path + "/indices", fail_, views_.size(), "buffer view",
                   &iview) ||
        !get_uint(ij, "byteOffset", path + "/indices", fail_, &ioffset, &zero) ||
        !get_uint(ij, "componentType", path + "/indices", fail_, &icode) ||
        !get_index(vj, "bufferView", path + "/values", fail_, views_.size(), "buffer view",
                   &vview) ||
        !get_uint(vj, "byteOffset", path + "/values", fail_, &voffset, &zero))
        return false;
    ValueType itype;
    if (!gltf::component_type(static_cast<std::int64_t>(icode), &itype) ||
        !(itype == ValueType::UInt8 || itype == ValueType::UInt16 || itype == ValueType::UInt32))
        return fail_.at(path + "/indices/componentType", "must be an unsigned integer type");
    const std::uint64_t element = cs * a.components;
    // Dividing the room avoids a product that could overflow: a view of 20 bytes with offset 4
    // holds (20 - 4) / 2 = 8 UInt16 indices.
    if (ioffset > views_[iview].length ||
        count > (views_[iview].length - ioffset) / value_size(itype))
        return fail_.at(path + "/indices", "lie outside their buffer view");
    if (voffset > views_[vview].length || count > (views_[vview].length - voffset) / element)
        return fail_.at(path + "/values", "lie outside their buffer view");
    const std::uint8_t* indices = view_bytes(iview) + ioffset;
    const std::uint8_t* values = view_bytes(vview) + voffset;
    for (std::size_t k = 0; k < count; ++k) {
        // An index of up to 32 bits is exact in a double. It is compared with the count before put
        // turns it into a row to write to.
        const double at = load_le(itype, indices + k * value_size(itype));
        if (at >= static_cast<double>(a.count))
            return fail_.at(path + "/indices",
                            "index " + std::to_string(static_cast<std::uint64_t>(at)) +
                                " is past the accessor's " + std::to_string(a.count) + " elements");
        // Sparse values are packed, whatever the stride of the base view. If an index came twice,
        // the later value would stay.
        put(static_cast<std::size_t>(at), values + k * element);
    }
    return true;
}

// One accessor of a primitive together with the map it fills: the attribute's own name, or
// target_map_name's for a morph target. The path is kept for messages given after the JSON has
// been walked.
struct Attribute {
    std::string map; // the per-point map's name
    std::uint64_t accessor;
    std::string path;
};

// Works in two passes: the first checks the primitives and settles the type and width of each map,
// the second decodes into storage sized once for all of them.
bool Reader::read_primitives(Mesh& m)
{
    const Json* meshes = array_of(doc_, "meshes");
    if (!meshes)
        return true;
    // A triangle primitive that will be read. indices stays null when the file gives none, and the
    // vertices are then taken in order, three to a triangle.
    struct Primitive {
        std::uint32_t mesh, index;
        std::uint64_t vertices;
        std::vector<Attribute> attributes;
        const Json* indices;
        std::string path;
    };
    std::vector<Primitive> prims;
    std::map<std::uint32_t, std::uint64_t> other_modes;
    std::uint64_t quantized = 0;
    // What each map holds over all primitives: one type (Float64 where they
    // differ, which holds each exactly) and the most components.
    std::vector<ValueMap> maps;
    // A COLOR_0 of four UInt8 in one primitive and three UInt16 in another gives a Float64 map of
    // four components. Once it is Float64 it stays so, and the map gets its rows only when the
    // number of points is known.
    auto map_for = [&](const std::string& name, const Accessor& a) {
        for (ValueMap& v : maps)
            if (v.name == name) {
                if (v.type != a.type)
                    v.type = ValueType::Float64;
                v.components = std::max(v.components, a.components);
                return;
            }
        ValueMap v;
        v.name = name;
        v.type = a.type;
        v.components = a.components;
        maps.push_back(std::move(v));
    };
    for (std::size_t mi = 0; mi < meshes->size(); ++mi) {
        const std::string mpath = "/meshes/" + std::to_string(mi);
        const Json& mesh = (*meshes)[mi];
        const Json* list = mesh.is_object() ? array_of(mesh, "primitives") : nullptr;
        if (!list)
            return fail_.at(mpath, "no primitives");
        for (std::size_t pi = 0; pi < list->size(); ++pi) {
            const std::string path = mpath + "/primitives/" + std::to_string(pi);
            const Json& p = (*list)[pi];
            if (!p.is_object() || !p.contains("attributes") || !p["attributes"].is_object())
                return fail_.at(path, "no attributes");
            constexpr std::uint64_t triangles = gltf::mode_triangles;
            std::uint64_t mode = 0;
            if (!get_uint(p, "mode", path, fail_, &mode, &triangles))
                return false;
            const Json& attrs = p["attributes"];
            Primitive prim{static_cast<std::uint32_t>(mi),
                           static_cast<std::uint32_t>(pi),
                           0,
                           {},
                           nullptr,
                           path};
            // The prefix only serves as a switch: when it is empty the attribute's key names the
            // map, otherwise target_map_name makes the name from the target's number.
            auto add_attributes = [&](const Json& object, const std::string& apath,
                                      const std::string& prefix, std::size_t target) {
                for (auto it = object.begin(); it != object.end(); ++it) {
                    std::uint64_t index = 0;
                    if (!get_index(object, it.key().c_str(), apath, fail_, accessors_.size(),
                                   "accessor", &index))
                        return false;
                    prim.attributes.push_back(
                        {prefix.empty() ? it.key() : gltf::target_map_name(target, it.key()), index,
                         apath + "/" + it.key()});
                }
                return true;
            };
            if (!add_attributes(attrs, path + "/attributes", "", 0))
                return false;
            if (const Json* targets = array_of(p, "targets"))
                for (std::size_t t = 0; t < targets->size(); ++t)
                    if (!(*targets)[t].is_object() ||
                        !add_attributes((*targets)[t], path + "/targets/" + std::to_string(t),
                                        "target", t))
                        return fail_.at(path + "/targets/" + std::to_string(t),
                                        "not an object of accessors");
            const auto position = attrs.find("POSITION");
            // Comes after add_attributes, so that the accessor numbers of a primitive that is only
            // carried are checked as well.
            if (mode != gltf::mode_triangles) {
                ++other_modes[static_cast<std::uint32_t>(mode)];
                continue;
            }
            if (position == attrs.end())
                return fail_.at(path + "/attributes", "no POSITION");
            // POSITION first: the points are made from it.
            std::stable_partition(prim.attributes.begin(), prim.attributes.end(),
                                  [](const Attribute& a) { return a.map == "POSITION"; });
            const Accessor& pa = accessors_[prim.attributes.front().accessor];
            // Left out of prims and of the maps, such a primitive adds neither points nor a piece
            // to the mesh and lives on in the JSON alone.
            if (pa.type != ValueType::Float32 || pa.components != 3) {
                ++quantized;
                continue;
            }
            prim.vertices = pa.count;
            // decode writes rows base to base + count of each map, so a larger count would run
            // into the next primitive's rows or past the end.
            for (const Attribute& a : prim.attributes)
                if (accessors_[a.accessor].count != prim.vertices)
                    return fail_.at(a.path, "an accessor of " +
                                                std::to_string(accessors_[a.accessor].count) +
                                                " elements where POSITION has " +
                                                std::to_string(prim.vertices));
            if (const auto idx = p.find("indices"); idx != p.end())
                prim.indices = &*idx;
            for (const Attribute& a : prim.attributes)
                if (a.map != "POSITION")
                    map_for(a.map, accessors_[a.accessor]);
            prims.push_back(std::move(prim));
        }
    }
    for (const auto& [mode, count] : other_modes)
        warnings_.add([&] { return fail_.name(); },
                      "primitives of mode " + std::to_string(mode) +
                          " (not triangles) carried unchanged, not cleaned",
                      count);
    if (quantized)
        warnings_.add([&] { return fail_.name(); },
                      "primitives whose POSITION is not float VEC3 carried unchanged, not cleaned",
                      quantized);

    // Summed in 64 bits and tested before anything is sized, because the mesh names its points
    // with 32-bit numbers.
    std::uint64_t points = 0;
    for (const Primitive& p : prims)
        points += p.vertices;
    if (points > max_elements)
        return fail_.at("/meshes", "too many vertices for one mesh");
    m.points.resize(static_cast<std::size_t>(points));
    m.point_flags.assign(m.points.size(), 0);
    ValueMap piece;
    piece.name = piece_map;
    piece.type = ValueType::UInt32;
    piece.resize(m.points.size());
    // Each map gets a row for every point of the mesh, so a primitive without that attribute keeps
    // zeros in its rows.
    for (ValueMap& v : maps)
        v.resize(m.points.size());
    // The first point of the current primitive. Primitives of 4 and 3 vertices start at 0 and 4,
    // and base ends at 7.
    std::size_t base = 0;
    std::vector<std::uint32_t> tri;
    for (std::size_t k = 0; k < prims.size(); ++k) {
        const Primitive& p = prims[k];
        for (const Attribute& a : p.attributes) {
            // Stays null for POSITION alone, which tells decode to write the points; map_for has
            // made a map for each of the others.
            ValueMap* map = nullptr;
            if (a.map != "POSITION")
                for (ValueMap& v : maps)
                    if (v.name == a.map)
                        map = &v;
            if (!decode(a.accessor, map, base, m))
                return false;
        }
        // The piece number is the place in prims, where skipped primitives do not count: if the
        // file's second of three is carried unread, the first and third are pieces 0 and 1.
        // source_->primitives[k] tells where piece k came from.
        const auto key = static_cast<std::uint32_t>(k);
        for (std::size_t i = 0; i < p.vertices; ++i)
            std::memcpy(piece.row(base + i), &key, sizeof key);
        const std::size_t n = static_cast<std::size_t>(p.vertices);
        tri.clear();
        if (p.indices) {
            std::uint64_t index = 0;
            if (!p.indices->is_number_unsigned() ||
                (index = p.indices->get<std::uint64_t>()) >= accessors_.size())
                return fail_.at(p.path + "/indices", "must name an accessor");
            const Accessor& a = accessors_[index];
            const std::string apath = accessor_path(index);
            if (a.components != 1 || !(a.type == ValueType::UInt8 || a.type == ValueType::UInt16 ||
                                       a.type == ValueType::UInt32))
                return fail_.at(apath, "indices must be SCALAR of an unsigned integer type");
            if (a.count % 3 != 0)
                return fail_.at(apath + "/count",
                                std::to_string(a.count) + " indices do not make whole triangles");
            // Going through a UInt32 map widens 8- and 16-bit indices and lets decode handle
            // sparse ones too. As a map is given, m is not touched.
            ValueMap values;
            values.type = ValueType::UInt32;
            values.resize(static_cast<std::size_t>(a.count));
            if (!decode(index, &values, 0, m))
                return false;
            tri.resize(static_cast<std::size_t>(a.count));
            std::memcpy(tri.data(), values.data.data(), tri.size() * sizeof(std::uint32_t));
            // Compared with this primitive's own n before base is added. Afterwards a wrong index
            // could name a point of the next primitive and go unnoticed.
            for (std::size_t c = 0; c < tri.size(); ++c)
                if (tri[c] >= n)
                    return fail_.at(apath, "index " + std::to_string(tri[c]) + " (element " +
                                               std::to_string(c) + ") is out of range: " + p.path +
                                               " has " + std::to_string(n) + " vertices");
        } else {
            if (n % 3 != 0)
                return fail_.at(p.path, std::to_string(n) +
                                            " vertices without indices do not make whole "
                                            "triangles");
            tri.resize(n);
            for (std::size_t c = 0; c < n; ++c)
                tri[c] = static_cast<std::uint32_t>(c);
        }
        if (m.poly_points.size() + tri.size() > max_elements)
            return fail_.at(p.path, "too many triangles for one mesh");
        // With a base of 4 the triangle 0, 1, 2 becomes 4, 5, 6. The sum fits 32 bits, since the
        // total of points was tested above.
        for (std::uint32_t& c : tri)
            c += static_cast<std::uint32_t>(base);
        m.poly_points.insert(m.poly_points.end(), tri.begin(), tri.end());
        // The fingerprint is 0 for now; read fills it in once the mesh is complete.
        source_->primitives.push_back({p.mesh, p.index, 0});
        base += n;
    }
    const std::size_t polygons = m.poly_points.size() / 3;
    m.poly_start.resize(polygons + 1);
    // Two triangles give 0, 3, 6: the extra entry at the end closes the last polygon.
    for (std::size_t f = 0; f <= polygons; ++f)
        m.poly_start[f] = static_cast<std::uint32_t>(3 * f);
    m.poly_flags.assign(polygons, 0);
    m.poly_kind.assign(polygons, PolyKind::Face);
    m.poly_surface.assign(polygons, 0);
    m.poly_part.assign(polygons, 0);
    // With no primitive read there are no points to mark, and the mesh goes without a piece map.
    if (!prims.empty())
        m.attrs.point.push_back(std::move(piece));
    for (ValueMap& v : maps)
        m.attrs.point.push_back(std::move(v));
    // Points with a NaN or an infinity are counted and reported in one warning; the file is still
    // read.
    std::uint64_t bad = 0;
    for (const Vec3& v : m.points)
        bad += !(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    if (bad)
        warnings_.add([&] { return fail_.name(); }, non_finite_warning, bad);
    return true;
}

bool Reader::read(const char* begin, const char* end, Scene* scene)
{
    const std::uint64_t size = static_cast<std::uint64_t>(end - begin);
    if (size >= 4 && load_le32(begin) == glb_magic) {
        glb_ = true;
        // 12 bytes of header and 8 of chunk header make 20, and the loads up to byte 19 below
        // depend on them.
        if (size < 20)
            return fail_.at_byte(size, "a GLB shorter than its 12-byte header and a chunk header");
        if (load_le32(begin + 4) != 2)
            return fail_.at_byte(4, "GLB version " + std::to_string(load_le32(begin + 4)) +
                                        " is not read: only version 2 is");
        // The length must match exactly, so both a file cut short and one with bytes after its end
        // are refused.
        if (load_le32(begin + 8) != size)
            return fail_.at_byte(8, "the header gives a length of " +
                                        std::to_string(load_le32(begin + 8)) +
                                        " bytes, but the file holds " + std::to_string(size));
        const std::uint64_t json_length = load_le32(begin + 12);
        if (load_le32(begin + 16) != chunk_json)
            return fail_.at_byte(16, "the first chunk is not the JSON chunk");
        // size is at least 20 here, so the subtraction cannot wrap. The length must be in bounds
        // before parse_json is given an end pointer made from it.
        if (json_length > size - 20 || json_length % 4 != 0)
            return fail_.at_byte(
                12, "a JSON chunk length of " + std::to_string(json_length) + " bytes" +
                        (json_length % 4 ? " (not a multiple of 4)" : " past the end of the file"));
        std::uint64_t at = 20 + json_length;
        while (at < size) {
            if (size - at < 8)
                return fail_.at_byte(at, "a chunk header cut short by the end of the file");
            const std::uint64_t length = load_le32(begin + at);
            const std::uint32_t type = load_le32(begin + at + 4);
            // At least 8 bytes are left, so size - at - 8 cannot wrap. The bound also keeps `at`
            // from passing size further down.
            if (length > size - at - 8 || length % 4 != 0)
                return fail_.at_byte(
                    at, "a chunk length of " + std::to_string(length) + " bytes" +
                            (length % 4 ? " (not a multiple of 4)" : " past the end of the file"));
            // Only a chunk directly after the JSON is taken as the binary one. An empty chunk sets
            // has_bin_ as well, so buffer 0 is then measured against zero bytes.
            if (type == chunk_bin && !has_bin_ && at == 20 + json_length) {
                has_bin_ = true;
                bin_.assign(begin + at + 8, begin + at + 8 + length);
            } else {
                warnings_.add([&] { return fail_.name() + ": byte " + std::to_string(at); },
                              "a GLB chunk of an unknown type, not carried");
            }
            // A chunk of length 0 still moves `at` by its 8-byte header, so the loop comes to an
            // end.
            at += 8 + length;
        }
        if (!parse_json(begin + 20, begin + 20 + json_length, 20))
            return false;
    } else if (!parse_json(begin, end, 0)) {
        return false;
    }
    // The order matters: meshopt decoding rewrites views before they are checked, accessors are
    // checked against the finished views, and Draco decoding needs both to find its data and its
    // accessors.
    if (!refuse_compression() || !load_buffers() || !decode_meshopt_views() || !check_views() ||
        !check_accessors() || !decode_draco_primitives())
        return false;
    // Comes before read_primitives, so that source_ has its final buffers and JSON before the mesh
    // is built on them.
    finish_decoding();
    Mesh& m = scene->layers[0];
    if (!read_primitives(m))
        return false;
    // Taken from the finished mesh, with the maps' final types and widths, because the writer
    // compares its own fingerprints with these to tell unchanged pieces.
    const std::vector<std::uint64_t> prints =
        gltf::piece_fingerprints(m, source_->primitives.size());
    for (std::size_t k = 0; k < prints.size(); ++k)
        source_->primitives[k].fingerprint = prints[k];
    m.attrs.source = glb_ ? SourceFormat::Glb : SourceFormat::Gltf;
    // Gives the buffers, the JSON and the primitive list to the mesh; source_ is null afterwards,
    // so nothing below may use it.
    m.attrs.gltf.source = std::move(source_);
    return true;
}

} // namespace

// Looks at the first four bytes alone, and fewer than four are no GLB. A file that passes can
// still be refused by read.
bool sniff_glb(std::string_view head, std::uint64_t)
{
    return head.size() >= 4 && load_le32(head.data()) == glb_magic;
}

bool read_gltf(Input& in, const char* p, const std::string& name, Scene* scene, std::string* error,
               Warnings& warnings)
{
    in.set_binary();
    // Goes on until the input has no more to give, since the JSON parser and the GLB length checks
    // need the whole file between p and in.end().
    while (in.more(&p)) {
    }
    // The loop also ends when reading fails, so that case has to be told apart from the end of the
    // file.
    if (in.failed()) {
        *error = name + ": " + in.error();
        return false;
    }
    *scene = Scene{};
    Reader reader(name, error, warnings);
    try {
        return reader.read(p, in.end(), scene);
    } catch (const Json::exception& x) {
        // A member of another JSON type than glTF gives it where a check
        // above did not look first ("normalized": "yes").
        std::string what = x.what();
        // Drops the library's tag: "[json.exception.type_error.302] type must be boolean" keeps
        // only what follows the bracket.
        if (const std::size_t at = what.find("] "); at != what.npos)
            what = what.substr(at + 2);
        *error = name + ": a member of the wrong JSON type: " + what;
        *scene = Scene{};
        return false;
    }
}

} // namespace modhost::io_detail
