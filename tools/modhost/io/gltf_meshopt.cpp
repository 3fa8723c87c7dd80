// EXT_meshopt_compression buffer views, decoded by libmeshoptimizer: the
// stream by its mode, then the filter in place, as the extension orders.
#include <algorithm>
#include <bit>

#include <meshoptimizer.h>

#include "gltf_compression.h"

namespace modhost::io_detail::gltf {

// Turns the names in a compressed buffer view into enum values, tells whether its stride, filter
// and count go together, and decodes its bytes. The order is meshopt_mode and meshopt_filter, then
// meshopt_view_problem, then decode_meshopt, which relies on the view having passed and tests none
// of those numbers again.
bool meshopt_mode(std::string_view name, MeshoptMode* mode)
{
    if (name == "ATTRIBUTES")
        *mode = MeshoptMode::Attributes;
    else if (name == "TRIANGLES")
        *mode = MeshoptMode::Triangles;
    else if (name == "INDICES")
        *mode = MeshoptMode::Indices;
    else
        return false;
    return true;
}

// An unknown name returns false and leaves *filter as it was, so the caller's default survives
// only for a view that names no filter.
bool meshopt_filter(std::string_view name, MeshoptFilter* filter)
{
    if (name == "NONE")
        *filter = MeshoptFilter::None;
    else if (name == "OCTAHEDRAL")
        *filter = MeshoptFilter::Octahedral;
    else if (name == "QUATERNION")
        *filter = MeshoptFilter::Quaternion;
    else if (name == "EXPONENTIAL")
        *filter = MeshoptFilter::Exponential;
    else
        return false;
    return true;
}

// An empty string means no problem. libmeshoptimizer only asserts these conditions, so they have
// to be settled before it is called.
std::string meshopt_view_problem(const MeshoptView& v)
{
    const std::string stride = std::to_string(v.stride);
    if (v.mode == MeshoptMode::Attributes) {
        // A stride of 12 passes; 6 is no multiple of 4 and 260 is too large.
        if (v.stride == 0 || v.stride % 4 != 0 || v.stride > 256)
            return "a byteStride of " + stride +
                   " for ATTRIBUTES, which takes a multiple of 4 up to 256";
        // The filter works on four components of 8 or of 16 bits, hence 4 or 8 bytes.
        if (v.filter == MeshoptFilter::Octahedral && v.stride != 4 && v.stride != 8)
            return "a byteStride of " + stride + " for the OCTAHEDRAL filter, which takes 4 or 8";
        if (v.filter == MeshoptFilter::Quaternion && v.stride != 8)
            return "a byteStride of " + stride + " for the QUATERNION filter, which takes 8";
        return "";
    }
    if (v.stride != 2 && v.stride != 4)
        return "a byteStride of " + stride + " for indices, which take 2 or 4";
    if (v.filter != MeshoptFilter::None)
        return "a filter on indices, which take none";
    // Only TRIANGLES is held to whole triangles: 7 indices are refused there and pass as INDICES.
    if (v.mode == MeshoptMode::Triangles && v.count % 3 != 0)
        return "a count of " + std::to_string(v.count) +
               " for TRIANGLES, which is no whole number of triangles";
    return "";
}

namespace {

// The index codecs give numbers in the machine's order; glTF's are little-endian.
void indices_to_little_endian(std::uint8_t* out, std::uint64_t count, std::uint64_t stride)
{
    if constexpr (std::endian::native != std::endian::little)
        for (std::uint64_t i = 0; i < count; ++i)
            std::reverse(out + i * stride, out + (i + 1) * stride);
}

} // namespace

// out must have room for count * stride bytes. After a failure its contents mean nothing.
bool decode_meshopt(const MeshoptView& v, const std::uint8_t* bytes, std::size_t length,
                    std::uint8_t* out, std::string* why)
{
    const auto count = static_cast<std::size_t>(v.count);
    const auto stride = static_cast<std::size_t>(v.stride);
    int rc = 0;
    switch (v.mode) {
    case MeshoptMode::Attributes:
        rc = meshopt_decodeVertexBuffer(out, count, stride, bytes, length);
        break;
    case MeshoptMode::Triangles:
        rc = meshopt_decodeIndexBuffer(out, count, stride, bytes, length);
        break;
    case MeshoptMode::Indices:
        rc = meshopt_decodeIndexSequence(out, count, stride, bytes, length);
        break;
    }
    if (rc != 0) {
        *why =
            "the compressed data does not decode (meshoptimizer error " + std::to_string(rc) + ")";
        return false;
    }
    // Index streams end here, as meshopt_view_problem lets no filter through for them.
    if (v.mode != MeshoptMode::Attributes) {
        indices_to_little_endian(out, v.count, v.stride);
        return true;
    }
    // The filters rewrite out in place, so they can run only once the whole stream is decoded.
    switch (v.filter) {
    case MeshoptFilter::None: break;
    case MeshoptFilter::Octahedral: meshopt_decodeFilterOct(out, count, stride); break;
    case MeshoptFilter::Quaternion: meshopt_decodeFilterQuat(out, count, stride); break;
    case MeshoptFilter::Exponential: meshopt_decodeFilterExp(out, count, stride); break;
    }
    return true;
}

} // namespace modhost::io_detail::gltf
