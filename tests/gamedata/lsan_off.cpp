// lsan_off.cpp -- the game-data tests run without the leak check at exit
//
// They draw whole scenes with Mesa's llvmpipe, whose render threads are still running when the
// program ends, and LeakSanitizer's tracer crashes stopping them (signal 11) after every test
// has passed. The leaks of the game's own modules are checked by the other test programs.
extern "C" int __lsan_is_turned_off(void)
{
    return 1;
}
