// lsan_off.cpp -- the terrain tests run without the leak check at exit
//
// Their ground-texture tests draw with Mesa's llvmpipe, whose render threads are still running
// when the program ends, and LeakSanitizer's tracer has crashed stopping them (signal 11) after
// every test had passed. The terrain module's leaks are still checked by the track, race and
// game-run programs that load terrains.
extern "C" int __lsan_is_turned_off(void)
{
    return 1;
}
