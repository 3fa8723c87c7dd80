// SEL_POLYGON SURFACE / FACE / CURVE, SEL_INVERT, SEL_HIDE, SEL_UNHIDE and
// INVERT_HIDE.
#include "select_common.h"

namespace modhost {

namespace {
// Selects polygons by surface name or kind, and inverts, hides and reveals elements by editing
// their flag bytes in place. The two selectors work through apply_selection, while the others
// return how many elements they changed. Selection inversion passes over hidden elements, and each
// change of visibility clears the selected bit, so neither leaves an element both hidden and
// selected.
constexpr std::uint8_t not_selected = static_cast<std::uint8_t>(~FLAG_SELECTED);
constexpr std::uint8_t not_hidden = static_cast<std::uint8_t>(~FLAG_HIDDEN);
} // namespace

std::size_t select_polygons_by_surface(Mesh& m, const std::string& name, SelectAction action)
{
    // Several entries may carry the same name; all of them match.
    std::vector<std::uint8_t> match(m.surfaces.size());
    // Names are compared once per surface entry, so the polygon test needs only an index.
    for (std::size_t s = 0; s < match.size(); ++s)
        match[s] = m.surfaces[s] == name;
    // A surface index past the end of the list matches nothing, which also keeps the read of match
    // in bounds.
    return detail::apply_selection(m.poly_flags, action, [&](std::size_t p) {
        return m.poly_surface[p] < match.size() && match[m.poly_surface[p]];
    });
}

std::size_t select_polygons_by_kind(Mesh& m, PolyKind kind, SelectAction action)
{
    return detail::apply_selection(m.poly_flags, action,
                                   [&](std::size_t p) { return m.poly_kind[p] == kind; });
}

std::size_t invert_selection(Mesh& m, ElementKind kind)
{
    std::size_t n = 0;
    for (auto& f : detail::flags_of(m, kind))
        if (!is_hidden(f)) {
            f ^= FLAG_SELECTED;
            ++n;
        }
    return n;
}

std::size_t hide_elements(Mesh& m, ElementKind kind, bool hide_selected)
{
    std::size_t n = 0;
    for (auto& f : detail::flags_of(m, kind))
        if (!is_hidden(f) && is_selected(f) == hide_selected) {
            f = static_cast<std::uint8_t>((f | FLAG_HIDDEN) & not_selected);
            ++n;
        }
    return n;
}

UnhideResult unhide_all(Mesh& m)
{
    UnhideResult r;
    for (auto& f : m.point_flags)
        if (is_hidden(f)) {
            f &= not_hidden & not_selected;
            ++r.points;
        }
    for (auto& f : m.poly_flags)
        if (is_hidden(f)) {
            f &= not_hidden & not_selected;
            ++r.polygons;
        }
    return r;
}

// With 10 elements of which 3 are hidden, the result is shown 3 and hidden 7. A second call
// restores the visibility but not the selection.
InvertHideResult invert_hidden(Mesh& m, ElementKind kind)
{
    InvertHideResult r;
    for (auto& f : detail::flags_of(m, kind)) {
        if (is_hidden(f))
            ++r.shown;
        else
            ++r.hidden;
        f = static_cast<std::uint8_t>((f ^ FLAG_HIDDEN) & not_selected);
    }
    return r;
}

} // namespace modhost
