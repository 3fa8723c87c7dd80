// Compressed glTF geometry where libdraco and libmeshoptimizer are not built
// in (modhost's 32-bit Windows child): every such file is refused.
#include "gltf_compression.h"

namespace modhost::io_detail::gltf {

namespace {
// Gives the functions of gltf_compression.h bodies that refuse, so that the reader links and runs
// unchanged without the libraries. The name lookups still succeed, which lets a compressed view
// get as far as meshopt_view_problem and fail with the text below.
const char* const not_built = "compressed geometry is not read by this build of modhost";
} // namespace

// An unknown mode is still refused as such; the value stored does not matter, as no view gets past
// meshopt_view_problem.
bool meshopt_mode(std::string_view name, MeshoptMode* mode)
{
    *mode = MeshoptMode::Attributes;
    return name == "ATTRIBUTES" || name == "TRIANGLES" || name == "INDICES";
}

bool meshopt_filter(std::string_view, MeshoptFilter* filter)
{
    *filter = MeshoptFilter::None;
    return true;
}

std::string meshopt_view_problem(const MeshoptView&) { return not_built; }

bool decode_meshopt(const MeshoptView&, const std::uint8_t*, std::size_t, std::uint8_t*,
                    std::string* why)
{
    *why = not_built;
    return false;
}

// The destructor of the unique_ptr needs a complete type, so an empty one is defined.
struct DracoMesh::Decoded {};
DracoMesh::DracoMesh(std::unique_ptr<Decoded> decoded) : decoded_(std::move(decoded)) {}
DracoMesh::~DracoMesh() = default;

std::unique_ptr<DracoMesh> DracoMesh::decode(const std::uint8_t*, std::size_t, std::string* why)
{
    *why = not_built;
    return nullptr;
}

// decode returns no object, so these members are there only to be linked.
std::uint64_t DracoMesh::points() const { return 0; }
std::uint64_t DracoMesh::triangles() const { return 0; }
bool DracoMesh::attribute(std::uint32_t, ValueType, std::uint32_t, std::uint8_t*,
                          std::string* why) const
{
    *why = not_built;
    return false;
}
void DracoMesh::indices(ValueType, std::uint8_t*) const {}

} // namespace modhost::io_detail::gltf
