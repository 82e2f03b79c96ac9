// startup_gl.cpp -- the model hooks of the bike and track code, filled at start-up
#include "frontend/startup_gl.h"

#include "bike/bike_dynamics.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "world/track/track.h"

#include <string.h>

// Fills the hook tables through which the bike and track code load models and ask about shaders,
// and copies the ambient lights to model drawing.
static int shaders_in_use(void)
{
    return g_use_shaders;
}

void startup_gl_model_hooks(void)
{
    g_bike_asset_hooks.model_get = model_get;
    g_bike_asset_hooks.shaders_in_use = shaders_in_use;
    g_track_hooks.model_load = model_get;
    g_track_hooks.shaders_in_use = shaders_in_use;
}

void startup_gl_model_ambients(void)
{
    // Copied by value: later changes to g_lighting do not reach model drawing until this runs
    // again.
    memcpy(g_model_ambients.ambient, g_lighting.ambient, sizeof g_model_ambients.ambient);
    memcpy(g_model_ambients.global_ambient, g_lighting.global_ambient,
           sizeof g_model_ambients.global_ambient);
}
