// Harness 2: the modeler library, linked in, called in an order the fuzz input
// chooses (start-up, sessions, command wrappers, mesh-edit operations, scans,
// service helpers) against a host whose every answer comes from the input.
// The calls need not keep the calling contracts: the library reports a broken
// one and goes on, and must never crash or overrun a buffer doing so. The file
// request helpers get fuzz-chosen lengths and texts, and the host writes
// fuzz-chosen bytes up to the length the helper passes; the caller's buffer
// must come back NUL-terminated within its length.
#include <modeler_library.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fuzz_host.h"

namespace {

using fuzz::Input;

// Drops both texts of a library report and returns, so a broken contract prints nothing and the
// run goes on.
void quiet(const char*, const char*) {}

// Caller-owned texts and vectors for one call; optional ones may be null.
struct Args {
    // A reference, so each draw advances the same stream the host answers from. A call's arguments
    // and the host's replies to that call therefore lie one after the other in the input.
    Input& in;
    std::vector<std::string> texts;
    std::vector<std::vector<double>> vectors;

    const char* text()
    {
        // One byte modulo 41 gives a length of 0 to 40, and NUL bytes become spaces, so the C
        // string is as long as the text drawn.
        texts.push_back(in.text(40));
        return texts.back().c_str();
    }
    // The flag costs one byte even when the answer is null; used-up input gives an empty text and
    // not null.
    const char* maybe_text() { return in.flag() ? nullptr : text(); }
    const double* vector()
    {
        // Braces fix the order of the three draws as x, y, z. When the outer vector grows, the
        // inner ones are moved with their heap blocks, so pointers returned earlier for the same
        // call stay valid.
        vectors.push_back({in.real(), in.real(), in.real()});
        return vectors.back().data();
    }
    const double* maybe_vector() { return in.flag() ? nullptr : vector(); }
    // Any eight bytes are accepted, so NaN, infinities and denormals reach the library as well as
    // ordinary numbers.
    double real() { return in.real(); }
    int integer() { return in.i32(); }
    ModValue word() { return in.word(); }
};

// Runs one of the two request helpers on a caller's buffer of fuzz-chosen length and checks that
// buffer afterwards. The host's own file request slot checks the work copy at the other end of the
// same call.
void file_request(Args& a, bool in)
{
    // Gives 0 to 599, so the zero length is covered: a drawn 700 becomes 100, and 600 becomes 0.
    int length = static_cast<int>((static_cast<unsigned>(a.in.u8()) << 8 | a.in.u8()) % 600);
    bool unterminated = a.in.flag();
    // The text is at most one character shorter than the buffer, which leaves room for the NUL.
    // Lengths 0 and 1 still allow one character, so a text can fill a one-byte buffer completely.
    // Its length comes from a single byte, so it never exceeds 255.
    std::string text = a.in.text(static_cast<std::size_t>(length < 2 ? 1 : length - 1));
    ModValue first = a.word(), third = a.word(), fourth = a.word();
    // Exactly `length` bytes, so any write past them is caught.
    std::vector<char> buffer(static_cast<std::size_t>(length));
    // Cuts the text to the buffer; at length 0 nothing is copied.
    std::size_t n = std::min(text.size(), buffer.size());
    if (n > 0)
        std::memcpy(buffer.data(), text.data(), n);
    // The index is held to the last byte: with length 1 and a one-character text, n is 1 and the
    // NUL replaces the character at index 0.
    if (!buffer.empty() && !unterminated)
        buffer[std::min(n, buffer.size() - 1)] = '\0';
    // data() of an empty vector may or may not be null, so length 0 is always passed with a plain
    // null.
    char* at = buffer.empty() ? nullptr : buffer.data();
    std::vector<char> before = buffer;
    int result = in ? file_request_in(first, at, third, fourth, length)
                    : file_request_out(first, at, third, fourth, length);
    (void)result;
    // strnlen gives the full size when it finds no NUL: at length 8, a NUL at index 7 gives 7 and
    // passes, while 8 is a finding. Buffers passed in without the NUL written above are exempt.
    if (length >= 1 && !unterminated && strnlen(buffer.data(), buffer.size()) >= buffer.size())
        fuzz::finding("file request: the caller's buffer came back unterminated");
    if (length < 1 && buffer != before)
        fuzz::finding("file request: a buffer of length 0 was written");
}

using Op = std::function<void(Args&)>;

// The table of calls the fuzzer chooses from. The input selects by position, so inserting,
// removing or moving an entry changes what saved inputs do. A choice takes one byte, so entries
// beyond the 256th could not be reached.
const std::vector<Op>& operations()
{
    // Built on the first call and reused for later inputs; the lambdas capture nothing, so no
    // state passes between inputs through the table.
    static const std::vector<Op> ops = {
        // Start-up, end and sessions.
        [](Args& a) { mod_begin(a.in.flag() ? nullptr : fuzz::host_lookup(), fuzz::host_iface()); },
        [](Args& a) {
            // Draws go into named locals first, with at most one left inside the call, because C++
            // does not fix the order in which function arguments are evaluated. Without this the
            // same input could mean different calls under another compiler. The entries below
            // follow the same pattern.
            int x = a.integer(), y = a.integer(), z = a.integer();
            // The opener may refuse and return null, so this also covers a session that never
            // opens.
            mod_begin_mesh_edit(fuzz::host_lookup(), fuzz::host_opener(), x, y, z);
        },
        [](Args&) { mod_end(); },
        [](Args& a) {
            int x = a.integer(), y = a.integer(), z = a.integer();
            // Nothing makes sure that the library was started or that no session is open; such
            // orders are part of what is tested.
            mod_edit_begin(x, y, z);
        },
        [](Args& a) {
            int x = a.integer(), y = a.integer();
            mod_edit_done(x, y);
        },
        [](Args& a) {
            int x = a.integer(), y = a.integer();
            mod_end_mesh_edit(x, y);
        },
        [](Args& a) {
            static const int modes[] = {0, OPSEL_USER, OPSEL_DIRECT, OPSEL_USER | OPSEL_MODIFY,
                                        OPSEL_DIRECT | OPSEL_MODIFY};
            // An even flag picks from the table, so byte 7 gives 7 % 5 = 2, OPSEL_DIRECT; an odd
            // flag stores any integer. The value is written straight into the library's state and
            // acts on the steps that follow. The host accepts odd values here because it is not
            // strict.
            mod_state()->opsel = a.in.flag() ? a.integer() : modes[a.in.pick(5)];
        },
        // General commands.
        [](Args& a) { cmd_new(a.integer()); },
        [](Args&) { cmd_undo(); },
        [](Args&) { cmd_redo(); },
        [](Args&) { cmd_delete(); },
        [](Args&) { cmd_cut(); },
        [](Args&) { cmd_copy(); },
        [](Args&) { cmd_paste(); },
        [](Args& a) { cmd_load(a.text()); },
        [](Args& a) { cmd_save(a.text()); },
        [](Args& a) { cmd_set_layer(a.text()); },
        [](Args& a) { cmd_set_layer_alias(a.text()); },
        [](Args& a) { cmd_set_blayer(a.text()); },
        [](Args& a) {
            const char* name = a.text();
            cmd_cmdseq(name, a.maybe_text());
        },
        [](Args& a) {
            // Three optional texts with a flag each make all eight mixes of null and non-null
            // reachable.
            const char* name = a.text();
            const char* x = a.maybe_text();
            const char* y = a.maybe_text();
            cmd_plugin(name, x, y, a.maybe_text());
        },
        // Polygon commands.
        [](Args&) { cmd_flip(); },
        [](Args&) { cmd_triple(); },
        [](Args&) { cmd_freeze_curves(); },
        [](Args&) { cmd_align_pols(); },
        [](Args&) { cmd_remove_pols(); },
        [](Args&) { cmd_unify_pols(); },
        [](Args& a) { cmd_change_part(a.text()); },
        [](Args& a) {
            const char* mode = a.text();
            // The mode is an arbitrary text, so names the library does not know are the usual case
            // here.
            cmd_subdivide(mode, a.real());
        },
        [](Args& a) {
            const char* mode = a.text();
            double f = a.real();
            cmd_frac_subdivide(mode, f, a.real());
        },
        [](Args& a) { cmd_morph_pols(a.integer()); },
        [](Args&) { cmd_merge_pols(); },
        [](Args&) { cmd_split_pols(); },
        [](Args&) { cmd_skin_pols(); },
        [](Args&) { cmd_smooth_curves(); },
        [](Args&) { cmd_toggle_cc_start(); },
        [](Args&) { cmd_toggle_cc_end(); },
        [](Args&) { cmd_toggle_patches(); },
        [](Args& a) {
            double p = a.real();
            cmd_make_4patch(p, a.real());
        },
        // Selection commands and scans.
        [](Args& a) {
            const char* action = a.text();
            // The two corners are drawn independently, so the first may lie above the second on
            // any axis.
            const double* lo = a.vector();
            cmd_sel_point_volume(action, lo, a.vector());
        },
        [](Args& a) { cmd_sel_point_connect(a.text()); },
        [](Args& a) {
            const char* action = a.text();
            const char* test = a.text();
            // The count may be negative or as large as an int allows.
            cmd_sel_point_count(action, test, a.integer());
        },
        [](Args& a) {
            const char* action = a.text();
            const char* volume = a.text();
            const double* lo = a.vector();
            cmd_sel_polygon_volume(action, volume, lo, a.vector());
        },
        [](Args& a) { cmd_sel_polygon_connect(a.text()); },
        [](Args& a) {
            const char* action = a.text();
            const char* test = a.text();
            cmd_sel_polygon_count(action, test, a.integer());
        },
        [](Args& a) {
            const char* action = a.text();
            cmd_sel_polygon_surface(action, a.text());
        },
        [](Args& a) { cmd_sel_polygon_face(a.text()); },
        [](Args& a) { cmd_sel_polygon_curve(a.text()); },
        [](Args& a) {
            const char* action = a.text();
            cmd_sel_polygon_nonplanar(action, a.real());
        },
        [](Args&) { cmd_sel_invert(); },
        [](Args& a) { cmd_sel_hide(a.text()); },
        [](Args&) { cmd_sel_unhide(); },
        [](Args&) { cmd_invert_hide(); },
        [](Args& a) {
            // Each word is any pointer-wide bit pattern. That is harmless at the host's end, since
            // its session slots ignore all arguments but the state pointer.
            ModValue x = a.word();
            sel_edit_point(x, a.word());
        },
        [](Args& a) {
            ModValue x = a.word();
            sel_edit_polygon(x, a.word());
        },
        [](Args& a) {
            ModValue x = a.word(), y = a.word();
            sel_points_by_scan(x, y, a.word());
        },
        [](Args& a) {
            ModValue x = a.word(), y = a.word();
            sel_polygons_by_scan(x, y, a.word());
        },
        // Point and deformation commands.
        [](Args& a) {
            const char* axis = a.text();
            double s = a.real(), e = a.real();
            cmd_fixed_flex(axis, s, e, a.text());
        },
        [](Args& a) {
            const char* axis = a.text();
            const char* dir = a.text();
            cmd_auto_flex(axis, dir, a.text());
        },
        [](Args& a) {
            // The first vector is required and is drawn without a flag; the second may be null.
            // The entries below with a maybe_vector call treat their last vector the same way.
            const double* r = a.vector();
            const double* c = a.maybe_vector();
            cmd_deform_region(r, c, a.text());
        },
        [](Args& a) { cmd_move(a.vector()); },
        [](Args& a) { cmd_shear(a.vector()); },
        [](Args& a) { cmd_magnet(a.vector()); },
        [](Args& a) {
            double angle = a.real();
            const char* axis = a.text();
            cmd_rotate(angle, axis, a.maybe_vector());
        },
        [](Args& a) {
            double angle = a.real();
            const char* axis = a.text();
            cmd_twist(angle, axis, a.maybe_vector());
        },
        [](Args& a) {
            double angle = a.real();
            const char* axis = a.text();
            cmd_vortex(angle, axis, a.maybe_vector());
        },
        [](Args& a) {
            const double* f = a.vector();
            cmd_scale(f, a.maybe_vector());
        },
        [](Args& a) {
            const double* f = a.vector();
            cmd_taper(f, a.maybe_vector());
        },
        [](Args& a) {
            const double* f = a.vector();
            cmd_pole(f, a.maybe_vector());
        },
        [](Args& a) {
            double angle = a.real(), direction = a.real();
            cmd_bend(angle, direction, a.maybe_vector());
        },
        [](Args& a) {
            const double* r = a.vector();
            const char* type = a.text();
            cmd_jitter(r, type, a.maybe_vector());
        },
        [](Args& a) {
            int n = a.integer();
            // Neither number is limited, so a negative count can meet a strength of NaN.
            cmd_smooth(n, a.real());
        },
        [](Args& a) { cmd_quantize(a.vector()); },
        [](Args& a) { cmd_merge_points(a.real()); },
        [](Args&) { cmd_weld_points(); },
        [](Args&) { cmd_weld_average(); },
        // Mesh-edit operations.
        [](Args& a) {
            ModValue x = a.word();
            me_point_count(x, a.word());
        },
        [](Args& a) {
            ModValue x = a.word();
            me_polygon_count(x, a.word());
        },
        [](Args& a) {
            ModValue x = a.word(), y = a.word();
            me_point_scan(x, y, a.word());
        },
        [](Args& a) {
            ModValue x = a.word(), y = a.word();
            me_polygon_scan(x, y, a.word());
        },
        [](Args& a) { me_op_28(a.word()); },
        [](Args& a) { me_op_32(a.word()); },
        [](Args& a) {
            ModValue x = a.word();
            me_op_36(x, a.word());
        },
        [](Args& a) { me_op_40(a.word()); },
        [](Args& a) {
            ModValue x = a.word(), y = a.word();
            me_op_44(x, y, a.word());
        },
        [](Args& a) {
            ModValue x = a.word(), y = a.word(), z = a.word();
            me_op_48(x, y, z, a.word());
        },
        [](Args& a) {
            ModValue x = a.word(), y = a.word(), z = a.word();
            me_op_52(x, y, z, a.word());
        },
        [](Args& a) {
            ModValue x = a.word(), y = a.word();
            me_op_56(x, y, a.word());
        },
        [](Args& a) {
            // An array replaces named locals when there are many words; the loop keeps the draws
            // in argument order. Eight words use 64 input bytes where a pointer has 8, and those
            // past the end read as zero.
            ModValue v[8];
            for (auto& w : v)
                w = a.word();
            me_op_60(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        },
        [](Args& a) { me_op_64(a.word()); },
        [](Args& a) { me_op_68(a.word()); },
        [](Args& a) {
            ModValue x = a.word();
            me_op_72(x, a.word());
        },
        [](Args& a) {
            ModValue x = a.word();
            me_op_76(x, a.word());
        },
        [](Args& a) {
            ModValue x = a.word(), y = a.word();
            me_op_80(x, y, a.word());
        },
        [](Args& a) {
            ModValue x = a.word(), y = a.word();
            me_op_84(x, y, a.word());
        },
        [](Args& a) {
            ModValue x = a.word(), y = a.word();
            me_op_88(x, y, a.word());
        },
        [](Args& a) {
            ModValue v[5];
            for (auto& w : v)
                w = a.word();
            me_op_92(v[0], v[1], v[2], v[3], v[4]);
        },
        [](Args& a) {
            ModValue v[5];
            for (auto& w : v)
                w = a.word();
            me_op_96(v[0], v[1], v[2], v[3], v[4]);
        },
        [](Args& a) {
            ModValue x = a.word(), y = a.word(), z = a.word();
            me_op_100(x, y, z, a.word());
        },
        [](Args& a) { me_op_104(a.word()); },
        [](Args& a) {
            ModValue x = a.word(), y = a.word();
            me_op_108(x, y, a.word());
        },
        [](Args& a) {
            ModValue x = a.word();
            me_op_112(x, a.word());
        },
        [](Args& a) {
            ModValue x = a.word();
            me_op_116(x, a.word());
        },
        [](Args& a) {
            ModValue v[6];
            for (auto& w : v)
                w = a.word();
            me_op_136(v[0], v[1], v[2], v[3], v[4], v[5]);
        },
        // Host-service helpers.
        [](Args& a) { dir_lookup(a.word()); },
        [](Args& a) { file_request(a, true); },
        [](Args& a) { file_request(a, false); },
        [](Args&) { state_layer_count(); },
        [](Args& a) { state_layer_mask(a.integer()); },
        [](Args& a) {
            // The answer comes from the host's query slot as another arbitrary word, or there is
            // no slot to ask if the service was withheld or the library not started.
            ModValue x = a.word();
            state_query_4(x, a.word());
        },
        [](Args& a) {
            ModValue x = a.word();
            state_query_5(x, a.word());
        },
        [](Args&) { state_query_6(); },
        [](Args&) { layer_first_empty(); },
        [](Args&) { layer_set_first_empty(); },
        [](Args& a) {
            // An even flag keeps the selector at 0 to 2, values that four random bytes would
            // rarely form; an odd flag allows any integer.
            int selector = a.in.flag() ? a.integer() : static_cast<int>(a.in.pick(3));
            ModValue x = a.word();
            msg_show(selector, x, a.word());
        },
        [](Args& a) {
            ModValue x = a.word(), y = a.word();
            // The host may refuse to create a monitor, and the two entries below can run without
            // one or after it is done.
            monitor_begin(x, y, a.word());
        },
        [](Args& a) { monitor_step(a.word()); },
        [](Args&) { monitor_done(); },
    };
    return ops;
}

} // namespace

// Runs one input as a sequence of library calls: the reset comes first, then the host round, then
// up to 64 steps that each pick an entry and let it draw its arguments. Nothing is compared at the
// end; failures show as findings inside the host or the file request check, or as crashes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A broken calling contract is reported, not fatal; here it is expected.
    mod_set_assert_handler(quiet);
    // Each input starts from a library that was never started. (The command
    // codes a wrapper has cached stay; they are process-wide by design.)
    *mod_state() = ModState{};
    Input input(data, size);
    // Must come before the first step: until then the host still points at the previous input, an
    // object that no longer exists. Strict mode is off because a random order breaks the session
    // rules as a matter of course, for instance with a command while a session is open.
    fuzz::host_begin(input, false);
    const auto& ops = operations();
    // Each step uses at least the byte that picks its entry, so the loop ends with the input; the
    // limit of 64 bounds the time a long input takes.
    for (int step = 0; step < 64 && !input.empty(); ++step) {
        // Made anew for each step, so texts and vectors drawn for one call are released before the
        // next.
        Args args{input, {}, {}};
        // If the draws run out within a step, the rest of its arguments and the host's answers
        // read as zero and the step still completes.
        ops[input.pick(static_cast<unsigned>(ops.size()))](args);
    }
    return 0;
}
