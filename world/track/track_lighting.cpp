// track_lighting.cpp -- the "lighting" file: sun, ambient light, sky box, lens flares, fog, planes
//
// One keyword and its argument per line. The first unknown keyword ends the reading; the
// clamps, the sun normalisation and the sky defaults still apply to what was read.

#include "world/track/track_local.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "foundation/files/vfile.h"
#include "foundation/util.h"

enum { LINE_BYTES = 1024 };

static const float NEAR_MIN = 1.0f / 1024, NEAR_MAX = 0.875f, FAR_MAX = 1048576;

static const TrackLighting LIGHTING_DEFAULTS = {
    {1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, 0.25f, 5000, 0};

static const char *const SKY_KEYWORDS[SKY_TEXTURES] = {"sky_n", "sky_e", "sky_s",
                                                       "sky_w", "sky_u", "sky_env"};
static const char *const SKY_DEFAULTS[SKY_TEXTURES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                                       "@sky-w.ppm", "@sky-u.ppm", "@sky-env.ppm"};

TrackLighting g_lighting = LIGHTING_DEFAULTS;
int g_sky_textures[SKY_TEXTURES];
float g_fog_color[4] = {1, 1, 1, 1};
float g_fog_density;
GrowArray g_lens_flares = {nullptr, 0, 0, (int)sizeof(LensFlare)};

static void flare_start(LensFlare *flare)
{
    memset(flare, 0, sizeof *flare);
    flare->is_direction = 1;
    for (int i = 0; i < LENS_FLARE_ELEMENTS; i++) {
        flare->colours[i][0] = flare->colours[i][1] = flare->colours[i][2] = 1;
        flare->sizes[i] = 1;
    }
}

static int all_finite(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!isfinite(v[i])) return 0;
    return 1;
}

// "[ x y z ]" into v when all three are finite numbers ("nan", "inf" and overflows are
// refused: they would reach the ground shading); v is untouched otherwise.
static int scan_vector(const char *arg, float v[3])
{
    float r[3];
    if (sscanf(arg, " [ %f %f %f ] ", &r[0], &r[1], &r[2]) != 3 || !all_finite(r, 3)) return 0;
    memcpy(v, r, sizeof r);
    return 1;
}

static void flare_element(LensFlare *flare, const char *arg)
{
    float o[2], c[3], size;
    char name[TRACK_NAME_MAX];
    if (sscanf(arg, " [ %f %f ] [ %f %f %f ] %f %1023s", &o[0], &o[1], &c[0], &c[1], &c[2], &size,
               name) != 7 ||
        flare->element_count >= LENS_FLARE_ELEMENTS || !track_name_ok(name, "lighting"))
        return;
    if (!all_finite(o, 2) || !all_finite(c, 3) || !isfinite(size)) return;
    int i = flare->element_count++;
    memcpy(flare->offsets[i], o, sizeof o);
    memcpy(flare->colours[i], c, sizeof c);
    flare->sizes[i] = size;
    flare->textures[i] = track_texture_load(name);
}

// The flare gets its point and goes into the list; a new one starts.
static void flare_finish(LensFlare *flare, const char *arg, int is_direction)
{
    if (!scan_vector(arg, flare->point)) return;
    flare->is_direction = is_direction;
    track_array_append(&g_lens_flares, flare);
    flare_start(flare);
}

static void sky_face(int face, const char *arg)
{
    if (track_name_ok(arg, "lighting")) g_sky_textures[face] = track_texture_load(arg);
}

// One keyword line; 0 for an unknown keyword.
static int lighting_line(const char *key, const char *arg, LensFlare *flare)
{
    TrackLighting *l = &g_lighting;
    float fog[4];
    int n;
    for (int face = 0; face < SKY_TEXTURES; face++)
        if (strcmp(key, SKY_KEYWORDS[face]) == 0) {
            sky_face(face, arg);
            return 1;
        }
    if (strcmp(key, "sun_vector") == 0)
        scan_vector(arg, l->sun_vector);
    else if (strcmp(key, "sun_color") == 0)
        scan_vector(arg, l->sun_color);
    else if (strcmp(key, "ambient") == 0)
        scan_vector(arg, l->ambient);
    else if (strcmp(key, "global_ambient") == 0)
        scan_vector(arg, l->global_ambient);
    else if (strcmp(key, "flare_element") == 0)
        flare_element(flare, arg);
    else if (strcmp(key, "flare_point") == 0)
        flare_finish(flare, arg, 0);
    else if (strcmp(key, "flare_vector") == 0)
        flare_finish(flare, arg, 1);
    else if (strcmp(key, "fog") == 0) {
        if (sscanf(arg, " [ %f %f %f ] %f ", &fog[0], &fog[1], &fog[2], &fog[3]) == 4 &&
            all_finite(fog, 4)) {
            memcpy(g_fog_color, fog, 3 * sizeof(float));
            g_fog_density = fog[3];
        }
    } else if (strcmp(key, "dynamic_lighting") == 0) {
        if (sscanf(arg, "%d", &n) == 1) l->dynamic_lighting = n > 0;
    } else if (strcmp(key, "near_plane") == 0)
        sscanf(arg, "%f", &l->near_plane);
    else if (strcmp(key, "far_plane") == 0)
        sscanf(arg, "%f", &l->far_plane);
    else
        return 0;
    return 1;
}

// Splits a line into keyword and argument in place; 0 for an empty line. A CR before the LF
// belongs to the line end.
static int split_line(char *line, char **key, char **arg)
{
    size_t n = strcspn(line, "\n");
    if (n > 0 && line[n - 1] == '\r') n--;
    line[n] = '\0';
    char *p = line + strspn(line, " \t");
    if (*p == '\0') return 0;
    *key = p;
    p += strcspn(p, " \t");
    if (*p != '\0') *p++ = '\0';
    *arg = p + strspn(p, " \t");
    return 1;
}

// Near within NEAR_MIN .. NEAR_MAX, far within near .. FAR_MAX (NaN takes the bound).
static void clamp_planes(TrackLighting *l)
{
    if (!(l->near_plane >= NEAR_MIN)) l->near_plane = NEAR_MIN;
    if (l->near_plane > NEAR_MAX) l->near_plane = NEAR_MAX;
    if (l->near_plane > l->far_plane)
        l->far_plane = l->near_plane;
    else if (!(l->far_plane <= FAR_MAX))
        l->far_plane = FAR_MAX;
}

// A zero or broken sun vector would shade everything NaN: it falls back to (1, 1, 1).
static void normalise_sun(float v[3])
{
    double len = sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
    if (!(len > 0) || !isfinite(len)) {
        v[0] = v[1] = v[2] = 1;
        len = sqrt(3.0);
    }
    for (int i = 0; i < 3; i++)
        v[i] = (float)(v[i] / len);
}

void lighting_read(const char *path)
{
    grow_array_free(&g_lens_flares);
    grow_array_init(&g_lens_flares, (int)sizeof(LensFlare));
    g_lighting = LIGHTING_DEFAULTS;
    memset(g_sky_textures, 0, sizeof g_sky_textures);
    g_fog_density = 0;
    VFile *f = vfile_open(path, "rb");
    if (!f) return;
    LensFlare flare;
    flare_start(&flare);
    char line[LINE_BYTES];
    char *key, *arg;
    while (vfile_gets(f, line, sizeof line)) {
        if (!split_line(line, &key, &arg)) continue;
        if (!lighting_line(key, arg, &flare)) {
            msg_print("Error reading lighting: Unknown identifier '%.950s'\n", key);
            break;
        }
    }
    clamp_planes(&g_lighting);
    normalise_sun(g_lighting.sun_vector);
    vfile_close(f);
    for (int face = 0; face < SKY_TEXTURES; face++)
        if (!g_sky_textures[face]) g_sky_textures[face] = track_texture_load(SKY_DEFAULTS[face]);
    if (g_track_hooks.fog_apply) g_track_hooks.fog_apply();
}
