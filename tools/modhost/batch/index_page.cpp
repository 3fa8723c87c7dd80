// The index page of a batch's report pages.
#include "index_page.h"

#include <cstdio>

#include "ledger.h"

namespace modhost::batch {

namespace {

// Text for HTML content and quoted attribute values. Bytes that are not
// UTF-8 are kept as they are: the page says it is UTF-8, and a browser shows
// them as U+FFFD.
std::string escaped(const std::string& text)
{
    // One pass over the input, so the '&' of an entity written here is not escaped again: "a<b&c"
    // becomes "a&lt;b&amp;c", and a text that already reads "&lt;" becomes "&amp;lt;" and shows as
    // it was. The bytes of a multi-byte UTF-8 character are all 0x80 or above and so match no
    // case.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// A relative link to a path under DIR: each byte outside the unreserved set
// and '/' percent-encoded, so that '#', '?', ':' or a space in a file name
// stays part of it.
std::string link_to(const std::string& page)
{
    // The leading "./" keeps the link relative whatever the first byte of the page is. '%' is
    // encoded too, so that decoding gives back the exact name: "a b#1.obj.html" gives
    // "./a%20b%231.obj.html".
    std::string out = "./";
    // The bytes must be unsigned: 0xC3 as a negative char would widen to FFFFFFC3 in the snprintf
    // below and be cut to "%FF" instead of giving "%C3".
    for (unsigned char c : page) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
                           c == '/';
        if (plain) {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Written into the page unescaped. The class names here have to match those write_index_page puts
// on its rows and cells, and the text may not contain a closing parenthesis followed by a double
// quote, which would end the raw string.
const char* const style = R"(* { box-sizing: border-box; }
body { margin: 0; padding: 10px 14px; font: 13px/1.4 system-ui, sans-serif; color: #1d1f21; background: #fbfbfa; }
h1 { font-size: 16px; margin: 0 0 6px; }
p { margin: 0 0 4px; color: #555; }
table { border-collapse: collapse; width: 100%; margin-top: 8px; }
td, th { padding: 2px 6px; vertical-align: top; text-align: left; }
th { color: #666; font-weight: 600; }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.file { overflow-wrap: anywhere; }
tbody tr:nth-child(odd) { background: #f0f0ee; }
tr.failed td.outcome { color: #a40000; font-weight: 600; }
tr.skipped td.outcome { color: #777; }
)";

} // namespace

std::string report_page_name(const std::string& key) { return key + ".html"; }

void write_index_page(std::ostream& out, const std::vector<IndexEntry>& entries,
                      const std::string& module, const std::string& ledger)
{
    // The same rule as the row class below: an outcome that is neither done nor skipped is a
    // failure, whatever its words. Five entries with one skipped and one failed read "5 files, 1
    // failed".
    std::size_t failed = 0;
    for (const IndexEntry& e : entries)
        if (e.line.outcome != outcome_done && e.line.outcome != outcome_skipped)
            ++failed;
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>modhost batch report</title>\n<style>\n"
        << style << "</style>\n</head>\n<body>\n<h1>modhost batch report</h1>\n";
    out << "<p>Module: " << escaped(module) << "</p>\n<p>Ledger: " << escaped(ledger) << "</p>\n<p>"
        << entries.size() << (entries.size() == 1 ? " file, " : " files, ") << failed
        << " failed</p>\n";
    out << "<table>\n<thead><tr><th>input</th><th>outcome</th><th>message</th>"
           "<th>points</th><th>polygons</th><th>s</th><th>report</th></tr></thead>\n<tbody>\n";
    for (const IndexEntry& e : entries) {
        const LedgerLine& l = e.line;
        const char* row = l.outcome == outcome_done      ? "done"
                          : l.outcome == outcome_skipped ? "skipped"
                                                         : "failed";
        // The cell stays empty unless both counts are there. The result, such as "120 &rarr; 96",
        // goes out without escaped(), which would turn the arrow's '&' into text; that is fine as
        // the rest is only digits and spaces.
        auto counts = [&](std::uint64_t Counts::*field) {
            if (!l.before || !l.after)
                return std::string();
            return std::to_string((*l.before).*field) + " &rarr; " +
                   std::to_string((*l.after).*field);
        };
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", l.seconds);
        out << "<tr class=\"" << row << "\"><td class=\"file\">" << escaped(l.input)
            << "</td><td class=\"outcome\">" << escaped(l.outcome) << "</td><td>"
            << escaped(l.message) << "</td><td class=\"num\">" << counts(&Counts::points)
            << "</td><td class=\"num\">" << counts(&Counts::polygons) << "</td><td class=\"num\">"
            << seconds << "</td><td>";
        if (!e.page.empty())
            out << "<a href=\"" << escaped(link_to(e.page)) << "\">page</a>";
        out << "</td></tr>\n";
    }
    out << "</tbody>\n</table>\n</body>\n</html>\n";
}

} // namespace modhost::batch
