// present_local.h -- body-pose reading shared by the drawing files (the vectors: vec3.h)
#pragma once

#include "foundation/vec3.h"

#include <ode/ode.h>

inline PFrame pframe_of_body(dBodyID body)
{
    const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
    PFrame f;
    f.pos = pv(p[0], p[1], p[2]);
    for (int c = 0; c < 3; c++)
        f.axis[c] = pv(r[c], r[4 + c], r[8 + c]);
    return f;
}
