// OFF and its variants: `[ST][C][N][4]OFF`, points with their optional
// normal, colour and texture coordinates (per-point values under PLY's names,
// so that they cross to PLY and back), faces with an optional colour after
// their point list (per-polygon values, in the form they came in: integers
// 0-255 or floats 0-1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io_detail.h"

namespace modhost::io_detail {

// A first word (after any comment lines) of OFF, COFF, NOFF, CNOFF, STOFF,
// 4OFF, STCN4OFF or the like.
bool sniff_off(std::string_view head, std::uint64_t size);
bool read_off(Input& in, const char* p, const std::string& name, Scene* scene, std::string* error,
              Warnings& warnings);
bool write_off(Sink& sink, const Scene& scene, MeshFormat format, std::string* error, Notes& notes);

} // namespace modhost::io_detail
