// Mesh-edit sessions: the MeshEditIface record begin_edit hands out, over the
// foreground layer. Counts, scans and per-element selection are implemented;
// every other slot answers EDIT_NOT_SUPPORTED and changes nothing. The opening
// values a and b carry no meaning here, and the session's opsel is kept but
// does not restrict anything: the selection slots work in every session.
#include <new>

#include "contract/session_slots.h"
#include "engine_impl.h"

namespace modhost::detail {

namespace {

// Runs one edit session at a time on an engine state, which the slots receive as an untyped
// pointer and turn back here. begin_edit fills the record and opens the session; the working slots
// refuse once it is closed. Selection changes go straight into the mesh flags, with the old byte
// put in session_log, and done either keeps them or plays the log back before closing.
EngineState& of(void* state) { return *static_cast<EngineState*>(state); }

// count and scan must check this before calling matches, whose default case would take an unknown
// value to mean every element.
bool known_which(ModValue which) { return which >= 0 && which <= EDIT_VISIBLE; }

bool matches(ModValue which, std::uint8_t f)
{
    switch (which) {
    case EDIT_HIDDEN: return is_hidden(f);
    case EDIT_SELECTED: return is_selected(f);
    case EDIT_VISIBLE: return !is_hidden(f);
    default: return true; // 0 and EDIT_ALL
    }
}

const std::vector<std::uint8_t>& flags_of(const Mesh& m, bool polygons)
{
    return polygons ? m.poly_flags : m.point_flags;
}

ModValue count(void* state, bool polygons, ModValue which, ModValue scope)
{
    EngineState& st = of(state);
    if (!st.session_open || !known_which(which))
        return EDIT_NOT_SUPPORTED;
    auto count_layer = [&](const Mesh& m) {
        ModValue n = 0;
        for (std::uint8_t f : flags_of(m, polygons))
            n += matches(which, f);
        return n;
    };
    if (scope == 0 || scope == EDIT_FOREGROUND)
        return count_layer(st.mesh());
    if (scope != EDIT_ALL_LAYERS)
        return EDIT_NOT_SUPPORTED;
    ModValue n = 0;
    for (const Mesh& m : st.scene.layers)
        n += count_layer(m);
    return n;
}

// A nonzero answer from the callback ends the scan and becomes its result; 0 means that the scan
// met no such answer, even if the session was closed on the way.
ModValue scan(void* state, bool polygons, ModValue fn, ModValue user, ModValue which)
{
    EngineState& st = of(state);
    if (!st.session_open || fn == 0 || !known_which(which))
        return EDIT_NOT_SUPPORTED;
    const auto callback = reinterpret_cast<EditScanFn>(fn);
    // This is a reference, so flags are read as the scan reaches them: if the callback selects
    // element 5 while at element 2, a scan for EDIT_SELECTED will still visit 5.
    const std::vector<std::uint8_t>& flags = flags_of(st.mesh(), polygons);
    // The callback may change selections, never the element count; should it
    // close the session, the scan stops before the mesh can change under it.
    for (std::size_t i = 0; st.session_open && i < flags.size(); ++i)
        if (matches(which, flags[i]))
            if (ModValue r = callback(user, static_cast<ModValue>(i), flags[i]))
                return r;
    return 0;
}

ModValue select(void* state, bool polygons, ModValue index, ModValue on)
{
    EngineState& st = of(state);
    if (!st.session_open)
        return EDIT_NOT_SUPPORTED;
    Mesh& m = st.mesh();
    std::vector<std::uint8_t>& flags = polygons ? m.poly_flags : m.point_flags;
    if (index < 0 || static_cast<std::size_t>(index) >= flags.size())
        return EDIT_NOT_SUPPORTED;
    std::uint8_t& f = flags[static_cast<std::size_t>(index)];
    if (is_hidden(f))
        return EDIT_NOT_SUPPORTED; // hidden elements cannot be selected
    const std::uint8_t now = on ? static_cast<std::uint8_t>(f | FLAG_SELECTED)
                                : static_cast<std::uint8_t>(f & ~FLAG_SELECTED);
    // Setting the state an element already has succeeds without a log entry.
    if (now != f) {
        try {
            // The old byte is logged before the flag is written, so a failed allocation leaves the
            // element as it was.
            st.session_log.push_back({polygons, static_cast<std::uint32_t>(index), f});
        } catch (const std::bad_alloc&) {
            return EDIT_NOT_SUPPORTED; // without its log entry the change could not be undone
        }
        f = now;
    }
    return 0;
}

ModValue done(void* state, int outcome, int)
{
    EngineState& st = of(state);
    if (!st.session_open)
        return EDIT_NOT_SUPPORTED;
    // Outcome 0 keeps the changes; other values undo them.
    if (outcome != 0) {
        Mesh& m = st.mesh();
        // Newest entries go first, because an element may have several. One that was selected and
        // then deselected has logged "unselected", then "selected"; undoing backwards ends at the
        // first, its state at the start, while going forwards would leave it selected.
        for (auto it = st.session_log.rbegin(); it != st.session_log.rend(); ++it)
            (it->polygon ? m.poly_flags : m.point_flags)[it->index] = it->old;
    }
    st.session_log.clear();
    st.session_open = false;
    return 0;
}

ModValue point_count(void* s, ModValue a, ModValue b) { return count(s, false, a, b); }
ModValue polygon_count(void* s, ModValue a, ModValue b) { return count(s, true, a, b); }
ModValue point_scan(void* s, ModValue a, ModValue b, ModValue c) { return scan(s, false, a, b, c); }
ModValue polygon_scan(void* s, ModValue a, ModValue b, ModValue c)
{
    return scan(s, true, a, b, c);
}
ModValue point_select(void* s, ModValue a, ModValue b) { return select(s, false, a, b); }
ModValue polygon_select(void* s, ModValue a, ModValue b) { return select(s, true, a, b); }

// The number of V arguments in each use below has to match the parameters of its slot, or the
// assignment does not compile.
template <class... Values> ModValue unsupported(void*, Values...) { return EDIT_NOT_SUPPORTED; }

} // namespace

MeshEditIface* begin_edit(EngineState& st, int, int, int opsel)
{
    if (st.session_open)
        return nullptr;
    normalize_scene(st.scene);
    MeshEditIface& e = st.edit;
    e = MeshEditIface{};
    e.state = &st;
#define MODHOST_UNSUPPORTED(slot) e.slot = unsupported;
    MODHOST_SESSION_SLOTS(MODHOST_UNSUPPORTED)
#undef MODHOST_UNSUPPORTED
    e.done = done;
    e.point_count = point_count;
    e.polygon_count = polygon_count;
    e.point_scan = point_scan;
    e.polygon_scan = polygon_scan;
    e.point_select = point_select;
    e.polygon_select = polygon_select;
    st.session_open = true;
    st.session_opsel = opsel;
    st.session_log.clear();
    return &e;
}

} // namespace modhost::detail
