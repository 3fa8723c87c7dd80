// CHANGEPART: the targeted polygons join one part.
#include "operations.h"

namespace modhost {

std::size_t change_part(Mesh& m, Targets targets, const std::string& name,
                        const BeforeChange& before_change)
{
    const std::size_t polys = m.polygon_count();
    // The part's number if the table has it already; a new name is added
    // only once some polygon changes.
    std::uint32_t part = 0;
    bool known = false;
    for (std::size_t i = 0; i < m.parts.size() && !known; ++i)
        if (m.parts[i] == name) {
            part = static_cast<std::uint32_t>(i);
            known = true;
        }
    std::size_t changed = 0;
    for (std::size_t p = 0; p < polys; ++p) {
        if (!acts_on(m.poly_flags[p], targets) || (known && m.poly_part[p] == part))
            continue;
        if (changed++ == 0) {
            if (before_change)
                before_change();
            part = m.part_index(name);
            known = true;
        }
        m.poly_part[p] = part;
    }
    return changed;
}

} // namespace modhost
