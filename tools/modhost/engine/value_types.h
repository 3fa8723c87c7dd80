// The one table of value types: the types a value map stores its values in,
// with each type's size, range and the names the file formats give it. The
// engine, every reader and every writer take a type's facts from here, so a
// format's own names for the types map to the engine's by a lookup in this
// table, never by a cast between enums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace modhost {

enum class ValueType : std::uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

struct ValueTypeInfo {
    ValueType type;
    // PLY's names: C's (`uchar`) and the alias with the size (`uint8`); a
    // header may use either, and a file's own is written back.
    std::string_view ply_name, ply_sized_name;
    std::uint8_t size; // bytes
    bool integer;
    bool is_signed;
    // The range: an integer type's every value, a float type's finite ones.
    double lowest, highest;
    // glTF's accessor componentType, or 0 where glTF has no such type.
    std::uint32_t gltf_component;
};

// In the order of ValueType, so that a type's entry is found by its number.
inline constexpr ValueTypeInfo value_types[] = {
    {ValueType::Int8, "char", "int8", 1, true, true, -128.0, 127.0, 5120},
    {ValueType::UInt8, "uchar", "uint8", 1, true, false, 0.0, 255.0, 5121},
    {ValueType::Int16, "short", "int16", 2, true, true, -32768.0, 32767.0, 5122},
    {ValueType::UInt16, "ushort", "uint16", 2, true, false, 0.0, 65535.0, 5123},
    {ValueType::Int32, "int", "int32", 4, true, true, -2147483648.0, 2147483647.0, 0},
    {ValueType::UInt32, "uint", "uint32", 4, true, false, 0.0, 4294967295.0, 5125},
    {ValueType::Float32, "float", "float32", 4, false, true,
     -double(std::numeric_limits<float>::max()), double(std::numeric_limits<float>::max()), 5126},
    {ValueType::Float64, "double", "float64", 8, false, true, -std::numeric_limits<double>::max(),
     std::numeric_limits<double>::max(), 0},
};

constexpr const ValueTypeInfo& value_type_info(ValueType type)
{
    return value_types[static_cast<std::size_t>(type)];
}

constexpr std::size_t value_size(ValueType type) { return value_type_info(type).size; }
constexpr bool is_integer_type(ValueType type) { return value_type_info(type).integer; }
// The largest value of an integer type (what a count or a point number must
// fit); of a float type, its largest finite value.
constexpr double integer_type_max(ValueType type) { return value_type_info(type).highest; }
// Whether an integer read from a file is a value of the type (any is, for a
// float type).
constexpr bool integer_in_range(ValueType type, std::int64_t v)
{
    const ValueTypeInfo& t = value_type_info(type);
    return !t.integer || (double(v) >= t.lowest && double(v) <= t.highest);
}

// The type PLY names `name` (either spelling); `sized` tells the alias with
// the size. False for a name PLY does not have.
constexpr bool ply_value_type(std::string_view name, ValueType* type, bool* sized)
{
    for (const ValueTypeInfo& t : value_types)
        if (t.ply_name == name || t.ply_sized_name == name) {
            *type = t.type;
            *sized = t.ply_sized_name == name;
            return true;
        }
    return false;
}
constexpr std::string_view ply_type_name(ValueType type, bool sized)
{
    return sized ? value_type_info(type).ply_sized_name : value_type_info(type).ply_name;
}

// The type of a glTF componentType; false for a code glTF does not define.
constexpr bool gltf_value_type(std::int64_t code, ValueType* type)
{
    for (const ValueTypeInfo& t : value_types)
        if (t.gltf_component != 0 && t.gltf_component == code) {
            *type = t.type;
            return true;
        }
    return false;
}

} // namespace modhost
