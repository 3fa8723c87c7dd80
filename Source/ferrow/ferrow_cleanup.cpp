// The work of the Ferrow command: a fixed sequence of host commands that selects
// and removes degenerate polygons, merges points, removes duplicate polygons and
// triangulates non-planar ones, then restores the user's selection mode.
#include <stdint.h>
#include <stdio.h>

#include <modeler_library.h>

#include "ferrow.h"

namespace {

void send_point_line(ModCommandIface* local, char (&cmd)[128])
{
    snprintf(cmd, sizeof cmd, "SEL_POINT SET VOLUME <%g %g %g> <%g %g %g>", 0.0, 0.0, 0.0, 0.0, 0.0,
             0.0);
    local->run_command_line(local->data, cmd);
}

void send_polygon_line(ModCommandIface* local, char (&cmd)[128])
{
    snprintf(cmd, sizeof cmd, "SEL_POLYGON CLEAR VOLINCL <%g %g %g> <%g %g %g>", 1000.0, 1000.0,
             1000.0, -1000.0, -1000.0, -1000.0);
    local->run_command_line(local->data, cmd);
}

// The number of selected polygons, counted in a short mesh-edit session; 0 when
// the host opens none. The count is the slot's 32-bit word, as the library takes
// every slot result.
int32_t count_polygons(void)
{
    if (!mod_edit_begin(0, 0, OPSEL_DIRECT))
        return 0;
    int32_t count = mod_slot_word(me_polygon_count(3, 1));
    mod_edit_done(0, 0);
    return count;
}

} // namespace

extern "C" void ferrow_cleanup(ModCommandIface* local, int mode_answer)
{
    char cmd[128];
    if (local == NULL)
        return;

    send_point_line(local, cmd);
    send_polygon_line(local, cmd);

    cmd_sel_polygon_count("SET", "NVLT", 3);
    if (count_polygons() != 0)
        cmd_delete();

    cmd_merge_points(0.0);
    cmd_unify_pols();

    cmd_sel_polygon_nonplanar("SET", -1.0);
    if (count_polygons() != 0)
        cmd_triple();

    if (mode_answer != 0)
        send_polygon_line(local, cmd);
    else
        send_point_line(local, cmd);
}
