// engsnd_synth.cpp -- engine-sound synthesis: firings, bilinear cells, echo taps, Doppler
//
// Per output sample: 16 echo taps read the ring behind the write position, 4 table voices
// read their cells, the sum (limited to -16..16) goes into the ring, and the firing phase
// advances; each firing picks the next cycle of the four cells around the engine speed and
// load of that moment. The ring's new samples go to the stream as bytes 127 s + 127, up to
// 0.1 s ahead of the play position and never more than 0.2 s in one frame.
// Invariants kept against hostile numbers (a broken definition, a NaN engine): the firing rate
// stays within 5..44100 Hz, every span divides by a positive number and every cell read stays
// inside the cell, so nothing non-finite enters the ring.
#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "foundation/gl/gl.h"
#include "present/engsnd.h"

#include <math.h>
#include <string.h>

#include <ode/ode.h>

static const double SPEED_OF_SOUND = 1140.63; // ft/s
static const double PHASE_ONE = 16777216.0;   // 2^24: one firing period
static const float RING_LIMIT = 16.0f;
static const float FIRING_RATE_MIN = 5.0f, FIRING_RATE_MAX = (float)ENGSND_RATE;

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// (v - lo) / span limited to 0..1, with a span that is not positive taken as 1.
static float fraction_of(float v, float lo, float span)
{
    float f = (v - lo) / (span > 0 ? span : 1.0f);
    return f != f ? 0.0f : clampf(f, 0.0f, 1.0f);
}

static int phase_step(float rate)
{
    return (int)lround(rate / ENGSND_RATE * PHASE_ONE);
}

// The number of leading values (stride apart) at or below v.
static int count_at_or_below(const SoundCell *cells, int n, int stride, int row_axis, float v)
{
    int i = 0;
    while (i < n) {
        const SoundCell *c = &cells[i * stride];
        if (!((row_axis ? c->row_value : c->column_value) <= v)) break;
        i++;
    }
    return i;
}

static void start_cell(EngineTableVoice *tv, const SoundCell *cell, unsigned m, float rate,
                       float gain)
{
    if (cell->remap_count) m = (unsigned)cell->remap[m % (unsigned)cell->remap_count];
    unsigned cycle = m % (unsigned)cell->cycles;
    double q = (double)cell->count / cell->cycles; // samples per cycle
    double step = trunc(rate / ENGSND_RATE * q * 1024);
    tv->samples = cell->samples;
    tv->count = cell->count;
    tv->gain = gain;
    tv->phase = (long long)trunc(q * cycle) * 1024;
    tv->step = step > 2147483647.0 ? 2147483647 : (int)step;
}

// One firing at sample k of n: the speed between the previous and the current rpm, the four
// cells around it, the next firing rate.
static void fire(EngineVoice *v, float rpm0, float rpm, int k, int n, float load)
{
    EngineSoundDef *d = &v->def;
    unsigned c = v->firing_counter;
    float r = (rpm0 + (float)k / n * (rpm - rpm0) + d->bias[c % (unsigned)d->bias_count]) *
              d->scale[c % (unsigned)d->scale_count];
    if (r < d->min_rpm) r = d->min_rpm;
    unsigned m = ++v->firing_counter;

    const SoundTable *t = d->table;
    int i = count_at_or_below(t->cells, t->rows, t->columns, 1, r);
    int row_lo = i - 1 < 0 ? 0 : i - 1, row_hi = i > t->rows - 1 ? t->rows - 1 : i;
    int j = count_at_or_below(t->cells, t->columns, 1, 0, load);
    int col_lo = j - 1 < 0 ? 0 : j - 1, col_hi = j > t->columns - 1 ? t->columns - 1 : j;

    float rate = r * d->firings_per_rev / 60;
    rate = !(rate >= FIRING_RATE_MIN) ? FIRING_RATE_MIN
           : rate > FIRING_RATE_MAX   ? FIRING_RATE_MAX
                                      : rate;
    v->firing_rate = rate;

    const SoundCell *ll = &t->cells[row_lo * t->columns + col_lo];
    const SoundCell *hl = &t->cells[row_hi * t->columns + col_lo];
    const SoundCell *lh = &t->cells[row_lo * t->columns + col_hi];
    const SoundCell *hh = &t->cells[row_hi * t->columns + col_hi];
    float u =
        row_lo == row_hi ? 1.0f : fraction_of(r, ll->row_value, hl->row_value - ll->row_value);
    float w = col_lo == col_hi
                  ? 1.0f
                  : fraction_of(load, ll->column_value, lh->column_value - ll->column_value);
    start_cell(&v->voices[0], ll, m, rate, (1 - u) * (1 - w));
    start_cell(&v->voices[1], hl, m, rate, u * (1 - w));
    start_cell(&v->voices[2], lh, m, rate, w * (1 - u));
    start_cell(&v->voices[3], hh, m, rate, w * u);
}

static void synthesize(EngineVoice *v, float rpm, float torque)
{
    // 1. how far the stream is to be filled. Only a new voice's writer is further ahead than
    // the lead (it starts a quarter second in): it waits for the play position rather than
    // running on round the ring over samples not yet heard, which would play out of order.
    int play = vokl_sound_position(v->stream);
    int ahead = ((v->write_pos - play) % ENGSND_RING + ENGSND_RING) % ENGSND_RING;
    if (ahead > ENGSND_LEAD && ahead <= ENGSND_WRITE_START) return;
    int n = ((play + ENGSND_LEAD - v->write_pos) % ENGSND_RING + ENGSND_RING) % ENGSND_RING;
    if (n == 0) return;
    if (n > ENGSND_MAX_BATCH) n = ENGSND_MAX_BATCH;
    // 2.
    EngineSoundDef *d = &v->def;
    float load = fraction_of(torque, d->low_torque, d->high_torque - d->low_torque);
    float rpm0 = v->prev_rpm;
    int a = phase_step(v->firing_rate);
    // 3.
    int w = v->write_pos;
    for (int k = 0; k < n; k++) {
        float s = 0;
        for (int i = 0; i < ENGSND_TAPS; i++)
            s += d->tap_gain[i] * v->ring[(w + d->tap_offset[i]) & (ENGSND_RING - 1)];
        for (EngineTableVoice &tv : v->voices) {
            long long at = tv.phase / 1024;
            if (at >= tv.count) at = tv.count - 1; // rounding may carry one step past a cycle
            s += tv.gain * tv.samples[at];
            tv.phase += tv.step;
        }
        v->ring[w] = s != s ? 0.0f : clampf(s, -RING_LIMIT, RING_LIMIT);
        v->firing_phase += a;
        if (v->firing_phase > 0xffffff) {
            fire(v, rpm0, rpm, k, n, load);
            a = phase_step(v->firing_rate);
            v->firing_phase -= 0x1000000;
        }
        w = (w + 1) & (ENGSND_RING - 1);
    }
    v->write_pos = w;
    // 4.
    v->prev_rpm = rpm;
    unsigned char bytes[ENGSND_MAX_BATCH];
    int start = (w - n) & (ENGSND_RING - 1);
    for (int k = 0; k < n; k++) {
        float b = roundf(127 * v->ring[(start + k) & (ENGSND_RING - 1)] + 127);
        bytes[k] = (unsigned char)clampf(b, 0, 255);
    }
    vokl_sound_write(v->stream, n, bytes, start);
}

static int finite3(const float *p)
{
    return isfinite(p[0]) && isfinite(p[1]) && isfinite(p[2]);
}

// Rate, volume and pan from where the source and the listener are and how they move.
static void place(EngineVoice *v, const float p[3], const float vel[3], float volume)
{
    const Listener &l = g_listener;
    double dx[3] = {(double)l.position[0] - p[0], (double)l.position[1] - p[1],
                    (double)l.position[2] - p[2]};
    double d2 = dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2];
    double d = sqrt(d2);
    double factor = 1;
    int pan = 0;
    if (d2 >= 1.0 / 1024) {
        double u[3] = {dx[0] / d, dx[1] / d, dx[2] / d};
        double a =
            (u[0] * l.velocity[0] + u[1] * l.velocity[1] + u[2] * l.velocity[2]) / SPEED_OF_SOUND;
        double b = (u[0] * vel[0] + u[1] * vel[1] + u[2] * vel[2]) / SPEED_OF_SOUND;
        // a source closing at 7/8 of the speed of sound or faster drops to the lowest pitch
        factor = 1 - b > 0 && 8 * (1 - b) >= 1 - a ? (1 - a) / (1 - b) : 0.125;
        // the listener's right axis is the first column of its rotation
        double right =
            -(u[0] * l.orientation[0] + u[1] * l.orientation[3] + u[2] * l.orientation[6]);
        pan = (int)(32767 * right);
    }
    double rate = ENGSND_RATE * factor;
    rate = !(rate >= 100) ? 100 : rate > 1000000 ? 1000000 : rate;
    double vol = 32767.0 * volume * v->presence / fmax(1, 1 + (d - 1) / 48);
    vol = !(vol >= 0) ? 0 : vol > 32767 ? 32767 : vol;
    vokl_sound_set_rate(v->stream, (int)rate);
    vokl_sound_set_volume(v->stream, (int)vol);
    vokl_sound_set_pan(v->stream, pan);
}

void engsnd_update_values(EngineVoice *voice, float rpm, float torque, const float position[3],
                          const float velocity[3], float volume)
{
    if (!voice->stream) return;
    if (!isfinite(rpm) || !isfinite(torque) || !finite3(position) || !finite3(velocity) ||
        !finite3(g_listener.position) || !finite3(g_listener.velocity) || !isfinite(volume)) {
        vokl_sound_set_rate(voice->stream, ENGSND_RATE);
        vokl_sound_set_volume(voice->stream, 0);
        return;
    }
    synthesize(voice, rpm, torque);
    place(voice, position, velocity, volume);
}

void engsnd_update(const Bike *bike, EngineVoice *voice, float volume)
{
    if (!voice->stream || !bike) return;
    dBodyID body = bike_get_frame_body(bike);
    const dReal *p = dBodyGetPosition(body);
    const dReal *v = dBodyGetLinearVel(body);
    float position[3] = {(float)p[0], (float)p[1], (float)p[2]};
    float velocity[3] = {(float)v[0], (float)v[1], (float)v[2]};
    engsnd_update_values(voice, bike_engine_rpm(bike), bike_engine_torque(bike), position, velocity,
                         volume);
}
