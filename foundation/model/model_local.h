// model_local.h -- helpers shared by the model folder's files only
#pragma once

struct ModelMesh;

// A zeroed mesh block for that many vertices, triangles and bones (skinned meshes get the rest
// copies), its pointers set and the name copied. Never fails (xmalloc).
ModelMesh *model_mesh_alloc(const char *name, int vertices, int triangles, int bones);

// n / |n| into out, or, when n is too short to have a direction, a unit vector perpendicular
// to ref (itself unit length, or any vector when there is none).
void model_normalize_or_perpendicular(float v[3], const float ref[3]);
