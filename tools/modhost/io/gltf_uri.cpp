/*
 * Sorts the URIs of a glTF file into the two kinds that can be used and turns each into something
 * usable. Base64 data: URIs become bytes and bytes become such URIs; other URIs become a
 * percent-decoded relative path, or are refused with a reason in *why. The functions share no
 * state beyond the digit table and the two digit readers, which return -1 for a character outside
 * their alphabet. A false return can leave partial output behind, so *out and *path count only
 * after true.
 */
#include "gltf_uri.h"

#include <array>

namespace modhost::io_detail::gltf {

namespace {

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes the URL-safe digits '-' and '_' as well as '+' and '/', while base64_digits writes only
// the latter pair.
int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool is_data_uri(std::string_view uri) { return uri.substr(0, 5) == "data:"; }

bool decode_data_uri(std::string_view uri, std::vector<std::uint8_t>* out, std::string* why)
{
    const std::size_t comma = uri.find(',');
    // The marker is looked for before the comma only, so the same text within the data does not
    // count.
    if (comma == std::string_view::npos || uri.substr(0, comma).find(";base64") == uri.npos) {
        *why = "a data: URI that is not base64";
        return false;
    }
    out->clear();
    out->reserve((uri.size() - comma) / 4 * 3);
    std::uint32_t bits = 0;
    int have = 0;
    for (std::size_t i = comma + 1; i < uri.size(); ++i) {
        const char c = uri[i];
        if (c == '=')
            break;
        const int v = base64_value(c);
        if (v < 0) {
            *why =
                "a data: URI with a character that is not base64 at its byte " + std::to_string(i);
            return false;
        }
        // At most 12 of the low bits are still wanted, so older ones may fall off the top. For
        // "TWFu", T (19) and W (22) give 1238 with 12 bits held; shifted right by 4 that is 77,
        // the byte 'M'. Fewer than 8 bits left at the end are dropped.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out->push_back(static_cast<std::uint8_t>(bits >> have));
        }
    }
    return true;
}

std::string encode_data_uri(const std::uint8_t* data, std::size_t size)
{
    std::string out = "data:application/octet-stream;base64,";
    const std::size_t start = out.size();
    // Rounds up to whole groups of four: 4 bytes take 8 characters.
    out.resize(start + (size + 2) / 3 * 4);
    char* o = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v =
            (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        *o++ = base64_digits[v >> 18];
        *o++ = base64_digits[(v >> 12) & 63];
        *o++ = base64_digits[(v >> 6) & 63];
        *o++ = base64_digits[v & 63];
    }
    // One or two bytes remain, padded with '='; the single byte 'M' becomes "TQ==".
    if (i < size) {
        std::uint32_t v = std::uint32_t{data[i]} << 16;
        if (i + 1 < size)
            v |= std::uint32_t{data[i + 1]} << 8;
        *o++ = base64_digits[v >> 18];
        *o++ = base64_digits[(v >> 12) & 63];
        *o++ = i + 1 < size ? base64_digits[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return out;
}

bool relative_path(std::string_view uri, std::string* path, std::string* why)
{
    if (uri.empty()) {
        *why = "an empty URI";
        return false;
    }
    if (uri.front() == '/' || uri.front() == '\\') {
        *why = "an absolute path or a network location, which is never read";
        return false;
    }
    // A scheme (http:, file:, C:) comes before the first '/', '?' or '#'.
    const std::size_t colon = uri.find(':');
    // With none of those characters, find_first_of gives npos and any colon counts; "a/b:c.bin"
    // passes.
    if (colon != uri.npos && colon < uri.find_first_of("/?#")) {
        *why = "a URI with a scheme (a network location or an absolute path), which is never read";
        return false;
    }
    path->clear();
    for (std::size_t i = 0; i < uri.size(); ++i) {
        char c = uri[i];
        if (c == '?' || c == '#')
            break;
        // An incomplete or non-hex escape stays as literal text. The '?' and '#' test comes before
        // decoding, so "%3F" does not end the path.
        if (c == '%' && i + 2 < uri.size() && hex_value(uri[i + 1]) >= 0 &&
            hex_value(uri[i + 2]) >= 0) {
            c = static_cast<char>(hex_value(uri[i + 1]) * 16 + hex_value(uri[i + 2]));
            i += 2;
        }
        if (c == '\0' || c == '\\') {
            *why = "a URI with a NUL or a backslash, which is never read";
            return false;
        }
        *path += c;
    }
    // Segment by segment, after decoding: "%2e%2e" is ".." too.
    std::size_t begin = 0;
    // The <= also visits an empty last segment, and begin then passes the size, which ends the
    // loop.
    while (begin <= path->size()) {
        std::size_t end = path->find('/', begin);
        if (end == std::string::npos)
            end = path->size();
        if (std::string_view(*path).substr(begin, end - begin) == "..") {
            *why = "a path with a '..' segment, which leaves the file's folder and is never read";
            return false;
        }
        begin = end + 1;
    }
    // Catches a slash that was written "%2F", which the first check on the raw URI cannot see.
    if (path->front() == '/') {
        *why = "an absolute path, which is never read";
        return false;
    }
    return true;
}

} // namespace modhost::io_detail::gltf
