// KHR_draco_mesh_compression primitives, decoded by libdraco. The decoder's
// own checks are not taken on trust: every point's value index and every
// corner is checked against what the decoded mesh holds before it is read.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include <draco/compression/decode.h>
#include <draco/mesh/mesh.h>

#include "gltf_compression.h"

namespace modhost::io_detail::gltf {

// Decodes one Draco buffer into a mesh held behind DracoMesh and copies its attributes and
// triangles out as packed little-endian bytes. decode makes the mesh, checks the triangle corners
// against the point count and only then builds the object, so indices can write those corners
// without a further test. attribute makes its own checks on each call, since the value map and the
// stored type belong to the single attribute. The output memory is the caller's: points() elements
// for an attribute, three numbers per triangle for the indices.
struct DracoMesh::Decoded {
    std::unique_ptr<draco::Mesh> mesh;
};

DracoMesh::DracoMesh(std::unique_ptr<Decoded> decoded) : decoded_(std::move(decoded)) {}
DracoMesh::~DracoMesh() = default;

std::unique_ptr<DracoMesh> DracoMesh::decode(const std::uint8_t* bytes, std::size_t length,
                                             std::string* why)
{
    // Init keeps a pointer to the bytes and copies nothing, so they must stay in place until
    // DecodeMeshFromBuffer returns.
    draco::DecoderBuffer buffer;
    buffer.Init(reinterpret_cast<const char*>(bytes), length);
    draco::Decoder decoder;
    auto result = decoder.DecodeMeshFromBuffer(&buffer);
    if (!result.ok()) {
        *why = "the Draco data does not decode: " + result.status().error_msg_string();
        return nullptr;
    }
    auto decoded = std::make_unique<Decoded>();
    decoded->mesh = std::move(result).value();
    if (!decoded->mesh) {
        *why = "the Draco data does not decode to a mesh";
        return nullptr;
    }
    const draco::Mesh& m = *decoded->mesh;
    // With 4 points a corner may be 0 to 3, and a 4 is refused here. indices hands the corners on
    // as they are, so a caller may take each as a point number.
    for (draco::FaceIndex f(0); f < m.num_faces(); ++f)
        for (const draco::PointIndex& p : m.face(f))
            if (p.value() >= m.num_points()) {
                *why = "a decoded triangle names point " + std::to_string(p.value()) +
                       " of the Draco mesh's " + std::to_string(m.num_points());
                return nullptr;
            }
    return std::unique_ptr<DracoMesh>(new DracoMesh(std::move(decoded)));
}

std::uint64_t DracoMesh::points() const { return decoded_->mesh->num_points(); }
std::uint64_t DracoMesh::triangles() const { return decoded_->mesh->num_faces(); }

namespace {

// Gives Draco's tag for T, so that convert_all can compare it with the attribute's own. The last
// branch takes whatever is left, so a new type needs a branch of its own or it would count as
// double.
template <class T> constexpr draco::DataType draco_type()
{
    if constexpr (std::is_same_v<T, std::int8_t>)
        return draco::DT_INT8;
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return draco::DT_UINT8;
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return draco::DT_INT16;
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return draco::DT_UINT16;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return draco::DT_INT32;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return draco::DT_UINT32;
    else if constexpr (std::is_same_v<T, float>)
        return draco::DT_FLOAT32;
    else
        return draco::DT_FLOAT64;
}

// The values as stored, which must be of the accessor's type: a conversion
// would read the attribute's normalized flag, which the decoder takes from
// the data unchecked (a byte of 250 in a bool is undefined behaviour).
template <class T>
bool convert_all(const draco::PointAttribute& a, std::uint32_t points, std::uint32_t components,
                 std::uint8_t* out)
{
    // Both tests come before anything is written to out, and the buffer must be known to exist
    // before its data is asked for.
    if (a.data_type() != draco_type<T>() || !a.buffer())
        return false;
    const std::uint8_t* end = a.buffer()->data() + a.buffer()->data_size();
    T value[4];
    for (std::uint32_t i = 0; i < points; ++i) {
        // Several points may share one stored value, so the address goes through the point's value
        // index. The output repeats such a value once for each point.
        const std::uint8_t* at = a.GetAddress(a.mapped_index(draco::PointIndex(i)));
        // A float VEC3 needs 12 bytes from here; with 8 left the copy is refused. An address past
        // the end makes the difference negative, which is refused as well.
        if (at < a.buffer()->data() ||
            end - at < static_cast<std::ptrdiff_t>(components * sizeof(T)))
            return false;
        std::memcpy(value, at, components * sizeof(T));
        for (std::uint32_t c = 0; c < components; ++c) {
            // The bytes are turned round within one component, so the components keep their order.
            std::memcpy(out, &value[c], sizeof(T));
            if constexpr (std::endian::native != std::endian::little)
                std::reverse(out, out + sizeof(T));
            out += sizeof(T);
        }
    }
    return true;
}

} // namespace

bool DracoMesh::attribute(std::uint32_t id, ValueType type, std::uint32_t components,
                          std::uint8_t* out, std::string* why) const
{
    const draco::Mesh& m = *decoded_->mesh;
    const draco::PointAttribute* a = m.GetAttributeByUniqueId(id);
    if (!a) {
        *why = "the Draco data has no attribute of id " + std::to_string(id);
        return false;
    }
    // convert_all copies through an array of four values, so more than four must be stopped here
    // even where the accessor agrees with the data.
    if (a->num_components() != components || components > 4) {
        *why = "Draco attribute " + std::to_string(id) + " has " +
               std::to_string(a->num_components()) + " components, but its accessor " +
               std::to_string(components);
        return false;
    }
    // A point's value index must lie in the attribute's values.
    const std::uint32_t points = m.num_points();
    // mapped_index reads the map without a bounds check, so its length is tested before the loop
    // below uses it. An identity mapping stores no map: point i has value i.
    if (!a->is_mapping_identity() && a->indices_map_size() < points) {
        *why = "Draco attribute " + std::to_string(id) + " maps fewer points than the mesh has";
        return false;
    }
    for (std::uint32_t i = 0; i < points; ++i)
        if (a->mapped_index(draco::PointIndex(i)).value() >= a->size()) {
            *why = "Draco attribute " + std::to_string(id) + " gives point " + std::to_string(i) +
                   " a value it does not hold";
            return false;
        }
    // convert_all can fail after it has written some points, so out counts only when this returns
    // true.
    bool ok = false;
    switch (type) {
    case ValueType::Int8: ok = convert_all<std::int8_t>(*a, points, components, out); break;
    case ValueType::UInt8: ok = convert_all<std::uint8_t>(*a, points, components, out); break;
    case ValueType::Int16: ok = convert_all<std::int16_t>(*a, points, components, out); break;
    case ValueType::UInt16: ok = convert_all<std::uint16_t>(*a, points, components, out); break;
    case ValueType::Int32: ok = convert_all<std::int32_t>(*a, points, components, out); break;
    case ValueType::UInt32: ok = convert_all<std::uint32_t>(*a, points, components, out); break;
    case ValueType::Float32: ok = convert_all<float>(*a, points, components, out); break;
    case ValueType::Float64: ok = convert_all<double>(*a, points, components, out); break;
    }
    if (!ok)
        *why = "Draco attribute " + std::to_string(id) +
               " is not stored in its accessor's component type, or its data is cut short";
    return ok;
}

// The type must be able to hold points() - 1, which is not tested here; the reader compares the
// two before it calls this.
void DracoMesh::indices(ValueType type, std::uint8_t* out) const
{
    const draco::Mesh& m = *decoded_->mesh;
    const std::size_t size = value_size(type);
    for (draco::FaceIndex f(0); f < m.num_faces(); ++f)
        for (const draco::PointIndex& p : m.face(f)) {
            store_value(type, out, p.value());
            if constexpr (std::endian::native != std::endian::little)
                std::reverse(out, out + size);
            out += size;
        }
}

} // namespace modhost::io_detail::gltf
