/// \file
/// A message a plug-in showed the user through "Info Messages 2", as both
/// host kit hosts (the recording double and the geometry host) record it.
#pragma once

#include <ostream>
#include <string>

namespace testkit {

/// One message: the slot it came through and its texts as the user reads them.
struct Message {
    /// 1, 2 or 3 for message_1 (an information line), message_2 and message_3;
    /// the library's msg_show selector 0 gives 1, selector 1 gives 3 and 2 gives 2.
    int kind = 0;
    /// "first: second", either left out when null. In the recording double a
    /// value that is not a readable text shows as "<not a text: N>".
    std::string text;

    friend bool operator==(const Message& a, const Message& b)
    {
        return a.kind == b.kind && a.text == b.text;
    }
    friend bool operator!=(const Message& a, const Message& b) { return !(a == b); }
    /// `message_3 "Tidy: no visible point"`, as a failed assertion shows it.
    friend std::ostream& operator<<(std::ostream& out, const Message& m)
    {
        return out << "message_" << m.kind << " \"" << m.text << '"';
    }
};

} // namespace testkit
