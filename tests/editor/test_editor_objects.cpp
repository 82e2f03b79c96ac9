// test_editor_objects.cpp -- tile painting, billboards, statues, decals and gate drags

#include "tests/editor/editor_test.h"

#include <stdlib.h>

#include "world/track/track.h"

namespace
{

// Tile types: 0 plain A, 1 plain B, 2..15 the A-to-B transitions with corner masks 1..14,
// optionally a second picture of A after them.
void transition_tiles(TerrainField *t, bool with_transitions, bool with_alt)
{
    // An entry packs one tile type from bit 16 up, a second from bit 8 up and a corner mask in the
    // low byte. A plain tile names its own type twice with mask 0, so plain A is simply 0.
    t->tile_transitions[0] = 0;
    t->tile_transitions[1] = 1 << 16 | 1 << 8;
    t->tile_count = 2;
    if (with_transitions) {
        // Masks 0 and 15 are left out because they would mean all corners A or all corners B,
        // which the plain tiles cover. A set bit marks a corner of B.
        for (int mask = 1; mask <= 14; mask++)
            t->tile_transitions[1 + mask] = 0 << 16 | 1 << 8 | mask;
        t->tile_count = 16;
    }
    // The new entry equals entry 0, which makes it another picture of A. It lands at index 2
    // without transitions and at index 16 with them.
    if (with_alt) t->tile_transitions[t->tile_count++] = 0;
}

int m(int mask)
{
    return 1 + mask;
}

} // namespace

class EditorTiles : public EditorTest
{
  protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // This resets the tile table to a single entry, so a test calls transition_tiles() after
        // it and then start().
        make_field(2, 2, [](float, float) { return 0.0f; }); // 4 x 4 tiles of A
    }
    void paint(int tile, int tx, int tz)
    {
        g_editor.mode = EDMODE_TILEMAP;
        g_editor_tile.max = 255;
        g_editor_tile.value = tile;
        // From the middle of a 4 ft tile, a radius of 3 ft reaches the tile's own corners, 2.83 ft
        // away, but not the middle of the next tile, 4 ft away.
        g_editor_radius.value = 3;
        mouse_at((float)(tx * 4 + 2), (float)(tz * 4 + 2));
        stroke(1);
    }
    std::vector<int> map() const { return std::vector<int>(field.tile_map, field.tile_map + 16); }
};

TEST_F(EditorTiles, PaintingSpreadsCornersIntoNeighbours)
{
    transition_tiles(&field, true, false);
    start();
    paint(1, 1, 1);
    // The second stroke has to merge with the first. Tile (2, 0) had one B corner, bit 2, after
    // the first stroke and gains bit 1 now, giving m(3); tile (2, 1) goes from the mixed m(10) to
    // plain B.
    paint(1, 2, 1);
    // Corner bits: 1 at (x+1, z+1), 2 at (x, z+1), 4 at (x+1, z), 8 at (x, z).
    std::vector<int> want = {m(1), m(3),  m(3),  m(2),  // z = 0
                             m(5), 1,     1,     m(10), // z = 1
                             m(4), m(12), m(12), m(8),  // z = 2
                             0,    0,     0,     0};
    EXPECT_EQ(map(), want);
    EXPECT_EQ(field.modified, 1);
}

TEST_F(EditorTiles, WithoutTransitionsNeighboursStay)
{
    transition_tiles(&field, false, false);
    start();
    paint(1, 1, 1);
    std::vector<int> want(16, 0);
    // The map is stored row by row, so tile (1, 1) is entry 1 * 4 + 1 = 5. Its neighbours would
    // need mixed tiles, which this table lacks.
    want[5] = 1;
    EXPECT_EQ(map(), want);
}

TEST_F(EditorTiles, AlternativePicturesBothOccur)
{
    transition_tiles(&field, false, true);
    start();
    // A fixed seed makes the choice of picture repeatable from run to run. The 40 strokes sweep
    // the 16 tiles two and a half times, and the tile just painted is counted after each stroke.
    srand(7);
    int seen[17] = {};
    for (int k = 0; k < 40; k++) {
        paint(0, k % 4, (k / 4) % 4);
        seen[field.tile_map[((k / 4) % 4) * 4 + k % 4]]++;
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[field.tile_count - 1], 0); // the second picture of A
}

TEST_F(EditorTiles, DeformationOffPaintsNothing)
{
    transition_tiles(&field, true, false);
    start();
    field.deformation_off = 1;
    paint(1, 1, 1);
    EXPECT_EQ(map(), std::vector<int>(16, 0));
}

class EditorObjects : public EditorTest
{
  protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The base SetUp only zeroes some of the counts; the lists need their element sizes before
        // anything is added to them. The editor starts last, with the lists ready.
        grow_array_init(&g_billboards, sizeof(TrackBillboard));
        grow_array_init(&g_billboard_order, sizeof(int));
        grow_array_init(&g_statues, sizeof(TrackStatue));
        for (GrowArray &cell : g_statue_grid)
            grow_array_init(&cell, sizeof(int));
        start();
    }
    void TearDown() override
    {
        // The shapes are freed while the statue list still exists, since it holds the pointers to
        // them. The base TearDown runs last and shuts the editor down.
        for (int i = 0; i < g_statues.count; i++)
            free(((TrackStatue *)grow_array_at(&g_statues, i))->shape);
        grow_array_free(&g_billboards);
        grow_array_free(&g_billboard_order);
        grow_array_free(&g_statues);
        for (GrowArray &cell : g_statue_grid)
            grow_array_free(&cell);
        EditorTest::TearDown();
    }
    const TrackBillboard &bb(int i) { return *(TrackBillboard *)grow_array_at(&g_billboards, i); }
    TrackStatue &st(int i) { return *(TrackStatue *)grow_array_at(&g_statues, i); }
    void click(float x, float z)
    {
        mouse_at(x, z);
        editor_handle_key(TEST_LEFT_BUTTON, 1);
        editor_handle_key(TEST_LEFT_BUTTON, 0);
    }
};

TEST_F(EditorObjects, OverlappingBillboardsAlternateAndCopiesKeepColour)
{
    g_editor.mode = EDMODE_BILLBOARDS;
    billboard_add(20, 1.5f, 20, 2, 1, "#ff8000#tree.png");
    billboard_add(20.1f, 0, 20, 2, 1, "tree.png");
    g_editor.sel_billboard = 0;
    // The two billboards are 0.1 ft apart, less than a pixel at this zoom, so the click hits both.
    // The selection moves to the one not selected, and the height control follows it.
    click(20.05f, 20);
    EXPECT_EQ(g_editor.sel_billboard, 1);
    EXPECT_EQ(g_editor_height.value, 0);
    click(20.05f, 20);
    EXPECT_EQ(g_editor.sel_billboard, 0);
    EXPECT_EQ(g_editor_height.value, 1.5);
    // Away from both: a copy of the selected one.
    click(40, 40);
    ASSERT_EQ(g_billboards.count, 3);
    EXPECT_EQ(g_editor.sel_billboard, 0);
    EXPECT_EQ(g_editor.new_billboard, 2);
    // The copy carries the colour parsed from the name's prefix: ff is 255 and 80 is 128.
    EXPECT_EQ(bb(2).r, 255);
    EXPECT_EQ(bb(2).g, 128);
    EXPECT_EQ(bb(2).y_offset, 1.5f);
    EXPECT_STREQ(bb(2).name, bb(0).name);
}

TEST_F(EditorObjects, DraggedRowIsSpacedByFootprint)
{
    g_editor.mode = EDMODE_BILLBOARDS;
    g_editor_billboard_spacing.value = 1;
    billboard_add(5, 0, 5, 2, 1, "tree.png");
    g_editor.sel_billboard = 0;
    mouse_at(10, 30);
    editor_handle_key(TEST_LEFT_BUTTON, 1); // the first copy
    // The mouse covers 40 ft in steps of 0.2 ft, far less than the 2 ft footprint, so most updates
    // must place nothing. The distance check below starts at 1 because billboard 0 is the
    // original, outside the row.
    for (int k = 0; k <= 200; k++) {
        mouse_at(10 + 0.2f * (float)k, 30);
        editor_update();
    }
    editor_handle_key(TEST_LEFT_BUTTON, 0);
    ASSERT_GT(g_billboards.count, 10);
    for (int i = 1; i < g_billboards.count; i++)
        for (int j = i + 1; j < g_billboards.count; j++)
            EXPECT_GE(hypotf(bb(i).x - bb(j).x, bb(i).z - bb(j).z), 2.0f) << i << " " << j;
    // A zero footprint places nothing while dragging.
    billboard_add(5, 0, 50, 0, 1, "flat.png");
    g_editor.sel_billboard = g_billboards.count - 1;
    int before = g_billboards.count;
    mouse_at(20, 50);
    editor_handle_key(TEST_LEFT_BUTTON, 1);
    // With a footprint of 0 any distance would count as far enough, and a copy could appear at
    // each update.
    for (int k = 0; k < 50; k++) {
        mouse_at(20 + 0.5f * (float)k, 50);
        editor_update();
    }
    editor_handle_key(TEST_LEFT_BUTTON, 0);
    EXPECT_EQ(g_billboards.count, before + 1); // the press's copy only
}

TEST_F(EditorObjects, DeleteSparesBillboardsBelowFirstEditable)
{
    g_editor.mode = EDMODE_BILLBOARDS;
    billboard_add(10, 0, 10, 1, 1, "flagger.png");
    billboard_add(30, 0, 30, 1, 1, "tree.png");
    // Index 0 is now protected. Pressing x right over it must neither delete it nor fall back to
    // the editable billboard further away.
    g_billboards_first_editable = 1;
    mouse_at(10, 10);
    editor_handle_key('x', 1);
    EXPECT_EQ(g_billboards.count, 2);
    mouse_at(30, 30);
    editor_handle_key(UI_KEY_DELETE, 1);
    EXPECT_EQ(g_billboards.count, 1);
}

TEST_F(EditorObjects, InterpolateSpreadsOrRefuses)
{
    g_editor.mode = EDMODE_STATUES;
    for (int i = 0; i < 5; i++)
        statue_add(10.0f + (float)(i * i), 0, 10, 0.5f, nullptr, nullptr, nullptr);
    st(4).x = 50;
    st(4).z = 30;
    g_editor.sel_statue = 0;
    mouse_at(1, 1);
    editor_handle_key('i', 1);
    // The statues start unevenly spaced, at x = 10, 11, 14, 19 and 26 before the last is moved.
    // Even steps from (10, 10) to (50, 30) put the inner three at (20, 15), (30, 20) and (40, 25).
    for (int i = 1; i < 4; i++) {
        EXPECT_NEAR(st(i).x, 10 + 40 * i / 4.0f, 1e-4) << i;
        EXPECT_NEAR(st(i).z, 10 + 20 * i / 4.0f, 1e-4) << i;
        EXPECT_EQ(st(i).heading, 0.5f);
    }
    st(2).texture = 9; // a different picture among the following statues
    editor_handle_key('i', 1);
    EXPECT_STREQ(g_editor.status, "Bad match for interpolate!");
    g_editor.sel_statue = 3; // only one statue after it: nothing
    float x = st(3).x;
    editor_handle_key('i', 1);
    EXPECT_EQ(st(3).x, x);
}

TEST_F(EditorObjects, StatueMoveTurnDuplicateDelete)
{
    g_editor.mode = EDMODE_STATUES;
    g_editor_zoom.value = 1;
    statue_add(20, 0, 20, 0, nullptr, nullptr, nullptr);
    // Drag the centre.
    mouse_at(20, 20);
    editor_handle_key(TEST_LEFT_BUTTON, 1);
    EXPECT_EQ(g_editor.drag, 1);
    mouse_at(25, 22);
    float mx, mz;
    mouse_world(&mx, &mz);
    editor_update();
    editor_handle_key(TEST_LEFT_BUTTON, 0);
    EXPECT_EQ(st(0).x, mx);
    EXPECT_EQ(st(0).z, mz);
    // The handle sits 8 pick radii behind along the heading; dragging it turns the statue.
    float a = 8 * editor_pick_radius();
    mouse_at(st(0).x - sinf(st(0).heading) * a, st(0).z - cosf(st(0).heading) * a);
    editor_handle_key(TEST_LEFT_BUTTON, 1);
    EXPECT_EQ(g_editor.drag, 2);
    mouse_at(st(0).x + a, st(0).z);
    mouse_world(&mx, &mz);
    editor_update();
    editor_handle_key(TEST_LEFT_BUTTON, 0);
    // The heading points from the handle to the centre, the reverse of the drag direction. With
    // the mouse straight out along +x it comes to about -pi / 2.
    EXPECT_NEAR(st(0).heading, atan2f(st(0).x - mx, st(0).z - mz), 1e-6);
    g_editor.sel_statue = 0;
    mouse_at(40, 40);
    editor_handle_key('d', 1);
    ASSERT_EQ(g_statues.count, 2);
    EXPECT_NEAR(st(1).heading, st(0).heading, 1e-6);
    mouse_at(40, 40);
    editor_handle_key('x', 1);
    EXPECT_EQ(g_statues.count, 1);
}

TEST_F(EditorObjects, GateDragOntoItsPositionChangesNothing)
{
    TrackCheckpoint gates[1] = {{{20, 0, 20}, {0, 0, 1}, 10, 0}};
    g_checkpoints = gates;
    g_checkpoint_count = 1;
    g_editor.mode = EDMODE_TIMING_GATE;
    mouse_at(20, 30); // the far end
    editor_handle_key(TEST_LEFT_BUTTON, 1);
    EXPECT_EQ(g_editor.drag, 2);
    EXPECT_EQ(g_editor.sel_gate, 0);
    // A thousandth of a foot is far below one pixel, so the mouse is in effect on the gate's
    // position, where the far end would have no direction. The old radius stays, and the same drag
    // then carries on with the next move.
    mouse_at(20, 20.001f);
    editor_update();
    EXPECT_EQ(gates[0].radius, 10);
    mouse_at(26, 28);
    float mx, mz;
    mouse_world(&mx, &mz);
    editor_update();
    editor_handle_key(TEST_LEFT_BUTTON, 0);
    EXPECT_NEAR(gates[0].radius, hypotf(mx - 20, mz - 20), 1e-4);
    // Inside the half disc but off both ends: selected, nothing dragged.
    g_editor.sel_gate = -1;
    mouse_at(22, 24);
    editor_handle_key(TEST_LEFT_BUTTON, 1);
    editor_handle_key(TEST_LEFT_BUTTON, 0);
    EXPECT_EQ(g_editor.sel_gate, 0);
    EXPECT_EQ(g_editor.drag, 0);
    // The gates live on this test's stack, so the global pointer must be cleared before the test
    // returns.
    g_checkpoints = nullptr;
    g_checkpoint_count = 0;
}

class EditorDecals : public EditorTest
{
  protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // Making the field frees the previous one along with its decal lists, so decal_lists() has
        // to come after it, and both before start(). This field is 128 ft a side.
        make_field(5, 2, [](float, float) { return 0.0f; });
        decal_lists();
        start();
        g_editor.mode = EDMODE_DECALS;
    }
    // The lists a track load makes (terrain_free releases them).
    void decal_lists()
    {
        grow_array_init(&field.decals, sizeof(TerrainDecal));
        grow_array_init(&field.decal_scratch_a, sizeof(int));
        grow_array_init(&field.decal_scratch_b, sizeof(int));
        for (GrowArray &cell : field.decal_cells)
            grow_array_init(&cell, sizeof(int));
    }
    // Appends directly to the list, so the caller must rebuild the cell index afterwards. cos is
    // set to 1 because the zeroed record has sin = 0, and the two together mean no rotation.
    void add(float x, float z, const char *name)
    {
        TerrainDecal d{};
        d.x = x;
        d.z = z;
        d.size = 2;
        d.aspect = 1;
        d.cos = 1;
        d.name = string_intern(name);
        grow_array_append(&field.decals, &d);
    }
    const TerrainDecal &dc(int i) { return *(TerrainDecal *)grow_array_at(&field.decals, i); }
};

TEST_F(EditorDecals, BigDeleteEmptiesAndSelectsLastOfKind)
{
    add(10, 10, "rut.png");
    add(110, 110, "rut.png");
    add(112, 110, "stone.png");
    add(30, 30, "rut.png");
    add(35, 30, "stone.png");
    terrain_decal_index_rebuild(&field);
    g_editor.sel_decal = 3;
    mouse_at(32, 32);
    editor_handle_key('X', 1); // removes 0, 3, 4 (within 50 ft)
    ASSERT_EQ(field.decals.count, 2);
    EXPECT_STREQ(dc(0).name, "rut.png");
    // Decals 0, 3 and 4 were about 31, 3 and 4 ft from the mouse; the other two are over 100 ft
    // away. The selected rut is gone, so the selection goes to the remaining rut at 0, not to the
    // stone at the end of the list.
    EXPECT_EQ(g_editor.sel_decal, 0); // the last rut left
    // The cell index equals a fresh rebuild.
    const GrowArray *near =
        terrain_decals_in_rect(&field, 0, 0, field.world_size, field.world_size);
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(near->count, 2);
}

TEST_F(EditorDecals, SmallDragKeepsPlaceAndPaintingPlacesCopies)
{
    add(40, 40, "rut.png");
    terrain_decal_index_rebuild(&field);
    g_editor.sel_decal = 0;
    g_editor_orientation.current = 0; // "Copy"
    mouse_at(40, 40);
    editor_handle_key(TEST_LEFT_BUTTON, 1);
    EXPECT_EQ(g_editor.drag, 1);
    editor_handle_key(TEST_LEFT_BUTTON, 0);
    // A press away from every decal paints: a copy at the mouse, then copies a spacing apart.
    mouse_at(10, 10);
    editor_handle_key(TEST_LEFT_BUTTON, 1);
    EXPECT_EQ(field.decals.count, 2);
    // The mouse moves 9.75 ft in quarter-foot steps, enough for several more copies of this 2 ft
    // decal. Unlike with billboards, the selection moves on to the newest copy.
    for (int k = 0; k < 40; k++) {
        mouse_at(10 + 0.25f * (float)k, 10);
        editor_update();
    }
    editor_handle_key(TEST_LEFT_BUTTON, 0);
    EXPECT_GT(field.decals.count, 4);
    EXPECT_EQ(g_editor.sel_decal, field.decals.count - 1);
}

TEST_F(EditorDecals, UphillFollowsTheSlope)
{
    // The editor holds a pointer to the field, so it is shut down before make_field() frees and
    // refills it.
    editor_shutdown();
    make_field(5, 2, [](float x, float z) { return 0.3f * x + 0.1f * z; });
    decal_lists();
    start();
    g_editor.mode = EDMODE_DECALS;
    add(40, 40, "rut.png");
    terrain_decal_index_rebuild(&field);
    g_editor.sel_decal = 0;
    g_editor_orientation.current = 4; // "Uphill"
    mouse_at(20, 20);
    editor_handle_key('d', 1);
    ASSERT_EQ(field.decals.count, 2);
    // The normal of h = 0.3x + 0.1z leans along (-0.3, -0.1).
    EXPECT_NEAR(dc(1).angle, atan2f(-0.3f, -0.1f), 1e-4);
    EXPECT_NEAR(dc(1).sin, sinf(dc(1).angle), 1e-6);
}
