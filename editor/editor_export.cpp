// editor_export.cpp -- the track as a POV-Ray scene: statue models, billboards and the ground
//
// "track.pov" declares `statues`, `billboards` and `ground` for a scene file of the user's to
// place, light and render. Identifiers come from data names; names from track files are
// outside input, so a name that could end a string or clash with the scene language is
// changed or left out: a texture line only for plain ".png"/".ppm" names, identifiers never a
// reserved word, never the same for two different names.
#include "editor/editor_local.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "foundation/files/vfile.h"
#include "foundation/model/model.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

// POV-Ray's reserved words that a file name could spell.
static const char *const POV_RESERVED[] = {
    "aa_level",
    "abs",
    "adaptive",
    "agate",
    "all",
    "alpha",
    "ambient",
    "angle",
    "area_light",
    "background",
    "bicubic_patch",
    "black_hole",
    "blob",
    "box",
    "boxed",
    "bozo",
    "brick",
    "brightness",
    "bump_map",
    "bumps",
    "camera",
    "case",
    "checker",
    "clipped_by",
    "clock",
    "color",
    "color_map",
    "colour",
    "cone",
    "crackle",
    "cubic",
    "cylinder",
    "declare",
    "default",
    "dents",
    "difference",
    "diffuse",
    "direction",
    "disc",
    "else",
    "end",
    "fade_distance",
    "falloff",
    "finish",
    "fog",
    "for",
    "gradient",
    "granite",
    "height_field",
    "hexagon",
    "if",
    "ifdef",
    "image_map",
    "include",
    "interior",
    "intersection",
    "isosurface",
    "julia_fractal",
    "lathe",
    "leopard",
    "light_source",
    "local",
    "location",
    "look_at",
    "macro",
    "mandel",
    "marble",
    "material",
    "matrix",
    "media",
    "merge",
    "mesh",
    "mesh2",
    "normal",
    "object",
    "onion",
    "pi",
    "pigment",
    "plane",
    "png",
    "poly",
    "polygon",
    "ppm",
    "prism",
    "quadric",
    "quartic",
    "radial",
    "radiosity",
    "rainbow",
    "ripples",
    "rotate",
    "scale",
    "sky",
    "sky_sphere",
    "slope_map",
    "smooth",
    "sor",
    "sphere",
    "spiral",
    "spotted",
    "superellipsoid",
    "switch",
    "text",
    "texture",
    "torus",
    "translate",
    "triangle",
    "union",
    "uv_mapping",
    "version",
    "warp",
    "waves",
    "while",
    "wood",
    "wrinkles",
    "x",
    "y",
    "z",
};

// The identifier pov_append_identifier writes, as text.
static std::string base_identifier(const char *name)
{
    if (!name) return "_";
    if (*name == '@') name++;
    if (const char *slash = strrchr(name, '/')) name = slash;
    const char *dot = strrchr(name, '.');
    size_t len = dot ? (size_t)(dot - name) : strlen(name);
    std::string id;
    if (len > 0 && isdigit((unsigned char)name[0])) id += '_';
    for (size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)name[i];
        id += c < 128 && isalnum(c) ? (char)c : '_';
    }
    return id;
}

void pov_append_identifier(VFile *file, const char *name)
{
    vfile_puts(file, base_identifier(name).c_str());
}

// Names to identifiers for one export: reserved words get a leading '_', a second name with
// the same identifier "_2", a third "_3".
struct IdentifierTable {
    std::vector<std::string> names, ids;
    const std::string &of(const char *name)
    {
        std::string key = name ? name : "";
        for (size_t i = 0; i < names.size(); i++)
            if (names[i] == key) return ids[i];
        std::string id = base_identifier(name);
        for (const char *word : POV_RESERVED)
            if (id == word) id = "_" + id;
        std::string unique = id;
        for (int n = 2; taken(unique); n++)
            unique = id + "_" + std::to_string(n);
        names.push_back(key);
        ids.push_back(unique);
        return ids.back();
    }
    bool taken(const std::string &id) const
    {
        for (const std::string &i : ids)
            if (i == id) return true;
        return false;
    }
};

// A texture name that may stand in the scene as a picture file: ".png" or ".ppm", no quote.
static const char *picture_kind(const char *name)
{
    size_t n = name ? strlen(name) : 0;
    if (n < 5 || strchr(name, '"') || strchr(name, '\\')) return nullptr;
    if (strcmp(name + n - 4, ".ppm") == 0) return "ppm";
    if (strcmp(name + n - 4, ".png") == 0) return "png";
    return nullptr;
}

static const TrackStatue *statue(int i)
{
    return (const TrackStatue *)grow_array_at(&g_statues, i);
}

static void write_model(VFile *f, IdentifierTable *ids, const TrackStatue *s)
{
    vfile_printf(f, "#declare %s = ", ids->of(s->model_name).c_str());
    // Several meshes only make one object inside a union.
    int several = s->model->next != nullptr;
    if (several) vfile_puts(f, "union {\n");
    for (const ModelMesh *m = s->model; m; m = m->next)
        model_export_pov_mesh2(m, f);
    if (several) vfile_puts(f, "}\n");
}

static void write_statues(VFile *f, IdentifierTable *ids)
{
    for (int i = 0; i < g_statues.count; i++) {
        const TrackStatue *s = statue(i);
        if (!s->model) continue;
        int seen = 0;
        for (int k = 0; k < i && !seen; k++)
            seen = statue(k)->model && statue(k)->model_name && s->model_name &&
                   strcmp(statue(k)->model_name, s->model_name) == 0;
        if (!seen) write_model(f, ids, s);
    }
    vfile_puts(f, "#declare statues = union {\n");
    for (int i = 0; i < g_statues.count; i++) {
        const TrackStatue *s = statue(i);
        if (!s->model) continue;
        vfile_printf(f, "\tobject {\n\t\t%s\n", ids->of(s->model_name).c_str());
        if (const char *kind = picture_kind(s->texture_name)) {
            const char *file = s->texture_name[0] == '@' ? s->texture_name + 1 : s->texture_name;
            vfile_printf(f,
                         "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale "
                         "<1,-1,1> }\n",
                         kind, file);
        }
        const float *r = s->orientation;
        vfile_printf(f, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", r[0], r[3], r[6], r[1],
                     r[4], r[7], r[2], r[5], r[8]);
        vfile_printf(f, "\t\ttranslate <%f,%f,%f>\n", s->x, s->y, s->z);
        vfile_puts(f, "\t}\n");
    }
    vfile_puts(f, "}\n");
}

int editor_export_pov(void)
{
    char path[600];
    snprintf(path, sizeof path, "@%s/track.pov", g_track_folder ? g_track_folder : "");
    VFile *f = vfile_open(path, "wb");
    if (!f) return 0;
    IdentifierTable ids;
    if (g_statues.count > 0) write_statues(f, &ids);
    vfile_puts(f, "#declare billboards = union {\n");
    for (int i = 0; i < g_billboards.count; i++) {
        const TrackBillboard *b = (const TrackBillboard *)grow_array_at(&g_billboards, i);
        if (!b->name) continue;
        vfile_printf(f, "object {\n\t%s()\n\ttranslate <%f,%f,%f>\n}\n", ids.of(b->name).c_str(),
                     b->x, b->y, b->z);
    }
    vfile_puts(f, "}\n");
    const TerrainField *t = g_editor.terrain;
    float world = t ? t->world_size : 0;
    // "terrain.png" holds the samples of the last save: the ground takes that save's range.
    float lo = g_editor.saved_range[0], hi = g_editor.saved_range[1];
    vfile_puts(f, "#declare ground = height_field {\n\tpng \"terrain.png\"\n");
    vfile_printf(f, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", world,
                 hi - lo, world);
    vfile_printf(f, "\ttranslate <0,%f,0>\n}\n", lo);
    return vfile_close(f);
}
