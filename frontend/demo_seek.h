// demo_seek.h -- stepping a played demo back or forward
#pragma once

// Moves the played demo by seconds: with "--accurate-skip" going forward runs the race ticks
// (no thrown dirt meanwhile); otherwise the file is positioned two frames before the target,
// gates passed after it are taken back, and two frames seed the replayed bikes. Nothing
// unless a demo is played, none is recorded and every bike is a replayed one.
void demo_seek(float seconds);
