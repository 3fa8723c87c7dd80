// Command lines: "NAME arg arg ...", where an argument is a number (an integer
// when it has no fraction or exponent and fits 32 bits), a vector "<x y z>"
// (three numbers, spaces or commas between them), a quoted string ("..." with
// \" and \\ escapes) or a bare word (any run of characters other than spaces,
// quotes and angle brackets, not starting like a number). Arguments are
// separated by white space. The line runs as the command with OPSEL_USER.
#include <charconv>
#include <deque>
#include <exception>

#include "engine_impl.h"

namespace modhost::detail {

namespace {

constexpr std::size_t max_arguments = 16;

// Spelled out so that the answer does not depend on the locale and holds for negative char values,
// which std::isspace does not accept.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A cursor over one line. The methods that read an argument start at pos and leave it just past
// what they took; on bad input they return false with error set.
struct Parser {
    std::string_view line;
    std::size_t pos = 0;
    std::string error;

    // The column is pos counted from 1, so pos must stand at the place to blame before the call. A
    // later call replaces the earlier message.
    bool fail(std::string what)
    {
        error = "column " + std::to_string(pos + 1) + ": " + what;
        return false;
    }
    void skip_space()
    {
        while (pos < line.size() && is_space(line[pos]))
            ++pos;
    }
    bool at_end() const { return pos >= line.size(); }

    // A number token: the text up to a space, a comma or '>'.
    bool number(std::string_view tok, DynValue* out)
    {
        // from_chars takes no '+'; a single leading one is allowed here.
        std::string_view body = tok;
        // Once the '+' is gone, from_chars would read the rest of "+-5" as -5, so a second sign is
        // refused here.
        if (!body.empty() && body.front() == '+') {
            body.remove_prefix(1);
            if (!body.empty() && (body.front() == '+' || body.front() == '-'))
                return fail("'" + std::string(tok) + "' is not a number");
        }
        if (body.empty())
            return fail("'" + std::string(tok) + "' is not a number");
        bool integral = true;
        for (std::size_t i = 0; i < body.size(); ++i)
            if (!(body[i] >= '0' && body[i] <= '9') && !(i == 0 && body[i] == '-'))
                integral = false;
        // Digits alone do not make an integer argument: 3000000000 exceeds 32 bits, falls through
        // and becomes a DVT_FLOAT, as does a number too long for long long.
        if (integral) {
            long long v = 0;
            auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
            if (ec == std::errc() && end == body.data() + body.size() && v >= INT32_MIN &&
                v <= INT32_MAX) {
                out->type = DVT_INTEGER;
                out->int_value = static_cast<std::int32_t>(v);
                return true;
            }
        }
        double d = 0;
        auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
        // The whole token must be used up, so "1.5x" fails, and so does a value beyond the range
        // of double such as 1e999.
        if (ec != std::errc() || end != body.data() + body.size())
            return fail("'" + std::string(tok) + "' is not a number");
        out->type = DVT_FLOAT;
        out->float_value = d;
        return true;
    }

    // Returns a view into line, empty when the character at pos is already a stop.
    std::string_view token_until(bool (*stop)(char))
    {
        const std::size_t start = pos;
        while (pos < line.size() && !stop(line[pos]))
            ++pos;
        return line.substr(start, pos - start);
    }

    bool vector(DynValue* out)
    {
        ++pos; // '<'
        double xyz[3];
        int n = 0;
        for (;;) {
            skip_space();
            if (at_end())
                return fail("the vector has no closing '>'");
            if (line[pos] == '>') {
                ++pos;
                break;
            }
            // One comma is skipped, and only after a number, so "<1,,2 3>" and "<,1 2 3>" both end
            // in an empty token and fail.
            if (n > 0 && line[pos] == ',') {
                ++pos;
                skip_space();
            }
            // Also keeps a fourth number from being written past the end of xyz.
            if (n == 3)
                return fail("a vector has three numbers");
            const std::size_t start = pos;
            std::string_view tok = token_until(
                [](char c) { return is_space(c) || c == ',' || c == '>' || c == '<' || c == '"'; });
            if (tok.empty())
                return fail("expected a number in the vector");
            DynValue v{};
            if (!number(tok, &v)) {
                // token_until has moved past the token, so pos goes back for the message to give
                // the column where the token starts; it replaces the one number set.
                pos = start;
                return fail("'" + std::string(tok) + "' is not a number");
            }
            xyz[n++] = v.type == DVT_INTEGER ? v.int_value : v.float_value;
        }
        // Only too few numbers get here, as in "<1 2>"; a fourth was refused in the loop.
        if (n != 3)
            return fail("a vector has three numbers, this one " + std::to_string(n));
        out->type = DVT_FVECTOR;
        out->vector[0] = xyz[0];
        out->vector[1] = xyz[1];
        out->vector[2] = xyz[2];
        return true;
    }

    bool quoted(std::string* text)
    {
        ++pos; // '"'
        for (;;) {
            if (at_end())
                return fail("the quoted text has no closing '\"'");
            const char c = line[pos++];
            if (c == '"')
                return true;
            // Any other backslash is kept as an ordinary character, so "C:\dir" needs no doubling.
            // One that ends the line is kept too, and the missing quote is then reported.
            if (c == '\\' && pos < line.size() && (line[pos] == '"' || line[pos] == '\\'))
                *text += line[pos++];
            else
                *text += c;
        }
    }
};

// A comma does not end a word: "a,b" is one text, while "1,2" is one token that fails as a number.
bool word_stop(char c) { return is_space(c) || c == '"' || c == '<' || c == '>'; }

// Needs a non-empty token, which the caller ensures by handling spaces, quotes and brackets first.
// Text such as "-x" counts as a malformed number unless it is quoted.
bool starts_number(std::string_view tok)
{
    const char c = tok.front();
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

} // namespace

namespace {

// Parses the whole line before looking the name up, so a bad argument is reported ahead of an
// unknown command and nothing runs on a line that is only partly valid.
int parse_and_run(EngineState& st, std::string_view line, std::string* error)
{
    auto report = [&](int status, std::string message) {
        st.error = std::move(message);
        if (error)
            *error = st.error;
        return status;
    };
    // Texts are handed on as C strings, which a NUL would cut short without notice.
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '\0')
            return report(STATUS_BAD_ARGUMENTS,
                          "column " + std::to_string(i + 1) + ": a NUL character in the line");

    Parser p;
    p.line = line;
    p.skip_space();
    const std::size_t name_start = p.pos;
    while (!p.at_end() && ((line[p.pos] >= 'A' && line[p.pos] <= 'Z') ||
                           (line[p.pos] >= 'a' && line[p.pos] <= 'z') || line[p.pos] == '_' ||
                           (p.pos > name_start && line[p.pos] >= '0' && line[p.pos] <= '9')))
        ++p.pos;
    const std::string_view name = line.substr(name_start, p.pos - name_start);
    // The name must end at white space or the end of the line, so "MOVE<1 2 3>" is refused at the
    // '<'.
    if (name.empty() || (!p.at_end() && !is_space(line[p.pos])))
        return report(STATUS_BAD_ARGUMENTS,
                      p.at_end() && name.empty()
                          ? std::string("an empty command line")
                          : "column " + std::to_string(p.pos + 1) + ": expected a command name");

    std::vector<DynValue> args;
    std::deque<std::string> texts; // a deque keeps the texts where the arguments point
    for (;;) {
        p.skip_space();
        if (p.at_end())
            break;
        // Tested only once another argument has been found, so sixteen arguments followed by
        // spaces still pass.
        if (args.size() == max_arguments)
            return report(STATUS_BAD_ARGUMENTS,
                          "more than " + std::to_string(max_arguments) + " arguments");
        DynValue v{};
        const char c = line[p.pos];
        bool ok;
        if (c == '<') {
            ok = p.vector(&v);
        } else if (c == '"') {
            texts.emplace_back();
            ok = p.quoted(&texts.back());
            v.type = DVT_STRING;
            // Taken after quoted has filled the string, since appending can move its characters.
            v.text = texts.back().c_str();
        } else if (c == '>') {
            ok = p.fail("'>' without '<'");
        } else {
            const std::size_t start = p.pos;
            const std::string_view tok = p.token_until(word_stop);
            if (starts_number(tok)) {
                ok = p.number(tok, &v);
                if (!ok) {
                    p.pos = start; // point the message at the token's start
                    p.fail("'" + std::string(tok) + "' is not a number");
                }
            } else {
                texts.emplace_back(tok);
                v.type = DVT_STRING;
                v.text = texts.back().c_str();
                ok = true;
            }
        }
        if (!ok)
            return report(STATUS_BAD_ARGUMENTS, p.error);
        // Refuses arguments that touch, such as "a"b or <1 2 3>4, which would otherwise be read as
        // two.
        if (!p.at_end() && !is_space(line[p.pos]))
            return report(STATUS_BAD_ARGUMENTS,
                          "column " + std::to_string(p.pos + 1) + ": expected a space");
        args.push_back(v);
    }

    const int code = find_command_code(name);
    if (code == 0)
        return report(STATUS_UNKNOWN_COMMAND, "unknown command '" + std::string(name) + "'");
    // The arguments point into texts, which therefore has to live until this call returns.
    const int status = run_command(st, code, args, OPSEL_USER, nullptr);
    // A failed command leaves its message in st.error; on success *error is not written, so a
    // caller should go by the status and not by the text.
    if (status != STATUS_OK && error)
        *error = st.error;
    return status;
}

} // namespace

// error may be null, as st.error receives the message of a failed parse either way.
int run_command_line(EngineState& st, std::string_view line, std::string* error)
{
    try {
        return parse_and_run(st, line, error);
    } catch (const std::exception& e) { // nothing may unwind into the module
        // Covers what derives from std::exception, for example std::bad_alloc while the arguments
        // are gathered, and turns it into STATUS_FAILED.
        st.error = std::string("command line failed: ") + e.what();
        if (error)
            *error = st.error;
        return STATUS_FAILED;
    }
}

} // namespace modhost::detail
