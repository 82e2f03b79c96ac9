// pov_compare.h -- a mesh exported as POV-Ray "mesh2", rendered by povray(1) and compared with
// what OpenGL draws of it: both orthographic down -z over the same square, white on black
#pragma once

#include "foundation/files/vfile.h"
#include "foundation/model/model.h"
#include "tests/common/gl_test_context.h"
#include "tests/common/test_env.h"

#include <GL/gl.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace vltest
{

enum { POV_SIDE = 64 };

struct PovComparison {
    bool ran = false;   // the export, povray and convert all worked
    std::string log;    // povray's output when it failed
    int covered = 0;    // pixels GL covered
    int mismatched = 0; // pixels away from an edge that the two pictures disagree on
};

// The mesh's current positions (already posed) over the square of half side `half` around
// (cx, cy), in folder (which must exist).
inline PovComparison pov_compare(const ModelMesh *m, float cx, float cy, float half,
                                 const std::string &folder)
{
    PovComparison out;
    VFile *f = vfile_open((folder + "/mesh.inc").c_str(), "w");
    if (!f) return out;
    int written = model_export_pov_mesh2(m, f);
    if (!vfile_close(f) || !written) return out;
    // POV-Ray is left-handed: the scene (the mesh and the camera) is mirrored in z
    char camera[256];
    snprintf(camera, sizeof camera,
             "camera { orthographic location <%f, %f, -50> look_at <%f, %f, 0> right <%f, 0, 0> "
             "up <0, %f, 0> }\n",
             cx, cy, cx, cy, 2 * half, 2 * half);
    std::string scene = "#declare mesh2_body = " + read_file(folder + "/mesh.inc") + camera +
                        "background { rgb 0 }\n"
                        "object { mesh2_body scale <1, 1, -1> pigment { rgb 1 } finish { ambient 1 "
                        "diffuse 0 } }\n";
    write_file(folder + "/scene.pov", scene);
    std::string cmd = "cd '" + folder +
                      "' && povray +Iscene.pov +Oscene.png +W64 +H64 -D -GA +FN " +
                      ">pov.log 2>&1 && convert scene.png -depth 8 rgba:scene.rgba";
    if (system(cmd.c_str()) != 0) {
        out.log = read_file(folder + "/pov.log");
        return out;
    }
    std::string pov = read_file(folder + "/scene.rgba");
    if (pov.size() != (size_t)POV_SIDE * POV_SIDE * 4) return out;

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glViewport(0, 0, POV_SIDE, POV_SIDE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(cx - half, cx + half, cy - half, cy + half, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const ModelMesh *k = m; k; k = k->next)
        model_draw_arrays((ModelMesh *)k);
    std::vector<unsigned char> gl_px = gl_read_pixels(POV_SIDE, POV_SIDE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);

    const int S = POV_SIDE;
    auto on_gl = [&](int x, int y) { return gl_px[((size_t)y * S + x) * 4] > 127; };
    // the PNG's rows run top-down, GL's bottom-up
    auto on_pov = [&](int x, int y) {
        return (unsigned char)pov[((size_t)(S - 1 - y) * S + x) * 4] > 127;
    };
    for (int y = 1; y < S - 1; y++)
        for (int x = 1; x < S - 1; x++) {
            bool edge = false;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    edge |= on_gl(x + dx, y + dy) != on_gl(x, y);
            out.covered += on_gl(x, y);
            if (!edge && on_gl(x, y) != on_pov(x, y)) out.mismatched++;
        }
    out.ran = true;
    return out;
}

} // namespace vltest
