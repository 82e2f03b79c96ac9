// worker_pool.cpp -- persistent job threads: a generation ticket, a brief spin, then sleep
//
// A job is published by bumping the generation inside one 64-bit ticket (generation << 32 |
// next index). A thread claims an index by a compare-and-swap on the ticket, so a thread that
// woke late for a finished job can never take an index of a newer one. The caller counts the
// finished calls and returns when all are done.
#include "foundation/worker_pool.h"

#include <sched.h>
#include <stdint.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

static const int MAX_THREADS = 8;
static const int SPIN_ROUNDS = 2000; // pause instructions (tens of us) before sleeping

struct PoolState {
    std::atomic<uint64_t> ticket{0}; // generation << 32 | next index
    std::atomic<int> count{0};       // indices of the current job
    std::atomic<void (*)(void *, int)> job{nullptr};
    std::atomic<void *> ctx{nullptr};
    std::atomic<int> done{0}; // calls of the current job that returned
    std::atomic<int> quit{0};
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::thread> threads;
    int wanted = 0; // set count, 0 for the machine's
};

static PoolState s_pool; // lives for the run; threads only between a job and shutdown

static void cpu_relax(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

static uint32_t ticket_generation(uint64_t t)
{
    return (uint32_t)(t >> 32);
}

// Claims the next index of generation gen; -1 once that job has no index left (or is over).
static int claim(uint32_t gen)
{
    uint64_t t = s_pool.ticket.load(std::memory_order_acquire);
    for (;;) {
        int next = (int)(uint32_t)t;
        if (ticket_generation(t) != gen || next >= s_pool.count.load(std::memory_order_relaxed))
            return -1;
        if (s_pool.ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel)) return next;
    }
}

// Runs indices of generation gen until none is left.
static void work(uint32_t gen)
{
    void (*job)(void *, int) = s_pool.job.load(std::memory_order_relaxed);
    void *ctx = s_pool.ctx.load(std::memory_order_relaxed);
    for (int i; (i = claim(gen)) >= 0;) {
        job(ctx, i);
        s_pool.done.fetch_add(1, std::memory_order_release);
    }
}

// seen: the generation current when the thread was made (the next one is its first job).
static void thread_main(uint32_t seen)
{
    for (;;) {
        uint32_t gen = seen;
        for (int k = 0; k < SPIN_ROUNDS && gen == seen; k++) {
            cpu_relax();
            gen = ticket_generation(s_pool.ticket.load(std::memory_order_acquire));
        }
        if (gen == seen) {
            std::unique_lock<std::mutex> hold(s_pool.lock);
            s_pool.wake.wait(hold, [&] {
                gen = ticket_generation(s_pool.ticket.load(std::memory_order_acquire));
                return gen != seen || s_pool.quit.load();
            });
        }
        if (s_pool.quit.load()) return;
        seen = gen;
        work(gen);
    }
}

static int machine_threads(void)
{
    cpu_set_t set;
    int cores = sched_getaffinity(0, sizeof set, &set) == 0
                    ? CPU_COUNT(&set)
                    : (int)std::thread::hardware_concurrency();
    int n = cores - 1;
    return n < 1 ? 1 : (n > MAX_THREADS ? MAX_THREADS : n);
}

int worker_pool_threads(void)
{
    return s_pool.wanted > 0 ? s_pool.wanted : machine_threads();
}

void worker_pool_set_threads(int threads)
{
    worker_pool_shutdown();
    s_pool.wanted = threads <= 0 ? 0 : (threads > MAX_THREADS ? MAX_THREADS : threads);
}

void worker_pool_run(int count, void (*job)(void *ctx, int index), void *ctx)
{
    if (count <= 0) return;
    int threads = worker_pool_threads();
    if (threads == 1 || count == 1) {
        for (int i = 0; i < count; i++)
            job(ctx, i);
        return;
    }
    static int exit_registered = 0;
    if (!exit_registered) {
        atexit(worker_pool_shutdown); // joinable threads must not outlive the pool's record
        exit_registered = 1;
    }
    while ((int)s_pool.threads.size() < threads - 1)
        s_pool.threads.emplace_back(thread_main, ticket_generation(s_pool.ticket.load()));
    s_pool.job.store(job, std::memory_order_relaxed);
    s_pool.ctx.store(ctx, std::memory_order_relaxed);
    s_pool.count.store(count, std::memory_order_relaxed);
    s_pool.done.store(0, std::memory_order_relaxed);
    uint32_t gen;
    {
        std::lock_guard<std::mutex> hold(s_pool.lock); // no sleeper misses the new generation
        gen = ticket_generation(s_pool.ticket.load()) + 1;
        s_pool.ticket.store((uint64_t)gen << 32, std::memory_order_release);
    }
    s_pool.wake.notify_all();
    work(gen);
    while (s_pool.done.load(std::memory_order_acquire) < count)
        cpu_relax();
}

void worker_pool_shutdown(void)
{
    if (s_pool.threads.empty()) return;
    {
        std::lock_guard<std::mutex> hold(s_pool.lock);
        s_pool.quit.store(1);
    }
    s_pool.wake.notify_all();
    for (std::thread &t : s_pool.threads)
        t.join();
    s_pool.threads.clear();
    s_pool.quit.store(0);
}
