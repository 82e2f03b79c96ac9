// fuzz_cmdline.cpp -- the command line, as start-up parses it
//
// Input: the arguments after the program name, each ended by a NUL byte (the last one may run to
// the end). "--open-home" is left out: it starts the desktop's file browser.
#include "fuzz/fuzz_common.h"

#include "bike/wheel_effects.h"
#include "foundation/model/model.h"
#include "foundation/texture/texture.h"
#include "frontend/cmdline.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "world/terrain/terrain.h"

#include <math.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_root();
    std::vector<std::string> args = {"velloran"};
    std::string in((const char *)data, size);
    for (size_t at = 0; at < in.size();) {
        size_t end = in.find('\0', at);
        if (end == std::string::npos) end = in.size();
        std::string arg = in.substr(at, end - at);
        if (arg != "--open-home") args.push_back(arg);
        at = end + 1;
    }
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    g_demo_play_path = nullptr; // a file named by the last input would be one too many
    CmdlineOptions o;
    cmdline_defaults(&o);
    char *text = nullptr;
    size_t text_size = 0;
    FILE *err = open_memstream(&text, &text_size);
    if (!err) fuzz_fail("cannot make the message stream");
    int rc = cmdline_parse((int)args.size(), argv.data(), &o, err);
    fclose(err);
    std::string said(text ? text : "", text_size);
    free(text);

    fuzz_check(rc == 1 || rc == -1);         // 0 only comes from "--open-home"
    if (rc == -1) fuzz_check(!said.empty()); // a refused command line always says why
    if (rc == 1) {
        // every value the options check reaches the game inside its range
        fuzz_check(g_model_texture_skip >= 0 && g_model_texture_skip <= 4);
        fuzz_check(g_ground_texture_skip >= 0 && g_ground_texture_skip <= 4);
        fuzz_check(g_roost_frequency >= 0 && g_roost_frequency <= 1000);
        fuzz_check(g_erode_amount >= 0 && g_erode_amount <= 100);
        fuzz_check(g_lod_scale >= 0.000001f && g_lod_scale <= 1000000);
        fuzz_check(isfinite(g_ground_detail) && g_ground_detail > 0);
        fuzz_check(isfinite(g_lod_bias) && isfinite(g_max_detail_distance));
        fuzz_check(o.lock_fps == 0 || (o.lock_fps >= 1 && isfinite(o.lock_fps)));
        fuzz_check(g_fake_lag >= 0 && g_fake_lag <= 1);
        fuzz_check(g_fake_loss >= 0 && g_fake_loss <= 100);
        fuzz_check(o.depth == 16 || o.depth == 24 || o.depth == 32);
        fuzz_check(fuzz_all_finite(o.chase_center, 3));
    }
    return 0;
}
