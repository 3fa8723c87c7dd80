// The URIs a glTF file names its buffers by: data: URIs decoded in place,
// relative paths read from the file's own folder, and nothing else: an
// absolute path, a path with a `..` segment or one that names a network
// location is refused, so a file never makes the host read or fetch outside
// its folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace modhost::io_detail::gltf {

// Whether the URI is a data: URI.
bool is_data_uri(std::string_view uri);
// Decodes a base64 data: URI into *out; false with the reason in *why.
bool decode_data_uri(std::string_view uri, std::vector<std::uint8_t>* out, std::string* why);
// The base64 data: URI of the bytes.
std::string encode_data_uri(const std::uint8_t* data, std::size_t size);
// The relative path a URI names, percent-decoded; false with the reason in
// *why when it is not one the reader may open.
bool relative_path(std::string_view uri, std::string* path, std::string* why);

} // namespace modhost::io_detail::gltf
