// The glTF writer. A scene read from glTF is written as its own JSON with
// only the primitives a command changed rewritten: their accessors and buffer
// views are new, appended after the file's own, and everything else (the
// other primitives' data included) is carried as it was; a file no command
// changed is written back byte for byte where its format stays. A scene from
// another format becomes one mesh of one primitive per layer, its values under
// the attribute names glTF gives them (gltf_convert.h).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "attribute_forms.h"
#include "engine/operations.h"
#include "gltf_convert.h"
#include "gltf_detail.h"
#include "gltf_io.h"
#include "gltf_uri.h"

namespace modhost::io_detail {

namespace {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// These go out through put_le32, lowest byte first, so the file shows the letters glTF, JSON and
// BIN in reading order.
constexpr std::uint32_t glb_magic = 0x46546c67;
constexpr std::uint32_t chunk_json = 0x4e4f534a;
constexpr std::uint32_t chunk_bin = 0x004e4942;

void pad_to_4(Bytes& b)
{
    while (b.size() % 4 != 0)
        b.push_back(0);
}

// The file is little-endian whatever the host, so a big-endian host reverses the value's bytes in
// place. p needs room for value_size(type) bytes.
void store_le(ValueType type, std::uint8_t* p, double v)
{
    store_value(type, p, v);
    if constexpr (std::endian::native != std::endian::little)
        std::reverse(p, p + value_size(type));
}

// The vertices and triangles of each piece, in the piece's own numbering.
struct Pieces {
    // As pieces_of returns them, each point listed here is used by a triangle of the same piece,
    // and the position in the list is the vertex number that `triangles` uses.
    std::vector<std::vector<std::uint32_t>> points;    // the mesh's points of each piece
    std::vector<std::vector<std::uint32_t>> triangles; // local numbers, three a triangle
};

// Numbers the points of each piece from 0, collects its faces as triangles in those numbers, then
// removes the vertices no triangle uses. Points and faces whose piece is `count` or more are
// passed over.
Pieces pieces_of(const Mesh& m, std::size_t count, Notes& notes)
{
    Pieces out;
    out.points.resize(count);
    out.triangles.resize(count);
    const ValueMap* piece = m.attrs.find_point(piece_map);
    std::vector<std::uint32_t> local(m.point_count(), 0);
    for (std::size_t i = 0; i < m.point_count(); ++i) {
        const std::uint32_t k = gltf::piece_of(piece, i);
        if (k >= count)
            continue;
        local[i] = static_cast<std::uint32_t>(out.points[k].size());
        out.points[k].push_back(static_cast<std::uint32_t>(i));
    }
    EarClipScratch scratch;
    std::vector<Vec3> corners;
    std::vector<std::uint32_t> tris;
    std::uint64_t split = 0;
    for (std::size_t p = 0; p < m.polygon_count(); ++p) {
        const std::uint32_t n = m.polygon_size(p);
        const std::uint32_t* q = m.polygon(p);
        if (m.poly_kind[p] != PolyKind::Face || n < 3) {
            notes.add(m.poly_kind[p] == PolyKind::Line     ? "lines not carried: glTF primitives "
                                                             "hold triangles here"
                      : m.poly_kind[p] == PolyKind::Points ? "point sets not carried: glTF "
                                                             "primitives hold triangles here"
                                                           : "faces of fewer than three points "
                                                             "not carried");
            continue;
        }
        // The first corner decides the piece of the whole face. The other corners have to lie in
        // the same piece, because the numbers in `local` mean something only within their own
        // piece.
        const std::uint32_t k = gltf::piece_of(piece, q[0]);
        if (k >= count)
            continue;
        std::vector<std::uint32_t>& t = out.triangles[k];
        if (n == 3) {
            t.insert(t.end(), {local[q[0]], local[q[1]], local[q[2]]});
            continue;
        }
        ++split;
        corners.clear();
        for (std::uint32_t c = 0; c < n; ++c)
            corners.push_back(m.points[q[c]]);
        tris.clear();
        // The result numbers the corners of this face, 0 to n - 1, so each goes through q to a
        // mesh point and then through `local` to the piece's vertex.
        ear_clip(corners.data(), n, tris, scratch);
        for (std::uint32_t c : tris)
            t.push_back(local[q[c]]);
    }
    if (split)
        notes.add(std::to_string(split) + (split == 1 ? " face" : " faces") +
                  " of more than three points written as triangles (the engine's "
                  "triangulation): glTF holds triangles");
    // A vertex no triangle uses is not drawn, and has no values to give (a
    // point of a line, or one a command left alone): it is left out.
    std::vector<std::uint32_t> renumber;
    for (std::size_t k = 0; k < count; ++k) {
        std::vector<std::uint32_t>& points = out.points[k];
        // Here no_value marks an unused vertex, and 0 is only a sign of use until the next loop
        // puts in the real number.
        renumber.assign(points.size(), no_value);
        for (std::uint32_t v : out.triangles[k])
            renumber[v] = 0;
        std::uint32_t kept = 0;
        for (std::size_t v = 0; v < points.size(); ++v)
            if (renumber[v] != no_value) {
                // Packing in place works because kept never passes v. With points {10, 11, 12, 13}
                // and triangles on 0, 2 and 3, the new numbers are 0, 1 and 2 and the points
                // become {10, 12, 13}; the order is kept.
                renumber[v] = kept;
                points[kept++] = points[v];
            }
        points.resize(kept);
        for (std::uint32_t& v : out.triangles[k])
            v = renumber[v];
    }
    return out;
}

class Writer {
  public:
    // The arrays it appends to are made first, so that references into the
    // document stay good while it writes.
    Writer(Json& doc, Bytes& bin) : doc_(doc), bin_(bin)
    {
        // An ordered_json object keeps its members in a vector, so adding one of these keys later
        // could move the other members and leave a reference to a primitive dangling.
        for (const char* key : {"accessors", "bufferViews"})
            if (!doc_.contains(key) || !doc_[key].is_array())
                doc_[key] = Json::array();
    }

    // A new buffer view of `bytes` at the end of the binary data.
    std::size_t add_view(const Bytes& bytes, std::uint32_t stride, std::uint32_t target)
    {
        // Padding goes in before the view and is not part of its length, so each new view starts
        // at a multiple of 4.
        pad_to_4(bin_);
        Json v = Json::object();
        // write_fresh uses this offset as it stands. In write_from_source it counts into the new
        // bytes alone, and pack_views later moves the view to its final place.
        v["buffer"] = 0;
        // An absent byteOffset means 0 in glTF. The offset has to be taken before the insert below
        // makes the data longer.
        if (!bin_.empty())
            v["byteOffset"] = bin_.size();
        v["byteLength"] = bytes.size();
        if (stride)
            v["byteStride"] = stride;
        v["target"] = target;
        bin_.insert(bin_.end(), bytes.begin(), bytes.end());
        Json& views = doc_["bufferViews"];
        views.push_back(std::move(v));
        return views.size() - 1;
    }

    // A new accessor of the `points` of `m` for one attribute: the positions
    // (map null) or a per-point map's rows, in `form`'s component type.
    std::size_t add_attribute(const Mesh& m, const std::vector<std::uint32_t>& points,
                              const ValueMap* map, const gltf::AttributeForm& form)
    {
        const std::size_t cs = value_size(form.type);
        const std::size_t element = cs * form.components;
        // Three UInt8 components make an element of 3 bytes and a stride of 4, the extra byte
        // staying zero; three Float32 make 12 and 12.
        const std::size_t stride = (element + 3) / 4 * 4; // vertex elements are 4-aligned
        Bytes bytes(points.size() * stride, 0);
        std::vector<double> lo(form.components, INFINITY), hi(form.components, -INFINITY);
        // A row can be copied as raw bytes only when the map already has the wanted type and
        // component count, is not varying, and the host stores numbers as the file does. Otherwise
        // each component is converted by store_le.
        const bool copy = map && map->type == form.type && map->components == form.components &&
                          !map->varying && std::endian::native == std::endian::little;
        for (std::size_t i = 0; i < points.size(); ++i) {
            std::uint8_t* out = bytes.data() + i * stride;
            const std::uint32_t p = points[i];
            if (copy)
                std::memcpy(out, map->row(p), element);
            for (std::uint32_t c = 0; c < form.components; ++c) {
                double v;
                if (!map) {
                    const Vec3& x = m.points[p];
                    // Narrowed to float before the bounds are taken, so that for a Float32
                    // accessor min and max equal the stored numbers exactly, not the wider ones of
                    // the mesh.
                    v = static_cast<float>(c == 0 ? x.x : c == 1 ? x.y : x.z);
                } else {
                    // Components the form has and the map lacks are filled with 0.
                    v = c < map->components ? map->get(p, c) : 0.0;
                }
                if (!copy)
                    store_le(form.type, out + c * cs, v);
                if (form.min_max) {
                    const double stored = copy ? load_value(form.type, out + c * cs) : v;
                    lo[c] = std::min(lo[c], stored);
                    hi[c] = std::max(hi[c], stored);
                }
            }
        }
        // A stride of 0 tells add_view to leave byteStride out, which in glTF means tightly packed
        // elements.
        const std::size_t view = add_view(
            bytes, stride != element ? static_cast<std::uint32_t>(stride) : 0, gltf::target_array);
        Json a = Json::object();
        a["bufferView"] = view;
        a["componentType"] = gltf::component_code(form.type);
        if (form.normalized)
            a["normalized"] = true;
        a["count"] = points.size();
        a["type"] = gltf::type_name(form.components);
        // With no points the bounds would still be infinite, and JSON has no way to write that.
        if (form.min_max && !points.empty()) {
            a["min"] = number_array(lo, form);
            a["max"] = number_array(hi, form);
        }
        return add_accessor(std::move(a));
    }

    // Writes the triangle numbers in the smallest type that fits. Up to 254 vertices take UInt8,
    // 255 to 65534 take UInt16 and more take UInt32, so no index can equal the largest value of
    // its type. Every number in `tris` has to be below `vertices`.
    std::size_t add_indices(const std::vector<std::uint32_t>& tris, std::size_t vertices)
    {
        const ValueType type = vertices <= 0xff     ? ValueType::UInt8
                               : vertices <= 0xffff ? ValueType::UInt16
                                                    : ValueType::UInt32;
        // glTF keeps each type's largest value for primitive restart.
        const ValueType used = vertices == 0xff     ? ValueType::UInt16
                               : vertices == 0xffff ? ValueType::UInt32
                                                    : type;
        const std::size_t cs = value_size(used);
        Bytes bytes(tris.size() * cs);
        // store_le takes a double, which holds every 32-bit index exactly.
        for (std::size_t i = 0; i < tris.size(); ++i)
            store_le(used, bytes.data() + i * cs, tris[i]);
        const std::size_t view = add_view(bytes, 0, gltf::target_element_array);
        Json a = Json::object();
        a["bufferView"] = view;
        a["componentType"] = gltf::component_code(used);
        a["count"] = tris.size();
        a["type"] = "SCALAR";
        return add_accessor(std::move(a));
    }

  private:
    // Integer component types get JSON integers, so a bound is written 255 and not 255.0.
    static Json number_array(const std::vector<double>& values, const gltf::AttributeForm& form)
    {
        Json out = Json::array();
        for (double v : values) {
            if (is_integer_type(form.type))
                out.push_back(static_cast<std::int64_t>(v));
            else
                out.push_back(v);
        }
        return out;
    }
    std::size_t add_accessor(Json a)
    {
        Json& accessors = doc_["accessors"];
        // no_place is larger than any array size, so unless in_place_of was called the accessor
        // goes to the end.
        if (replace_ < accessors.size()) {
            // In the place of the accessor it stands for, keeping its name.
            Json& old = accessors[replace_];
            if (old.contains("name"))
                a["name"] = old["name"];
            old = std::move(a);
            // The index is handed back and cleared in one step, so a request serves one accessor
            // only and the next is appended again.
            return std::exchange(replace_, no_place);
        }
        accessors.push_back(std::move(a));
        return accessors.size() - 1;
    }

    Json& doc_;
    Bytes& bin_;
    static constexpr std::size_t no_place = static_cast<std::size_t>(-1);
    std::size_t replace_ = no_place;

  public:
    // The next accessor takes the place of accessor `index` (which nothing
    // else names) instead of going at the end.
    void in_place_of(std::size_t index) { replace_ = index; }
};

// How many times each accessor is named: by primitives, skins, animation
// samplers and, to be safe, by any number under an extension's key that
// speaks of accessors or attributes.
std::vector<std::size_t> accessor_uses(const Json& doc)
{
    // A count of 1 lets write_from_source overwrite an accessor, so an error must be on the high
    // side: counting too many only keeps an old accessor that could have gone, while counting too
    // few would change data something else still uses.
    std::vector<std::size_t> uses(doc.contains("accessors") ? doc["accessors"].size() : 0, 0);
    auto use = [&](const Json& v) {
        if (v.is_number_unsigned() && v.get<std::size_t>() < uses.size())
            ++uses[v.get<std::size_t>()];
    };
    // Does nothing when the object lacks the key or holds something other than an array there, so
    // optional parts of the document need no checks at the calls.
    auto each = [&](const Json& object, const char* key, auto&& f) {
        if (object.is_object() && object.contains(key) && object[key].is_array())
            for (const Json& x : object[key])
                f(x);
    };
    each(doc, "meshes", [&](const Json& mesh) {
        each(mesh, "primitives", [&](const Json& p) {
            if (p.contains("attributes"))
                for (const Json& a : p["attributes"])
                    use(a);
            if (p.contains("indices"))
                use(p["indices"]);
            each(p, "targets", [&](const Json& t) {
                for (const Json& a : t)
                    use(a);
            });
        });
    });
    each(doc, "skins", [&](const Json& skin) {
        if (skin.contains("inverseBindMatrices"))
            use(skin["inverseBindMatrices"]);
    });
    each(doc, "animations", [&](const Json& a) {
        each(a, "samplers", [&](const Json& sampler) {
            for (const char* key : {"input", "output"})
                if (sampler.contains(key))
                    use(sampler[key]);
        });
    });
    // `inside` turns true below the first "extensions" key and stays so for everything nested in
    // it. Outside extensions nothing is counted here, so the uses counted above are not counted
    // twice. The lambda gets itself as `self` in order to recurse.
    auto in_extensions = [&](const Json& v, bool inside, auto&& self) -> void {
        if (v.is_object()) {
            for (auto it = v.begin(); it != v.end(); ++it) {
                const bool here = inside || it.key() == "extensions";
                // "ccessor" matches both "accessor" and a name such as "indexAccessor". Numbers
                // under an extension's "attributes" may be ids of another sort; they are counted
                // all the same, which errs on the high side.
                const bool names = here && (it.key().find("ccessor") != std::string::npos ||
                                            it.key() == "attributes");
                if (names && it->is_object())
                    for (const Json& x : *it)
                        use(x);
                else if (names)
                    use(*it);
                self(*it, here, self);
            }
        } else if (v.is_array()) {
            for (const Json& x : v)
                self(x, inside, self);
        }
    };
    in_extensions(doc, false, in_extensions);
    return uses;
}

// Calls f on every member named "bufferView" in the document, where glTF and
// its extensions name buffer views.
template <class F> void each_view_reference(Json& v, F&& f)
{
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            // f gets the number itself and may overwrite it, which is how pack_views renumbers.
            // Values under other keys, and a "bufferView" that is not an unsigned number, are
            // searched further down.
            if (it.key() == "bufferView" && it->is_number_unsigned())
                f(*it);
            else
                each_view_reference(*it, f);
        }
    } else if (v.is_array()) {
        for (Json& x : v)
            each_view_reference(x, f);
    }
}

// The one buffer of the file written: every buffer view something names,
// packed in their order (each at its old offset's place modulo 4, so that its
// accessors stay aligned) from the file's buffers or, for the views from
// `first_new` on, from the new bytes `fresh`; the views nothing names any
// more (a rewritten primitive's) are dropped with their bytes, and the rest
// renumbered.
Bytes pack_views(Json& doc, const GltfSource& source, const Bytes& fresh, std::size_t first_new)
{
    Json& views = doc["bufferViews"];
    // Serves twice: first as a mark, 1 for a view something names, then in the copying loop as the
    // view's new index.
    std::vector<std::size_t> to(views.size(), 0);
    // An accessor still in the document keeps its view alive even if no primitive names that
    // accessor. A view goes only when its accessor was replaced and nothing else refers to it.
    each_view_reference(doc, [&](Json& v) {
        if (v.get<std::size_t>() < to.size())
            to[v.get<std::size_t>()] = 1;
    });
    std::size_t total = fresh.size();
    for (const Bytes& b : source.buffers)
        total += b.size();
    Bytes out;
    out.reserve(total);
    Json kept = Json::array();
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (!to[i])
            continue;
        Json v = views[i];
        const std::size_t offset = v.value("byteOffset", std::size_t{0});
        const std::size_t length = v.value("byteLength", std::size_t{0});
        const std::size_t buffer = v.value("buffer", std::size_t{0});
        // Views from first_new on were made by Writer and their offsets count into `fresh`; the
        // earlier ones still count into the source buffer they name.
        const Bytes& from = i >= first_new ? fresh : source.buffers[buffer];
        // With 9 bytes out and an old offset of 6, one zero is added: 10 and 6 both leave 2 modulo
        // 4.
        while (out.size() % 4 != offset % 4)
            out.push_back(0);
        // The reader checked every view against its buffer.
        out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(offset),
                   from.begin() + static_cast<std::ptrdiff_t>(offset + length));
        v["buffer"] = 0;
        // The view's bytes were just appended, so its start is the size less its length. A start
        // of 0 is written only if the view had a byteOffset, which would otherwise keep its old
        // value.
        if (out.size() - length != 0 || v.contains("byteOffset"))
            v["byteOffset"] = out.size() - length;
        to[i] = kept.size();
        kept.push_back(std::move(v));
    }
    views = std::move(kept);
    // Each reference is visited once in this pass, so a number already replaced is not looked up a
    // second time as an old index.
    each_view_reference(doc, [&](Json& v) {
        if (v.get<std::size_t>() < to.size())
            v = to[v.get<std::size_t>()];
    });
    return out;
}

// The JSON's one buffer after `bin` is known: its length, and its bytes as a
// data: URI for a .gltf (a GLB holds them in its binary chunk).
void set_buffer(Json& doc, const Bytes& bin, bool glb)
{
    // A buffer of zero length is not valid glTF, so the member goes altogether.
    if (bin.empty()) {
        doc.erase("buffers");
        return;
    }
    // The first buffer's other members, such as its name, are kept; any further buffers disappear,
    // since pack_views has put all their views into one.
    Json buffer = doc.contains("buffers") && doc["buffers"].is_array() && !doc["buffers"].empty()
                      ? doc["buffers"][0]
                      : Json::object();
    buffer.erase("uri");
    buffer["byteLength"] = bin.size();
    if (!glb) {
        // ordered_json keeps the order of insertion, so a new object is needed to have the uri
        // come first.
        Json ordered = Json::object();
        ordered["uri"] = gltf::encode_data_uri(bin.data(), bin.size());
        for (auto it = buffer.begin(); it != buffer.end(); ++it)
            ordered[it.key()] = it.value();
        buffer = std::move(ordered);
    }
    doc["buffers"] = Json::array({buffer});
}

// A big-endian host swaps the four bytes first: 0x11223344 becomes 0x44332211, whose bytes in
// memory are then in file order.
void put_le32(Sink& sink, std::uint32_t v)
{
    if constexpr (std::endian::native != std::endian::little)
        v = (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
    sink.put_bytes(&v, 4);
}

// For a .gltf only the text is written and `bin` is ignored, so its bytes must already be in the
// JSON as a URI. For a GLB the size is checked before the first byte goes out, so a failure leaves
// the sink untouched.
bool put_file(Sink& sink, std::string json, const Bytes& bin, bool glb, std::string* error)
{
    if (!glb) {
        sink.put(json);
        return true;
    }
    // GLB chunks end on a multiple of 4, and the JSON chunk is filled with spaces so that it still
    // parses.
    while (json.size() % 4 != 0)
        json += ' ';
    // The 8 is the chunk's own length and type; 5 bytes of data make 8 + 8 = 16. Without data
    // there is no chunk at all.
    const std::size_t bin_chunk = bin.empty() ? 0 : 8 + (bin.size() + 3) / 4 * 4;
    const std::uint64_t total = 12 + 8 + json.size() + bin_chunk;
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        *error = "more than 4 GiB, which a GLB cannot hold";
        return false;
    }
    put_le32(sink, glb_magic);
    put_le32(sink, 2);
    put_le32(sink, static_cast<std::uint32_t>(total));
    put_le32(sink, static_cast<std::uint32_t>(json.size()));
    put_le32(sink, chunk_json);
    sink.put(json);
    if (!bin.empty()) {
        // The chunk length counts the padding, unlike the buffer's byteLength in the JSON, which
        // is the size before padding.
        put_le32(sink, static_cast<std::uint32_t>(bin_chunk - 8));
        put_le32(sink, chunk_bin);
        sink.put_bytes(bin.data(), bin.size());
        for (std::size_t i = bin.size(); i % 4 != 0; ++i)
            sink.put('\0');
    }
    return true;
}

std::string dump(const Json& doc, bool glb)
{
    // A GLB gets compact text, a .gltf an indent of 2 and a final newline. Invalid UTF-8 is
    // replaced, where the default handler would throw.
    return doc.dump(glb ? -1 : 2, ' ', false, Json::error_handler_t::replace) + (glb ? "" : "\n");
}

// A layer read from glTF, written over its own JSON.
bool write_from_source(Sink& sink, const Mesh& layer, bool glb, std::string* error, Notes& notes)
{
    const GltfSource& source = *layer.attrs.gltf.source;
    // Has to outlive m, which points to it when the layer needed folding.
    Mesh folded;
    const Mesh* m = &layer;
    if (has_point_corner_values(layer)) {
        folded = fold_point_corner_values(layer);
        m = &folded;
    }
    const std::size_t count = source.primitives.size();
    const std::vector<std::uint64_t> prints = gltf::piece_fingerprints(*m, count);
    std::vector<std::uint8_t> changed(count, 0);
    bool any = false;
    // The inner assignment stores this primitive's result and the outer |= gathers them. The
    // fingerprints are taken from the folded mesh, the same one that is written below.
    for (std::size_t k = 0; k < count; ++k)
        any |= changed[k] = prints[k] != source.primitives[k].fingerprint;
    // The bytes can stay where they are if source and target are both GLB or both .gltf, or if
    // there is no data to move.
    const bool same_form = glb == source.binary_chunk || source.buffers.empty();
    bool external = false;
    // The binary chunk is buffer 0 when there is one; a buffer besides it came from a file or a
    // data: URI.
    for (std::size_t b = source.binary_chunk ? 1 : 0; b < source.buffers.size(); ++b)
        external = true;
    Json doc = Json::parse(source.json);
    const bool decoded = !source.decoded.empty();
    if (decoded) {
        std::string names;
        for (const std::string& name : source.decoded)
            names += (names.empty() ? "" : " and ") + name;
        notes.add("compressed geometry (" + names + ") decoded and written uncompressed");
    }
    if (!any && same_form && !external && !decoded) {
        // As it was: the JSON text and the binary chunk, byte for byte.
        const Bytes none;
        return put_file(sink, source.json, source.binary_chunk ? source.buffers[0] : none, glb,
                        error);
    }
    // Buffers exist at this point, because an unchanged .gltf without any has returned above.
    if (!any && !glb && !source.binary_chunk && !decoded) {
        // Buffers in files or data: URIs: each becomes a data: URI of its own
        // and nothing else changes.
        bool data_only = true;
        for (const Json& b : doc["buffers"])
            data_only = data_only && b.contains("uri") &&
                        b["uri"].get<std::string>().substr(0, 5) == "data:";
        // The source text goes out as it stands only when every buffer is already a data: URI. If
        // one is in a separate file, the code goes on and gathers all of them into a single
        // buffer.
        if (data_only)
            return put_file(sink, source.json, {}, false, error);
    }
    Bytes fresh;
    Writer writer(doc, fresh);
    // Taken after Writer has made sure the array exists and before it adds a view, so this is the
    // number of the source's own views.
    const std::size_t first_new = doc["bufferViews"].size();
    // Counted before anything is rewritten, so the indices and counts are those of the source
    // document.
    const std::vector<std::size_t> uses = accessor_uses(doc);
    // Lets the next accessor overwrite the old one if this is its only use. A shared accessor
    // stays for its other users and the new one is appended.
    auto in_place = [&](const Json& old) {
        if (old.is_number_unsigned() && old.get<std::size_t>() < uses.size() &&
            uses[old.get<std::size_t>()] == 1)
            writer.in_place_of(old.get<std::size_t>());
    };
    Pieces pieces;
    // When only the container or the buffers change, no triangles are needed, and no notes about
    // lines or split faces are made.
    if (any)
        pieces = pieces_of(*m, count, notes);
    std::vector<std::vector<std::uint32_t>> dropped(doc.contains("meshes") ? doc["meshes"].size()
                                                                           : 0);
    for (std::size_t k = 0; k < count; ++k) {
        if (!changed[k])
            continue;
        const GltfPrimitiveSource& ps = source.primitives[k];
        Json& prim = doc["meshes"][ps.mesh]["primitives"][ps.primitive];
        if (pieces.triangles[k].empty()) {
            // Only noted for now: erasing it here would shift the primitive indices that later
            // entries of source.primitives rely on.
            dropped[ps.mesh].push_back(ps.primitive);
            continue;
        }
        const std::vector<std::uint32_t>& points = pieces.points[k];
        auto rewrite = [&](Json& attributes, const std::string& prefix_of) {
            for (auto it = attributes.begin(); it != attributes.end(); ++it) {
                // A morph target's attribute is looked up under a prefixed name, such as
                // "target0:POSITION". That differs from plain "POSITION", so the target's values
                // come from its map and not from the mesh's points.
                const std::string map_name =
                    prefix_of.empty() ? it.key() : prefix_of + ":" + it.key();
                const Json& old = doc["accessors"][it.value().get<std::size_t>()];
                // The new accessor keeps the component type, component count and normalization of
                // the old one. They are read out before add_attribute, which may grow the accessor
                // array and leave `old` dangling.
                gltf::AttributeForm form;
                gltf::component_type(old["componentType"].get<std::int64_t>(), &form.type);
                form.components = gltf::type_components(old["type"].get<std::string>());
                form.normalized = old.value("normalized", false);
                // glTF requires min and max on POSITION; other attributes get them only if the old
                // accessor had them.
                form.min_max = it.key() == "POSITION" || old.contains("min");
                const ValueMap* map =
                    map_name == "POSITION" ? nullptr : m->attrs.find_point(map_name);
                if (map_name != "POSITION" && !map) {
                    notes.add("attribute '" + map_name +
                              "' of a changed primitive left out: "
                              "the mesh no longer holds it");
                    continue;
                }
                // Has to come before the assignment below, while the attribute still holds the old
                // index.
                in_place(it.value());
                it.value() = writer.add_attribute(*m, points, map, form);
            }
        };
        rewrite(prim["attributes"], "");
        if (prim.contains("targets"))
            for (std::size_t t = 0; t < prim["targets"].size(); ++t)
                rewrite(prim["targets"][t], "target" + std::to_string(t));
        if (prim.contains("indices"))
            in_place(prim["indices"]);
        prim["indices"] = writer.add_indices(pieces.triangles[k], points.size());
    }
    for (std::size_t mi = 0; mi < dropped.size(); ++mi) {
        if (dropped[mi].empty())
            continue;
        Json& list = doc["meshes"][mi]["primitives"];
        // A mesh cannot simply be removed, since nodes refer to meshes by index. Nothing has been
        // written to the sink yet.
        if (dropped[mi].size() == list.size()) {
            *error = "mesh " + std::to_string(mi) +
                     " has no triangles left, and a glTF mesh "
                     "needs a primitive";
            return false;
        }
        // Sorting through reverse iterators puts the largest first. With 1 and 3 dropped, 3 is
        // erased before 1, so that the smaller index still points at the right primitive.
        std::sort(dropped[mi].rbegin(), dropped[mi].rend());
        for (std::uint32_t p : dropped[mi])
            list.erase(p);
        notes.add("primitives left without triangles left out of their mesh");
    }
    // The order matters: packing sets the final offsets, set_buffer then needs the finished bytes
    // for the length and the URI, and only after that is the JSON complete enough to dump.
    const Bytes bin = pack_views(doc, source, fresh, first_new);
    set_buffer(doc, bin, glb);
    return put_file(sink, dump(doc, glb), bin, glb, error);
}

// A scene from another format: one mesh, one primitive per layer.
bool write_fresh(Sink& sink, const Scene& scene, bool glb, std::string* error, Notes& notes)
{
    Json doc = Json::object();
    doc["asset"] = {{"version", "2.0"}, {"generator", "modhost"}};
    Json primitives = Json::array();
    // Writer appends straight to the final buffer here, so the views need no packing afterwards.
    Bytes bin;
    Writer writer(doc, bin);
    for (const Mesh& layer : scene.layers) {
        if (layer.empty())
            continue;
        const gltf::GltfForm form = gltf::gltf_form(layer, notes);
        const Pieces pieces = pieces_of(form.mesh, 1, notes);
        // Tested before the first accessor is made, so a layer without triangles leaves no unused
        // data in the document.
        if (pieces.triangles[0].empty())
            continue;
        Json prim = Json::object();
        Json attributes = Json::object();
        attributes["POSITION"] = writer.add_attribute(form.mesh, pieces.points[0], nullptr,
                                                      {ValueType::Float32, 3, false, true});
        // Each a.map has to name a point map of form.mesh: add_attribute takes a null map to mean
        // the positions and would write those under this name.
        for (const gltf::GltfForm::Attribute& a : form.attributes)
            attributes[a.name] = writer.add_attribute(form.mesh, pieces.points[0],
                                                      form.mesh.attrs.find_point(a.map), a.form);
        prim["attributes"] = std::move(attributes);
        prim["indices"] = writer.add_indices(pieces.triangles[0], pieces.points[0].size());
        primitives.push_back(std::move(prim));
    }
    if (primitives.empty()) {
        *error = "no triangles to write, and a glTF mesh needs some";
        return false;
    }
    doc["scene"] = 0;
    // The inner braces form an object, so this is [{"nodes": [0]}]: one scene with one node, which
    // holds the one mesh.
    doc["scenes"] = Json::array({{{"nodes", Json::array({0})}}});
    doc["nodes"] = Json::array({{{"mesh", 0}}});
    doc["meshes"] = Json::array({{{"primitives", std::move(primitives)}}});
    set_buffer(doc, bin, glb);
    return put_file(sink, dump(doc, glb), bin, glb, error);
}

bool write_gltf_scene(Sink& sink, const Scene& scene, bool glb, std::string* error, Notes& notes)
{
    // The scene needs at least one layer. The first alone decides the route: if it has a glTF
    // source, its document is rewritten, otherwise a new one is built from all layers.
    const Mesh& first = scene.layers.front();
    if (!first.attrs.gltf.source)
        return write_fresh(sink, scene, glb, error, notes);
    for (std::size_t l = 1; l < scene.layers.size(); ++l)
        if (!scene.layers[l].empty())
            notes.add("layers after the first not carried: the glTF file is written from the "
                      "first layer's");
    return write_from_source(sink, first, glb, error, notes);
}

} // namespace

// JSON errors from parsing, member access or dumping end up in *error; other exceptions pass
// through. The JSON work is finished before put_file starts, so such an error leaves no partial
// file in the sink.
bool write_gltf(Sink& sink, const Scene& scene, MeshFormat format, std::string* error, Notes& notes)
{
    try {
        return write_gltf_scene(sink, scene, format == MeshFormat::Glb, error, notes);
    } catch (const Json::exception& x) {
        *error = std::string("the glTF document could not be written: ") + x.what();
        return false;
    }
}

} // namespace modhost::io_detail
