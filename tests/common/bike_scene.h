// bike_scene.h -- one bike with its posed rider drawn from the generated models, the way the
// bike drawing lays out its passes (lit parts with their maps, then the additive reflections),
// for the drawing tests and the benchmarks. Needs the GL context, the game data in the search
// folders and, for shaders, gl_build_shaders done and g_use_shaders set.
#pragma once

#include "bike/bike.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "foundation/texture/texture.h"
#include "tests/common/rider_pose.h"

#include <GL/gl.h>

#include <string>

namespace vltest
{

// Texture maps of a skin by the bike code's naming: "x.png" -> "x_norm.png", "x_spec.png".
inline unsigned skin_map(const char *skin, const char *suffix)
{
    std::string s = skin;
    size_t dot = s.rfind('.');
    if (dot == std::string::npos) return 0;
    return texture_load((s.substr(0, dot) + suffix + ".png").c_str());
}

// Colour on unit 0; with shaders the normal and specular maps on units 1 and 2 and the program
// that uses what is there.
inline void bind_material(const char *skin)
{
    unsigned colour = texture_load(skin);
    if (g_use_shaders) {
        unsigned n = skin_map(skin, "_norm"), s = n ? skin_map(skin, "_spec") : 0;
        qglActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, s);
        qglActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, n);
        qglActiveTextureARB(GL_TEXTURE0_ARB);
        gl_use_program(n && s ? 5 : n ? 3 : 1);
    }
    glBindTexture(GL_TEXTURE_2D, colour);
}

struct BikePart {
    const char *model, *skin;
    const float *at; // body rest position
};

// The bike's parts (plates aside), in drawing order.
inline int bike_parts(const BikeDef *d, BikePart out[6])
{
    BikePart parts[6] = {{d->frame_model, d->bike_skin, d->frame_pos},
                         {d->fork_upper_model, d->bike_skin, d->fork_upper_pos},
                         {d->fork_lower_model, d->bike_skin, d->fork_lower_pos},
                         {d->swingarm_model, d->bike_skin, d->swingarm_pos},
                         {d->front_wheel_model, d->wheel_skin, d->front_wheel},
                         {d->rear_wheel_model, d->wheel_skin, d->rear_wheel}};
    for (int k = 0; k < 6; k++)
        out[k] = parts[k];
    return 6;
}

// Draws the bike at rest with its rider, offset by `offset` in the world; eye is the camera.
// reflections: the environment texture for the additive pass, 0 for none.
// plate: the number-plate texture (0: the plates are left out).
inline void draw_bike_scene(const BikeDef *d, const float offset[3], const float eye[3],
                            unsigned reflections, unsigned plate = 0)
{
    static const float ID[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float piv[27], tr[27], rot[81];
    rider_rest_pose(d, piv, tr, rot);
    float head[3] = {d->rider_rest[0] + d->head_point[0], d->rider_rest[1] + d->head_point[1],
                     d->rider_rest[2] + d->head_point[2]};
    auto at = [&](const float *p, float out[3]) {
        for (int k = 0; k < 3; k++)
            out[k] = p[k] + offset[k];
    };
    BikePart parts[6];
    int n = bike_parts(d, parts);
    float rider_at[3];
    at(d->rider_rest, rider_at);
    for (int pass = 0; pass < (reflections ? 2 : 1); pass++) {
        if (pass == 1) {
            glDisable(GL_LIGHTING);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
            glDepthFunc(GL_LEQUAL);
            if (g_use_shaders) {
                qglActiveTextureARB(GL_TEXTURE1_ARB);
                glBindTexture(GL_TEXTURE_2D, 0);
                qglActiveTextureARB(GL_TEXTURE0_ARB);
                gl_use_program(2);
            }
            glBindTexture(GL_TEXTURE_2D, reflections);
        }
        auto part = [&](const char *model, const char *skin, const float *rest) {
            ModelMesh *m = model_get(model);
            if (!m) return;
            float p[3];
            at(rest, p);
            if (pass == 0 && skin) bind_material(skin);
            if (pass == 1 && !model_has_reflective(m)) return;
            glPushMatrix();
            glTranslatef(p[0], p[1], p[2]);
            if (pass == 0)
                model_draw(m, eye, p, ID);
            else
                model_draw_reflective(m, eye, p, ID);
            glPopMatrix();
        };
        for (int k = 0; k < n; k++)
            part(parts[k].model, parts[k].skin, parts[k].at);
        if (plate) {
            auto plate_part = [&](const char *model, const float *rest) {
                if (pass == 0) {
                    if (g_use_shaders) gl_use_program(1);
                    part(model, nullptr, rest);
                }
            };
            glBindTexture(GL_TEXTURE_2D, plate);
            plate_part(d->side_plates_model, d->frame_pos);
            plate_part(d->front_plate_model, d->fork_upper_pos);
            if (pass == 1) glBindTexture(GL_TEXTURE_2D, reflections);
        }
        part(d->head_model, d->head_skin, head);
        ModelMesh *back = plate ? model_get(d->rider_plate_model) : nullptr;
        if (back && pass == 0) {
            if (g_use_shaders) gl_use_program(1);
            glBindTexture(GL_TEXTURE_2D, plate);
            glPushMatrix();
            glTranslatef(offset[0], offset[1], offset[2]);
            model_draw_ex(back, eye, rider_at, ID, piv, tr, rot, 9);
            glPopMatrix();
        }
        ModelMesh *rider = model_get(d->rider_model);
        if (rider && (pass == 0 || model_has_reflective(rider))) {
            if (pass == 0) bind_material(d->rider_skin);
            glPushMatrix();
            glTranslatef(offset[0], offset[1], offset[2]);
            if (pass == 0)
                model_draw_ex(rider, eye, rider_at, ID, piv, tr, rot, 9);
            else
                model_draw_reflective_ex(rider, eye, rider_at, ID, piv, tr, rot, 9);
            glPopMatrix();
        }
    }
    if (reflections) {
        glDisable(GL_BLEND);
        glDepthFunc(GL_LESS);
        glEnable(GL_LIGHTING);
    }
    gl_use_program(0);
}

} // namespace vltest
