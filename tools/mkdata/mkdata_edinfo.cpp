// mkdata_edinfo.cpp -- hollowmere's editor gradients, so the gradient tools have work to show
//
// Two gradients taken from the finished ground by the editor's own code: the profile of the
// first jump along the line of travel, and the cross profile of the first berm. The editor
// writes them as the track's "edinfo".
#include "tools/mkdata/mkdata_local.h"

#include "editor/editor_local.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"

// A gradient from (x0, z0) to (x1, z1) with its profile read off the ground.
static void gradient_from_ground(float x0, float z0, float x1, float z1)
{
    editor_gradient_new();
    EditorGradient *g = editor_selected_gradient();
    g->x0 = x0;
    g->z0 = z0;
    g->x1 = x1;
    g->z1 = z1;
    editor_gradient_set_from_terrain();
}

int edinfo_write(const Course &course, TerrainField *terrain)
{
    g_editor.terrain = terrain; // no stroke base: the tools read the field itself
    grow_array_init(&g_editor.gradients, sizeof(EditorGradient));
    g_editor.sel_gradient = g_editor.sel_point = -1;
    const MarkPlace *jump = nullptr, *berm = nullptr;
    for (const MarkPlace &m : course.marks) {
        if (m.kind == MARK_LANDING && !jump) jump = &m;
        if (m.kind == MARK_BERM_EXIT && !berm) berm = &m;
    }
    if (jump) // from the run-up over the lip to past the landing
        gradient_from_ground(jump->x - jump->tx * 70, jump->z - jump->tz * 70,
                             jump->x + jump->tx * 20, jump->z + jump->tz * 20);
    if (berm) // across the track from the inside edge out over the berm's wall
        gradient_from_ground(
            berm->x + berm->tz * berm->half * 1.5f, berm->z - berm->tx * berm->half * 1.5f,
            berm->x - berm->tz * berm->half * 1.5f, berm->z + berm->tx * berm->half * 1.5f);
    int ok = editor_write_edinfo();
    editor_gradients_free();
    g_editor.terrain = nullptr;
    return ok;
}
