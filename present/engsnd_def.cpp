// engsnd_def.cpp -- engine-sound definitions: presets, ".braap" files, "SOUNDTABLE" files
//
// A voice starts from the preset of its bike's class and is then tuned by a ".braap" file:
// "pipe" lines (echo taps), "minrpm", "lowtorque", "hightorque", "bias" and "scale" lists and
// a "soundtable". Tables and their sample files are cached by name for the run. Every name
// that reaches a file open is a data name that passed vfile_data_name_ok (a peer's skin name
// reaches the definition search).
#include "bike/bike.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "present/engsnd.h"
#include "race/race.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

enum {
    WAVE_SAMPLES = 1024,
    LINE_CHARS = 1024,
    NAME_CHARS = 1024,
};

static const double SPEED_OF_SOUND = 1140.63; // ft/s

// One cached sample file.
struct SampleFile {
    const char *name; // interned
    float *samples;
    int count;
};

EngineVoice g_engine_voices[ENGSND_SLOTS];

static struct {
    int ready;                  // waves, built-in tables and presets made
    float four[WAVE_SAMPLES];   // the four-stroke wave
    float four_q[WAVE_SAMPLES]; // and at a quarter of its amplitude
    float two[WAVE_SAMPLES];    // the two-stroke wave
    float two_q[WAVE_SAMPLES];
    EngineSoundDef preset_four, preset_two, preset_50;
    SoundTable *tables; // the table cache, newest first
    GrowArray samples;  // SampleFile
} s_def;

// ---- pipe taps ----

static void pipe_taps(EngineSoundDef *def, float length, float taper, float gain, int first,
                      int last)
{
    first = first < 0 ? 0 : first > ENGSND_TAPS - 1 ? ENGSND_TAPS - 1 : first;
    last = last < first ? first : last > ENGSND_TAPS - 1 ? ENGSND_TAPS - 1 : last;
    int n = last - first + 1;
    double m = length < taper ? length : taper;
    for (int k = 0; k < n; k++) {
        double f = n > 1 ? (double)k / (n - 1) : 0;
        double l = n > 1 ? length - m * (k + f * f) / n : length;
        // the round trip at the speed of sound; the ring holds at most 32767 samples of echo
        double d = trunc(2 * l / SPEED_OF_SOUND * ENGSND_RATE);
        int delay = !(d >= 1) ? 1 : d > ENGSND_RING - 1 ? ENGSND_RING - 1 : (int)d;
        def->tap_offset[first + k] = ENGSND_RING - delay;
        def->tap_gain[first + k] = gain / n;
    }
}

void engsnd_pipe_taps(EngineVoice *voice, float length, float taper, float gain, int first,
                      int last)
{
    pipe_taps(&voice->def, length, taper, gain, first, last);
}

// ---- built-in waves, tables and presets ----

static SoundTable *table_new(const char *name, int rows, int columns)
{
    SoundTable *t = (SoundTable *)xmalloc(sizeof(SoundTable));
    t->next = nullptr;
    t->name = strcpy((char *)xmalloc(strlen(name) + 1), name);
    t->rows = rows;
    t->columns = columns;
    size_t cells = (size_t)rows * (size_t)columns;
    t->cells = (SoundCell *)xmalloc(cells * sizeof(SoundCell));
    memset(t->cells, 0, cells * sizeof(SoundCell));
    return t;
}

static void table_free(SoundTable *t)
{
    for (int i = 0; i < t->rows * t->columns; i++)
        free(t->cells[i].remap);
    free(t->cells);
    free((void *)t->name);
    free(t);
}

static SoundTable *builtin_table(const char *name, const float *quiet, const float *loud)
{
    SoundTable *t = table_new(name, 1, 2);
    const float *waves[2] = {quiet, loud};
    for (int c = 0; c < 2; c++)
        t->cells[c] = SoundCell{waves[c], WAVE_SAMPLES, 1, nullptr, 0, 0.0f, (float)c};
    t->next = s_def.tables;
    s_def.tables = t;
    return t;
}

static void preset(EngineSoundDef *def, SoundTable *table, float firings, float low, float high,
                   float length, float taper, float gain)
{
    memset(def, 0, sizeof *def);
    def->table = table;
    def->firings_per_rev = firings;
    def->low_torque = low;
    def->high_torque = high;
    def->min_rpm = 1000;
    pipe_taps(def, length, taper, gain, 0, 15);
    def->bias[0] = 0;
    def->scale[0] = 1;
    def->bias_count = def->scale_count = 1;
}

static void build_builtins(void)
{
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < WAVE_SAMPLES; i++) {
        double x = i / 1023.0;
        double f = (fabs(sin(3 * pi * x + 0.5246)) - 0.5) * 0.5;
        double t = 0;
        if (x < 0.25) {
            f += sin(16 * pi * x) * (1 - 4 * x);
            t = sin(8 * pi * x) * (1 - 4 * x);
        }
        s_def.four[i] = (float)f;
        s_def.four_q[i] = (float)(f * 0.25);
        s_def.two[i] = (float)t;
        s_def.two_q[i] = (float)(t * 0.25);
    }
    SoundTable *four = builtin_table("default_four_stroke", s_def.four_q, s_def.four);
    SoundTable *two = builtin_table("default_two_stroke", s_def.two_q, s_def.two);
    preset(&s_def.preset_four, four, 0.5f, -2.5f, 2.5f, 5.0f, 0.9182072f, -0.85f);
    preset(&s_def.preset_two, two, 1.0f, -3.5f, 3.5f, 1.75f, 0.3f, -0.75f);
    preset(&s_def.preset_50, two, 1.0f, -3.5f, 1.5f, 1.75f, 0.3f, -0.75f);
    grow_array_init(&s_def.samples, sizeof(SampleFile));
    s_def.ready = 1;
}

// ---- names ----

// "@" + name for a name that may become a path (one leading "@" of name is dropped); empty
// when it may not.
static std::string data_name(const char *name)
{
    if (name[0] == '@') name++;
    return vfile_data_name_ok(name) ? std::string("@") + name : std::string();
}

static VFile *open_data(const char *name)
{
    std::string d = data_name(name);
    return d.empty() ? nullptr : vfile_open(d.c_str(), "rb");
}

// ---- sample files ----

// The samples of a raw little-endian 16-bit file (shared when cached); null when it is empty,
// unreadable or longer than ENGSND_SAMPLES_MAX samples.
static const SampleFile *sample_file_get(const char *name)
{
    for (int i = 0; i < s_def.samples.count; i++) {
        const SampleFile *f = (const SampleFile *)grow_array_at(&s_def.samples, i);
        if (strcmp(f->name, name) == 0) return f;
    }
    VFile *file = open_data(name);
    if (!file) return nullptr;
    std::string bytes;
    char block[4096];
    for (size_t n; bytes.size() <= 2u * ENGSND_SAMPLES_MAX &&
                   (n = vfile_read(file, block, sizeof block)) > 0;)
        bytes.append(block, n);
    int failed = vfile_failed(file);
    vfile_close(file);
    size_t count = bytes.size() / 2; // an odd last byte is ignored
    if (failed || count == 0 || count > ENGSND_SAMPLES_MAX) return nullptr;
    float *samples = (float *)xmalloc(count * sizeof(float));
    for (size_t i = 0; i < count; i++) {
        int v = (int16_t)((unsigned char)bytes[2 * i] | (unsigned char)bytes[2 * i + 1] << 8);
        samples[i] = (float)v / 32768.0f;
    }
    SampleFile f{string_intern(name), samples, (int)count};
    return (const SampleFile *)grow_array_at(&s_def.samples, grow_array_append(&s_def.samples, &f));
}

// ---- sample tables ----

// One cell's remap list (ended by -1), cycle count and sample file. 0 after a message.
static int read_cell(VFile *file, SoundCell *cell, int row, int column)
{
    GrowArray remap;
    grow_array_init(&remap, sizeof(int));
    for (;;) {
        int v;
        if (vfile_scanf(file, " %d", &v) != 1) {
            msg_print("(%d, %d) Bad remap entry", row, column);
            grow_array_free(&remap);
            return 0;
        }
        if (v == -1) break;
        grow_array_append(&remap, &v);
    }
    float cycles = 0;
    char name[NAME_CHARS];
    name[0] = 0;
    int got = vfile_scanf(file, " %f %1023s", &cycles, name);
    // 1..2^30 cycles: fewer leave nothing to pick, more cannot index a sample
    if (got != 2 || !(cycles >= 1) || cycles > (float)(1 << 30)) {
        msg_print("(%d, %d) Bad cycle count", row, column);
        grow_array_free(&remap);
        return 0;
    }
    cell->cycles = (int)cycles;
    const SampleFile *f = sample_file_get(name);
    if (!f) {
        msg_print("(%d, %d) Error reading '%.512s'", row, column, name);
        grow_array_free(&remap);
        return 0;
    }
    cell->samples = f->samples;
    cell->count = f->count;
    cell->remap_count = remap.count;
    cell->remap = nullptr;
    if (remap.count > 0) {
        cell->remap = (int *)xmalloc((size_t)remap.count * sizeof(int));
        for (int i = 0; i < remap.count; i++) {
            int r = *(int *)grow_array_at(&remap, i) % cell->cycles;
            cell->remap[i] = r < 0 ? r + cell->cycles : r;
        }
    }
    grow_array_free(&remap);
    return 1;
}

// Reads a "SOUNDTABLE rows columns" file in its order: rows, columns, then the cells row by
// row. Null when any part is missing or out of range.
static SoundTable *table_read(VFile *file, const char *name)
{
    int rows = 0, columns = 0;
    if (vfile_scanf(file, "SOUNDTABLE %d %d", &rows, &columns) != 2 || rows < 1 ||
        rows > ENGSND_TABLE_MAX || columns < 1 || columns > ENGSND_TABLE_MAX)
        return nullptr;
    SoundTable *t = table_new(name, rows, columns);
    float *row_values = (float *)xmalloc((size_t)rows * sizeof(float));
    float *column_values = (float *)xmalloc((size_t)columns * sizeof(float));
    int ok = 1;
    for (int r = 0; ok && r < rows; r++)
        ok = vfile_scanf(file, " %f", &row_values[r]) == 1;
    for (int c = 0; ok && c < columns; c++)
        ok = vfile_scanf(file, " %f", &column_values[c]) == 1;
    for (int r = 0; ok && r < rows; r++)
        for (int c = 0; ok && c < columns; c++) {
            SoundCell *cell = &t->cells[r * columns + c];
            ok = read_cell(file, cell, r, c);
            cell->row_value = row_values[r];
            cell->column_value = column_values[c];
        }
    free(row_values);
    free(column_values);
    if (!ok) {
        table_free(t);
        return nullptr;
    }
    return t;
}

SoundTable *engsnd_table_get(const char *name)
{
    if (!s_def.ready) build_builtins();
    for (SoundTable *t = s_def.tables; t; t = t->next)
        if (strcmp(t->name, name) == 0) return t;
    VFile *file = open_data(name);
    SoundTable *t = file ? table_read(file, name) : nullptr;
    vfile_close(file);
    if (!t) {
        msg_print("Error reading '%.512s'", name);
        return nullptr;
    }
    t->next = s_def.tables;
    s_def.tables = t;
    return t;
}

void engsnd_free_tables(void)
{
    if (!s_def.ready) return;
    while (s_def.tables) {
        SoundTable *t = s_def.tables;
        s_def.tables = t->next;
        // the built-in tables point at the static waves, which are not freed
        table_free(t);
    }
    for (int i = 0; i < s_def.samples.count; i++)
        free(((SampleFile *)grow_array_at(&s_def.samples, i))->samples);
    grow_array_free(&s_def.samples);
    s_def.ready = 0;
}

// ---- ".braap" files ----

// The numbers after a list keyword, parsed like strtod up to the first non-number.
static int read_list(const char *text, float *out)
{
    int n = 0;
    while (n < ENGSND_LIST_MAX) {
        char *end;
        double v = strtod(text, &end);
        if (end == text) break;
        out[n++] = (float)v;
        text = end;
    }
    return n;
}

// The rest of the line after `word` when the line's first word is `word` followed by white
// space or the end; null otherwise.
static const char *keyword(const char *line, const char *word)
{
    while (isspace((unsigned char)*line))
        line++;
    size_t n = strlen(word);
    if (strncmp(line, word, n) != 0) return nullptr;
    if (line[n] && !isspace((unsigned char)line[n])) return nullptr;
    return line + n;
}

static void read_line(EngineSoundDef *def, char *line)
{
    char *hash = strchr(line, '#');
    if (hash) *hash = 0;
    float length = 5.0f, taper = 0.9182072f, gain = -0.85f, value;
    int first = 0, last = 15;
    const char *rest;
    if (sscanf(line, "pipe %f %f %f %d %d", &length, &taper, &gain, &first, &last) >= 1) {
        pipe_taps(def, length, taper, gain, first, last);
    } else if (sscanf(line, "minrpm %f", &value) == 1) {
        def->min_rpm = value;
    } else if (sscanf(line, "lowtorque %f", &value) == 1) {
        def->low_torque = value;
    } else if (sscanf(line, "hightorque %f", &value) == 1) {
        def->high_torque = value;
    } else if ((rest = keyword(line, "bias"))) {
        def->bias_count = read_list(rest, def->bias);
    } else if ((rest = keyword(line, "scale"))) {
        def->scale_count = read_list(rest, def->scale);
    } else if ((rest = keyword(line, "soundtable")) && *rest) {
        while (isspace((unsigned char)*rest))
            rest++;
        std::string name(rest);
        while (!name.empty() && isspace((unsigned char)name.back()))
            name.pop_back();
        SoundTable *t = engsnd_table_get(name.c_str());
        if (t)
            def->table = t;
        else
            msg_print("Error reading '%.512s'", name.c_str());
    }
}

static void read_definition(EngineSoundDef *def, VFile *file)
{
    pipe_taps(def, 1.0f, 1.0f, 0.0f, 0, 15); // silent: only the file's "pipe" lines sound
    char line[LINE_CHARS + 1];
    while (vfile_gets(file, line, sizeof line))
        read_line(def, line);
    if (def->bias_count < 1) {
        def->bias[0] = 0;
        def->bias_count = 1;
    }
    if (def->scale_count < 1) {
        def->scale[0] = 1;
        def->scale_count = 1;
    }
}

VFile *engsnd_open_default(const Bike *bike)
{
    static const char *const names[][2] = {{"50", "@default50.braap"},
                                           {"125", "@default125.braap"},
                                           {"250f", "@default250f.braap"},
                                           {"250", "@default250.braap"},
                                           {"450f", "@default450f.braap"}};
    const char *cls = bike ? bike_get_class(bike) : nullptr;
    if (!cls) return nullptr;
    for (const auto &n : names)
        if (strcmp(cls, n[0]) == 0) return vfile_open(n[1], "rb");
    return nullptr;
}

// The definition for a skin or path name: the name with its extension replaced by ".braap",
// then cut at each "-" from the right; null when none opens.
static VFile *open_definition(const char *name)
{
    std::string s = name;
    size_t slash = s.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = s.rfind('.');
    if (dot == std::string::npos || dot < base) return nullptr;
    size_t cut = dot;
    for (;;) {
        std::string candidate = s.substr(0, cut) + ".braap";
        VFile *f = open_data(candidate.c_str());
        if (f) return f;
        if (cut == 0) return nullptr;
        size_t dash = s.rfind('-', cut - 1);
        if (dash == std::string::npos || dash < base) return nullptr;
        cut = dash;
    }
}

static const EngineSoundDef *class_preset(const Bike *bike)
{
    const char *cls = bike ? bike_get_class(bike) : nullptr;
    if (!cls) return &s_def.preset_four;
    size_t n = strlen(cls);
    if (strcmp(cls, "50") == 0) return &s_def.preset_50;
    if (n > 0 && cls[n - 1] == 'f') return &s_def.preset_four;
    return &s_def.preset_two;
}

void engsnd_free(EngineVoice *voice)
{
    if (voice->stream) {
        vokl_sound_stop(voice->stream);
        vokl_sound_free(voice->stream);
    }
    voice->stream = nullptr;
}

void engsnd_load(EngineVoice *voice, const Bike *bike, const char *path)
{
    // 1.
    if (!s_def.ready) build_builtins();
    // 2. the stream: silence, looping, at volume 0 until the first update places it
    engsnd_free(voice);
    static unsigned char silence[ENGSND_RING];
    memset(silence, 128, sizeof silence);
    voice->stream = vokl_sound_create(nullptr, ENGSND_RING, silence, 0);
    if (voice->stream) {
        vokl_sound_set_loop(voice->stream, 1);
        vokl_sound_set_volume(voice->stream, 0);
        vokl_sound_play(voice->stream);
    }
    // 3.
    memset(voice->ring, 0, sizeof voice->ring);
    voice->write_pos = ENGSND_WRITE_START;
    voice->prev_rpm = 1000;
    voice->firing_phase = 0;
    voice->firing_counter = 0;
    voice->firing_rate = 10;
    voice->presence = 1;
    // 4.
    voice->def = *class_preset(bike);
    // 5.
    const char *name = path ? path : bike ? bike_get_bike_texture_name(bike) : nullptr;
    VFile *file = name ? open_definition(name) : nullptr;
    if (!file) file = engsnd_open_default(bike);
    // 6.
    if (file) {
        read_definition(&voice->def, file);
        vfile_close(file);
    }
    // 7.
    const SoundCell *first = &voice->def.table->cells[0];
    for (EngineTableVoice &v : voice->voices)
        v = EngineTableVoice{first->samples, first->count, 0.0f, 0, 0};
}

// ---- the race flow's hooks ----

static void voice_load(int slot, Bike *bike, const char *skin)
{
    if (slot >= 0 && slot < ENGSND_SLOTS) engsnd_load(&g_engine_voices[slot], bike, skin);
}

static void voice_free(int slot)
{
    if (slot >= 0 && slot < ENGSND_SLOTS) engsnd_free(&g_engine_voices[slot]);
}

static void voice_demo_frame(int slot, float present)
{
    if (slot >= 0 && slot < ENGSND_SLOTS) g_engine_voices[slot].presence = present;
}

void engsnd_install_race_hooks(void)
{
    g_race_hooks.engine_voice_load = voice_load;
    g_race_hooks.engine_voice_free = voice_free;
    g_race_hooks.engine_voice_demo_frame = voice_demo_frame;
}
