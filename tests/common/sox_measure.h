// sox_measure.h -- sox(1) as the outside ear: make test tones, measure raw 8-bit sound
//
// Header-only. Sound is exchanged as raw unsigned 8-bit files; sox's "stat" effect reports
// the rough frequency (from zero crossings) and the amplitudes, "stats" the levels in dB.
#pragma once

#include "tests/common/test_env.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace vltest
{

// The whole output of a command (stdout and stderr), or "" when it could not run.
inline std::string command_output(const std::string &command)
{
    std::string out;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    pclose(p);
    return out;
}

// A sine of hz made by sox: seconds long at rate, unsigned 8-bit mono, scaled by gain.
inline std::vector<unsigned char> sox_sine(const TempDir &dir, int rate, double hz, double seconds,
                                           double gain = 0.9)
{
    std::string path = dir / "sine.raw";
    char cmd[512];
    snprintf(cmd, sizeof cmd,
             "sox -n -r %d -e unsigned -b 8 -c 1 -t raw '%s' synth %g sine %g vol %g", rate,
             path.c_str(), seconds, hz, gain);
    command_output(cmd);
    std::string bytes = read_file(path);
    if (bytes == "<missing>") return {};
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// One value of sox "stat" (e.g. "Rough   frequency", "Maximum amplitude") of a raw unsigned
// 8-bit file after the effects given (e.g. "remix 1" for the left channel alone); NAN when
// missing. The rough frequency comes from the ratio of the signal's and its slope's power, so
// a stepped (resampled) wave reads high unless "lowpass" smooths the steps first.
inline double sox_stat(const std::string &path, int rate, int channels, const char *effects,
                       const char *name)
{
    char cmd[512];
    snprintf(cmd, sizeof cmd, "sox -t raw -r %d -e unsigned -b 8 -c %d '%s' -n %s stat", rate,
             channels, path.c_str(), effects);
    std::string out = command_output(cmd);
    size_t at = out.find(name);
    if (at == std::string::npos) return NAN;
    at = out.find(':', at);
    return at == std::string::npos ? NAN : atof(out.c_str() + at + 1);
}

// sox "stat" of one channel (1 left, 2 right) of a raw unsigned 8-bit stereo file at rate.
inline double sox_channel_stat(const std::string &path, int rate, int channel, const char *name)
{
    char effect[32];
    snprintf(effect, sizeof effect, "remix %d", channel);
    return sox_stat(path, rate, 2, effect, name);
}

// One value of sox "stats" (e.g. "RMS lev dB", "Pk lev dB") for the whole of a raw file.
inline double sox_stats(const std::string &path, int rate, int channels, const char *name)
{
    char cmd[512];
    snprintf(cmd, sizeof cmd, "sox -t raw -r %d -e unsigned -b 8 -c %d '%s' -n stats", rate,
             channels, path.c_str());
    std::string out = command_output(cmd);
    size_t at = out.find(name);
    if (at == std::string::npos) return NAN;
    at += std::string(name).size();
    return atof(out.c_str() + at);
}

inline void write_bytes_file(const std::string &path, const std::vector<unsigned char> &bytes)
{
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

} // namespace vltest
