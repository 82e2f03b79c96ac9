// fuzz_model.cpp -- a "QM" model file (either version or the headerless layout)
#include "fuzz/fuzz_common.h"

#include "foundation/files/vfile.h"
#include "foundation/model/model.h"

#include <math.h>

// Loads the input as a model and walks its linked meshes, checking counts, indices and skin
// weights of each mesh before exporting it, since a bad index would make the export read outside
// the arrays. A null model skips the loop.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_root();
    fuzz_put("xdg/Velloran/fuzz.qm", data, size);
    ModelMesh *model = model_load_file("@fuzz.qm");
    for (ModelMesh *m = model; m; m = m->next) {
        // what the drawing, the skinning and the export index with
        fuzz_check(m->vertex_count >= 0 && m->vertex_count <= MODEL_MAX_VERTICES);
        fuzz_check(m->triangle_count >= 0 && m->triangle_count <= MODEL_MAX_TRIANGLES);
        fuzz_check(m->bone_count >= 0 && m->bone_count <= MODEL_MAX_BONES);
        for (int t = 0; t < 3 * m->triangle_count; t++)
            fuzz_check(m->triangles[t] >= 0 && m->triangles[t] < m->vertex_count);
        for (int i = 0; i < m->vertex_count; i++) {
            fuzz_check(fuzz_all_finite(m->tangents + 3 * i, 3));
            // Bone indices are compared with bone_count, so a mesh without bones could never pass;
            // its weights are left unread.
            if (m->bone_count == 0) continue;
            float sum = 0;
            for (int k = 0; k < MODEL_INFLUENCES; k++) {
                fuzz_check(m->bone_indices[4 * i + k] >= 0 &&
                           m->bone_indices[4 * i + k] < m->bone_count);
                sum += m->weights[4 * i + k];
            }
            // A sum of 0.9995 passes and 0.998 fails; a sum that is not finite is let through.
            fuzz_check(!isfinite(sum) || fabsf(sum - 1) < 1e-3f);
        }
        VFile *out = vfile_open("@fuzz.inc", "w");
        if (out) {
            model_export_pov_mesh2(m, out);
            vfile_close(out);
        }
    }
    model_free(model);
    return 0;
}
