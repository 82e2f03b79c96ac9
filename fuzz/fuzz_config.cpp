// fuzz_config.cpp -- the settings file "@config"
#include "fuzz/fuzz_common.h"

#include "frontend/config.h"

// The file as written after reading it and then reading that back, once more written.
static std::string settle(const std::string &path)
{
    config_set_defaults();
    config_read();
    fuzz_check(config_write());
    return fuzz_get(path);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fuzz_root() + "/xdg/Velloran/config";
    fuzz_put("xdg/Velloran/config", data, size);
    settle(path);
    // a range that "%f" rounds to equal ends reads back as a key name once; from then on the
    // written settings read back to the same bytes
    std::string once = settle(path);
    std::string twice = settle(path);
    fuzz_check(once == twice);
    return 0;
}
