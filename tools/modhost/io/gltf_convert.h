// glTF's attributes and the other formats' common names for the same values:
// NORMAL and nx ny nz, TEXCOORD_0 and s t (t = 1 - v: glTF's texture origin
// is the top left, the others' the bottom left), COLOR_0 and red green blue
// (alpha), or OBJ's rgb. Whatever has no common name is named as not carried.
#pragma once

#include <string>
#include <vector>

#include "attribute_forms.h"
#include "engine/mesh.h"

namespace modhost::io_detail::gltf {

// How an attribute is written: its component type, count and flags.
struct AttributeForm {
    ValueType type = ValueType::Float32;
    std::uint32_t components = 3;
    bool normalized = false;
    bool min_max = false;
};

// A layer of another format in the form a glTF primitive holds it: one value
// per point (corner values split into points), and the per-point maps that
// become attributes.
struct GltfForm {
    struct Attribute {
        std::string name; // NORMAL
        std::string map;  // its per-point map in `mesh`
        AttributeForm form;
    };
    Mesh mesh;
    std::vector<Attribute> attributes;
};
GltfForm gltf_form(const Mesh& layer, Notes& notes);

// The scene a glTF scene is for another format: pieces, JSON and the
// attributes without a common name left out (with a note each), the rest
// under the common names.
Scene scene_for_other_format(const Scene& scene, Notes& notes);
bool from_gltf(const Scene& scene);

} // namespace modhost::io_detail::gltf
