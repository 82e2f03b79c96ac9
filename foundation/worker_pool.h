// worker_pool.h -- a small persistent pool of threads that runs one indexed job at a time
//
// worker_pool_run(count, job, ctx) calls job(ctx, i) once for every i in 0..count-1, spread
// over the pool's threads and the caller, and returns when all calls have returned. Which
// thread runs which index is not fixed, so a job must write only what belongs to its index.
// Idle threads spin briefly after a job, then sleep until the next one. Only one thread (the
// simulation's) may call worker_pool_run, set_threads and shutdown.
#pragma once

// Threads a job may use, the caller included: the machine's cores less one, capped at 8, at
// least 1; or the count last set.
int worker_pool_threads(void);
// Sets the count (1..8; 1 runs every job on the caller; 0 or less goes back to the machine's
// count). Threads already started are stopped first; the new ones start with the next job.
void worker_pool_set_threads(int threads);
// Runs job(ctx, i) for i in 0..count-1 (count <= 0: nothing) and waits for all of them.
void worker_pool_run(int count, void (*job)(void *ctx, int index), void *ctx);
// Stops and joins the pool's threads (safe when none run); the next job starts them again.
void worker_pool_shutdown(void);
