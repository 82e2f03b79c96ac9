// test_model_files.cpp -- "QM" layouts good and bad, bone weights, distance levels, the cache
#include "model_test.h"

#include <math.h>
#include <stdlib.h>

namespace
{

using Files = ModelGl;

// Follows the next links, so null counts as 0 and a file that gives no model compares directly
// with a meshes value of 0.
int mesh_count(const ModelMesh *m)
{
    int n = 0;
    for (; m; m = m->next)
        n++;
    return n;
}

// A block with two bones: vertex weights as given (2 per vertex).
QmBlock skinned_quad(const std::vector<std::vector<float>> &weights)
{
    QmBlock b = qm_quad();
    // The rows repeat through the modulo: with {1, 0} and {0.25, 0.75} vertices 0 and 2 get the
    // first row, 1 and 3 the second. The weights go after the vertex's other numbers.
    for (size_t i = 0; i < b.vertices.size(); i++)
        for (float w : weights[i % weights.size()])
            b.vertices[i].push_back(w);
    return b;
}

// Each text is loaded from its own file and the resulting mesh list is measured. A bad first block
// means no model at all, while a bad later block ends the list and keeps the meshes read before
// it.
TEST_F(Files, LayoutsAsATable)
{
    QmBlock quad = qm_quad(), two = qm_quad(-1);
    QmBlock short_block = qm_quad();
    short_block.vertex_count = 5; // one vertex more than written
    QmBlock negative = qm_quad();
    negative.triangle_count = -2;
    QmBlock bad_index = qm_quad();
    // The four vertices have indices 0 to 3, so 4 is the first index outside them.
    bad_index.triangles[1][2] = 4;
    QmBlock huge = qm_quad();
    // The text still holds four vertices. With 8 floats a vertex this count means 16000000000
    // floats, more than a 32-bit int can hold, so the loader has to refuse it rather than compute
    // a size from it.
    huge.vertex_count = 2000000000;
    // The layout without a version word: the two counts, the vertices, then the indices, with no
    // material numbers in between.
    std::string headerless = "4 2\n";
    for (const auto &v : quad.vertices) {
        for (float x : v)
            headerless += std::to_string(x) + " ";
        headerless += "\n";
    }
    headerless += "0 1 2 0 2 3\n";
    std::string bone_word = " 2 skeleton\n";
    QmBlock sk = skinned_quad({{1, 0}, {0.25f, 0.75f}});

    // Cutting 4 characters off the headerless text removes "2 3" with its line end, which leaves
    // four of the six indices. There is no earlier mesh to keep, so the result is no model.
    struct Case {
        const char *what;
        std::string text;
        int meshes; // 0: no model
        int bones;
    } cases[] = {
        {"QM1", "QM1\n" + quad.text(), 1, 0},
        {"QM1 two meshes", "QM1\n" + quad.text() + two.text(), 2, 0},
        {"QM2 without bones consumes its word", "QM2 0 1.5\n" + quad.text(), 1, 0},
        {"QM2 with two bones", "QM2" + bone_word + sk.text(), 1, 2},
        {"headerless", headerless, 1, 0},
        {"truncated second block", "QM1\n" + quad.text() + two.text().substr(0, 40), 1, 0},
        {"short second block", "QM1\n" + quad.text() + short_block.text(), 1, 0},
        {"bad first block", "QM1\n" + short_block.text(), 0, 0},
        {"unknown version", "QM3\n" + quad.text(), 0, 0},
        {"11 bones", "QM2 11 skeleton\n" + quad.text(), 0, 0},
        {"negative bones", "QM2 -1 skeleton\n" + quad.text(), 0, 0},
        {"negative count", "QM1\n" + negative.text(), 0, 0},
        {"huge count", "QM1\n" + huge.text(), 0, 0},
        {"bad index first", "QM1\n" + bad_index.text(), 0, 0},
        {"bad index second", "QM1\n" + quad.text() + bad_index.text(), 1, 0},
        {"headerless short", headerless.substr(0, headerless.size() - 4), 0, 0},
        {"empty", "", 0, 0},
    };
    // A number per case gives each text a file name of its own, so one case cannot be answered
    // from another's file.
    int k = 0;
    for (const Case &c : cases) {
        std::string name = "case" + std::to_string(k++) + ".qm";
        put(name, c.text);
        ModelMesh *m = model_load_file(("@" + name).c_str());
        EXPECT_EQ(mesh_count(m), c.meshes) << c.what;
        if (m) {
            EXPECT_EQ(m->bone_count, c.bones) << c.what;
            EXPECT_EQ(m->vertex_count, 4) << c.what;
            // Vertex 2 starts at 2 * 2 in the texture coordinates and at 3 * 2 in the positions;
            // the + 1 picks v and y.
            EXPECT_FLOAT_EQ(m->texcoords[2 * 2 + 1], 0) << c.what; // v = 1 stored as 0
            EXPECT_FLOAT_EQ(m->positions[3 * 2 + 1], 1) << c.what;
        }
        model_free(m);
    }
    // Refused layouts are reported through the return value alone; none of the cases may put a
    // message on the screen.
    EXPECT_TRUE(messages().empty());
}

TEST_F(Files, MaterialsAndHeaderlessDefaults)
{
    // The argument is the material code: 40 is lit, -1 reflective, -2 and -5 other negative codes.
    // All four start with alpha 0.5, so a forced 1 stands out.
    QmBlock lit = qm_quad(40), refl = qm_quad(-1), self = qm_quad(-2), odd = qm_quad(-5);
    lit.alpha = refl.alpha = self.alpha = odd.alpha = 0.5f;
    lit.r = 0.25f;
    // The reflective mesh goes last, so the flag expected on the first mesh can come only from
    // looking through the whole list.
    put("m.qm", "QM1\n" + lit.text() + self.text() + odd.text() + refl.text());
    ModelMesh *m = model_load_file("@m.qm");
    ASSERT_EQ(mesh_count(m), 4);
    EXPECT_FLOAT_EQ(m->colour[3], 1); // lit: alpha forced to 1
    EXPECT_FLOAT_EQ(m->colour[0], 0.25f);
    EXPECT_FLOAT_EQ(m->next->colour[3], 0.5f);
    EXPECT_FLOAT_EQ(m->next->next->colour[3], 0.5f); // other negative codes keep it
    EXPECT_EQ(m->has_reflective, 1);                 // the model has one
    EXPECT_EQ(m->next->next->next->has_reflective, 1);
    // The flag is set on the head of the list and on the reflective mesh itself, not on the meshes
    // between them.
    EXPECT_EQ(m->next->has_reflective, 0);
    EXPECT_NE(m->display_list, 0u); // lit, unskinned
    // Meshes with a negative code get no display list, here the -2 mesh and the reflective one.
    EXPECT_EQ(m->next->display_list, 0u);
    EXPECT_EQ(m->next->next->next->display_list, 0u);
    EXPECT_STREQ(model_mesh_name(m), "@m.qm");
    model_free(m);
}

TEST_F(Files, BoneWeightSlots)
{
    // five bones: the fifth influence replaces the smallest slot and warns once per mesh
    QmBlock five = qm_quad();
    // Bones 0 to 3 fill the four slots in order. Bone 4 with 0.5 then takes slot 0, where 0.1 is
    // the smallest, instead of being dropped or shifting the others.
    for (auto &v : five.vertices)
        for (float w : {0.1f, 0.4f, 0.2f, 0.3f, 0.5f})
            v.push_back(w);
    QmBlock zero = qm_quad();
    for (auto &v : zero.vertices)
        for (int b = 0; b < 5; b++)
            v.push_back(0);
    put("w.qm", "QM2 5 bones\n" + five.text() + zero.text());
    ModelMesh *m = model_load_file("@w.qm");
    ASSERT_EQ(mesh_count(m), 2);
    std::vector<std::string> shown = messages();
    // One message for two meshes: the five zero weights of the second mesh do not count as too
    // many influences.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Warning: vertex with more than 4 bone influences in '@w.qm'");
    // slots: bone 0 (0.1) was the smallest when bone 4 came, so it went: 0.5, 0.4, 0.2, 0.3
    const float *w = m->weights;
    const int *b = m->bone_indices;
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[2], 2);
    EXPECT_EQ(b[3], 3);
    // The kept weights 0.5, 0.4, 0.2 and 0.3 add up to 1.4 and are divided by that, so slot 0
    // becomes about 0.357 and the four sum to 1.
    EXPECT_NEAR(w[0], 0.5f / 1.4f, 1e-6);
    EXPECT_NEAR(w[1] + w[2] + w[3] + w[0], 1, 1e-6);
    // all weights 0: everything on bone 0
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(m->next->bone_indices[k], 0);
        // Four equal shares on the same bone still sum to 1, which avoids a division by the zero
        // total.
        EXPECT_FLOAT_EQ(m->next->weights[k], 0.25f);
    }
    // rest copies follow the posed arrays
    EXPECT_EQ(memcmp(m->positions, m->positions + 12, 12 * sizeof(float)), 0);
    model_free(m);
}

TEST_F(Files, TangentsAreUnitEvenWhereTheyCancelOrAreMissing)
{
    // The quad supplies vertices 0 to 3; the ones added below become 4 to 7, which the triangle
    // and the checks refer to by number.
    QmBlock b = qm_quad();
    b.vertices.push_back({5, 5, 5, 0, 0, 1, 0.5f, 0.5f}); // in no triangle
    // a degenerate mapping: every corner has the same texture coordinate
    b.vertices.push_back({0, 0, 1, 1, 0, 0, 0.3f, 0.3f});
    // From vertex 5 the edges are (0, 2, 0) and (0, 0, 1), but both texture differences are 0, so
    // the mapping gives no direction and the tangent has to come from the geometry.
    b.vertices.push_back({0, 2, 1, 1, 0, 0, 0.3f, 0.3f});
    b.vertices.push_back({0, 0, 2, 1, 0, 0, 0.3f, 0.3f});
    b.triangles.push_back({5, 6, 7});
    put("t.qm", "QM1\n" + b.text());
    ModelMesh *m = model_load_file("@t.qm");
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < m->vertex_count; i++) {
        const float *t = m->tangents + 3 * i, *n = m->normals + 3 * i;
        // The squared length is compared with 1. A NaN from normalizing a zero vector would fail
        // here too.
        EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1, 1e-5) << i;
        // Vertex 4 gets nothing from any triangle, so its tangent has to be chosen from the normal
        // and must be perpendicular to it.
        if (i == 4) EXPECT_NEAR(t[0] * n[0] + t[1] * n[1] + t[2] * n[2], 0, 1e-5);
    }
    // the quad's tangent follows +s, up to the mirroring rule's sign
    EXPECT_NEAR(fabsf(m->tangents[0]), 1, 1e-5);
    // the degenerate triangle's vertices lie along its longer edge (0, 2, 0)
    EXPECT_NEAR(fabsf(m->tangents[3 * 5 + 1]), 1, 1e-5);
    model_free(m);
}

TEST_F(Files, DistanceLevelsFromTheDataNames)
{
    std::string one = "QM1\n" + qm_quad().text();
    put("x.qm", one);
    QmBlock l1 = qm_quad();
    // The red value marks the file a level was loaded from; the checks below tell the levels apart
    // by it.
    l1.r = 0.1f;
    put("x_lod1.qm", "QM1\n" + l1.text());
    put("x_lod.qm", one);   // no number: ignored
    put("xy_lod2.qm", one); // another stem
    // a gzip(1) level at 8 ft
    QmBlock l3 = qm_quad();
    l3.r = 0.3f;
    std::string raw = test_home.data + "x_lod3.qm";
    vltest::write_file(raw, "QM1\n" + l3.text());
    // gzip replaces the plain file with a .gz one, so level 3 can be found only in its compressed
    // form.
    ASSERT_EQ(system(("gzip -9 -n -f " + raw).c_str()), 0);
    files_shutdown();

    ModelMesh *m = model_get("@x.qm");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next_level, nullptr);
    ModelMesh *a = m->next_level, *b = a->next_level;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->next_level, nullptr);
    // The number in the file name is a power of two: lod1 starts at 2, lod3 at 8. The list runs
    // from near to far, and the missing lod2 leaves no gap in it.
    EXPECT_FLOAT_EQ(a->level_distance, 2);
    EXPECT_FLOAT_EQ(a->colour[0], 0.1f);
    EXPECT_FLOAT_EQ(b->level_distance, 8);
    EXPECT_FLOAT_EQ(b->colour[0], 0.3f);
    EXPECT_EQ(g_model_cache.count, 1); // levels are not cached

    // The cases fit distance * scale + bias, with a level starting exactly at its distance: 4 *
    // 0.5 = 2 picks the first level, 3.9 * 0.5 = 1.95 still the full model, and 4.9 + 3 = 7.9
    // stays below 8.
    struct Case {
        float distance, scale, bias;
        ModelMesh *want;
    } cases[] = {
        {1, 1, 0, m},   {2, 1, 0, a},    {7.9f, 1, 0, a},    {8, 1, 0, b},
        {100, 1, 0, b}, {4, 0.5f, 0, a}, {3.9f, 0.5f, 0, m}, {16, 0.5f, 0, b},
        {1, 1, 2, a},   {0, 1, 8, b},    {5, 1, 3, b},       {4.9f, 1, 3, a},
    };
    for (const Case &c : cases) {
        g_lod_scale = c.scale;
        g_lod_bias = c.bias;
        float pos[3] = {0, 0, c.distance};
        EXPECT_EQ(model_choose_level(m, pos), c.want)
            << c.distance << " " << c.scale << " " << c.bias;
    }
}

// Three models are stamped with generations 0, 1 and 2, and eviction at generation 2 must remove
// just the middle one.
TEST_F(Files, CacheHitsCaseWarningAndEviction)
{
    std::string text = "QM1\n" + qm_quad().text();
    put("keep.qm", text);
    put("Old.qm", text);
    put("new.qm", text);
    g_model_generation = 0;
    ModelMesh *keep = model_get("@keep.qm"); // generation 0: permanent
    g_model_generation = 1;
    ModelMesh *old = model_get("@Old.qm");
    EXPECT_EQ(model_get("@Old.qm"), old);
    EXPECT_TRUE(messages().empty());
    // A name that differs only in case finds the same model and does not load a second copy, but
    // it warns.
    EXPECT_EQ(model_get("@old.qm"), old);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Warning: case mismatch on '@old.qm'");
    EXPECT_EQ(model_get("@missing.qm"), nullptr);
    g_model_generation = 2;
    ModelMesh *fresh = model_get("@new.qm");
    // The failed lookup of the missing file leaves no entry, so three models are counted.
    ASSERT_EQ(g_model_cache.count, 3);
    // The deletion message needs verbosity 1; it is set back right after so that later steps stay
    // quiet.
    g_verbosity = 1;
    model_evict_unused();
    g_verbosity = 0;
    ASSERT_EQ(g_model_cache.count, 2);
    // The survivors keep their order and close the gap. The pointer old is dead from here on and
    // must not be followed.
    EXPECT_EQ(*(ModelMesh **)grow_array_at(&g_model_cache, 0), keep);
    EXPECT_EQ(*(ModelMesh **)grow_array_at(&g_model_cache, 1), fresh);
    EXPECT_EQ(messages().back(), "deleting model @Old.qm");
    // a lookup stamps the model: it survives the next eviction
    g_model_generation = 3;
    // Without this lookup the model would still carry generation 2 and be evicted at generation 3.
    EXPECT_EQ(model_get("@new.qm"), fresh);
    model_evict_unused();
    EXPECT_EQ(g_model_cache.count, 2);
}

} // namespace
