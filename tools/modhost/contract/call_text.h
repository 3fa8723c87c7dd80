// How a host call and the values a module hands over read in a trace, a call
// log or a fault: one spelling for every host.
#pragma once

#include <halvane/halvane.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace modhost::contract {

// "\"text\"", or null for a null text.
std::string quoted(const char* text);

// "slot(1, 2, \"x\")": the values as an output stream writes them.
template <typename... Values> std::string call(const char* slot, const Values&... values)
{
    std::ostringstream out;
    out << slot << "(";
    const char* sep = "";
    ((out << sep << values, sep = ", "), ...);
    (void)sep; // unused when there are no values
    out << ")";
    return out.str();
}

// A message as the user is shown it: "first: second", either left out when
// null (both null: an empty text).
std::string message_text(const char* first, const char* second);

// Whether the contract defines the DynValue type code.
bool known_value_type(std::int32_t type);

// One argument element as the host reads it: N, S"text", I42, F0.5,
// V<1 2 3>; ?<code> for a type code the contract does not define. A text is
// read where it lies.
std::string describe_value(const DynValue& value);
// The same for a text already read (or, when `text` is null, one that could
// not be): S"text", S<unreadable>, with +aux for a non-zero text_aux.
std::string describe_text_value(const DynValue& value, const std::string* text);

} // namespace modhost::contract
