/*
 * Spells argument values, texts and messages for people to read; describe_value() builds on
 * number() and quoted(), so that numbers and texts look the same wherever they occur.
 */
#include "call_text.h"

#include <cmath>
#include <cstdio>

namespace modhost::contract {

namespace {

std::string number(double value)
{
    // printf's own spelling of NaN varies with the C library and the sign bit; one fixed word
    // keeps traces comparable.
    if (std::isnan(value))
        return "NaN";
    char buffer[64];
    // %g keeps six significant digits: 0.5 gives 0.5, 1234567 gives 1.23457e+06.
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

} // namespace

std::string quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

std::string message_text(const char* first, const char* second)
{
    std::string text = first ? first : "";
    if (second)
        text += (text.empty() ? "" : ": ") + std::string(second);
    return text;
}

bool known_value_type(std::int32_t type)
{
    return type == DVT_NONE || type == DVT_STRING || type == DVT_INTEGER || type == DVT_FLOAT ||
           type == DVT_FVECTOR;
}

std::string describe_value(const DynValue& v)
{
    switch (v.type) {
    case DVT_NONE: return "N";
    case DVT_STRING: return "S" + quoted(v.text) + (v.text_aux ? "+aux" : "");
    case DVT_INTEGER: return "I" + std::to_string(v.int_value);
    case DVT_FLOAT: return "F" + number(v.float_value);
    case DVT_FVECTOR:
        return "V<" + number(v.vector[0]) + " " + number(v.vector[1]) + " " + number(v.vector[2]) +
               ">";
    default: return "?" + std::to_string(v.type);
    }
}

std::string describe_text_value(const DynValue& v, const std::string* text)
{
    // v.text is left alone here, since it may not be readable; the text shown is the caller's
    // copy.
    return (text ? "S" + quoted(text->c_str()) : std::string("S<unreadable>")) +
           (v.text_aux ? "+aux" : "");
}

} // namespace modhost::contract
