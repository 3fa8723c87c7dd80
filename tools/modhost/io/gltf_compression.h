// Compressed glTF geometry, decoded with the libraries made for it:
// KHR_draco_mesh_compression primitives (libdraco) and EXT_meshopt_compression
// buffer views (libmeshoptimizer). The reader checks the JSON and every range
// against its bytes; these take checked bytes and say why when they cannot
// decode them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/mesh.h"

namespace modhost::io_detail::gltf {

inline constexpr const char* draco_extension = "KHR_draco_mesh_compression";
inline constexpr const char* meshopt_extension = "EXT_meshopt_compression";

enum class MeshoptMode { Attributes, Triangles, Indices };
enum class MeshoptFilter { None, Octahedral, Quaternion, Exponential };

// The mode and filter of their JSON names; false for any other.
bool meshopt_mode(std::string_view name, MeshoptMode* mode);
bool meshopt_filter(std::string_view name, MeshoptFilter* filter);

struct MeshoptView {
    MeshoptMode mode = MeshoptMode::Attributes;
    MeshoptFilter filter = MeshoptFilter::None;
    std::uint64_t count = 0, stride = 0;
};

// What is wrong with the mode, filter, count and stride together (which
// stride each mode and filter takes), or "" when nothing is.
std::string meshopt_view_problem(const MeshoptView& view);

// Decodes `length` bytes into view.count * view.stride bytes at `out`, then
// applies the filter; false with *why when the data is not such a stream.
bool decode_meshopt(const MeshoptView& view, const std::uint8_t* bytes, std::size_t length,
                    std::uint8_t* out, std::string* why);

// A decoded Draco mesh.
class DracoMesh {
  public:
    // The mesh of `length` bytes, or null with *why.
    static std::unique_ptr<DracoMesh> decode(const std::uint8_t* bytes, std::size_t length,
                                             std::string* why);
    ~DracoMesh();
    DracoMesh(const DracoMesh&) = delete;
    DracoMesh& operator=(const DracoMesh&) = delete;

    std::uint64_t points() const;
    std::uint64_t triangles() const;
    // Attribute `id`'s value of every point, each `components` values of
    // `type` (little-endian, in points' order), into `out`; false with *why
    // when there is no such attribute, its components differ, or a value
    // does not fit the type.
    bool attribute(std::uint32_t id, ValueType type, std::uint32_t components, std::uint8_t* out,
                   std::string* why) const;
    // The triangles' corners, three a triangle, as `type` into `out`.
    void indices(ValueType type, std::uint8_t* out) const;

  private:
    struct Decoded;
    explicit DracoMesh(std::unique_ptr<Decoded> decoded);
    std::unique_ptr<Decoded> decoded_;
};

} // namespace modhost::io_detail::gltf
