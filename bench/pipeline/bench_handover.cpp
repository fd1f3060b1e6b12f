// Hand-over: one 1080p BGRA frame through the engine with a worker that
// does nothing, against the bare two-thread mutex and condition-variable
// ping-pong that the hand-over is built on.
#include <pthread.h>

#include "beautify_interface.h"
#include "bench_frames.h"
#include "bench_registry.h"
#include "noop_engine.h"
#include "paired.h"

namespace
{
// One slot, one lock, one condition variable used in both directions:
// the submitter fills the slot, sets pending and waits; the server clears
// pending and signals back. Nothing else.
struct pingpong {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    uint8_t *image = nullptr;
    bool pending = false;
    bool stop = false;
};

void *pingpong_server(void *arg)
{
    auto *pp = static_cast<pingpong *>(arg);
    pthread_mutex_lock(&pp->lock);
    for (;;) {
        while (!pp->pending && !pp->stop)
            pthread_cond_wait(&pp->cond, &pp->lock);
        if (pp->stop)
            break;
        benchmark::DoNotOptimize(pp->image);
        pp->pending = false;
        pthread_cond_signal(&pp->cond);
    }
    pthread_mutex_unlock(&pp->lock);
    return nullptr;
}

void pingpong_round(pingpong &pp, uint8_t *image)
{
    pthread_mutex_lock(&pp.lock);
    pp.image = image;
    pp.pending = true;
    pthread_cond_signal(&pp.cond);
    while (pp.pending)
        pthread_cond_wait(&pp.cond, &pp.lock);
    pthread_mutex_unlock(&pp.lock);
}

void handover(benchmark::State &state)
{
    if (!noop_engine_ready()) {
        state.SkipWithError("the engine did not become ready");
        return;
    }
    bench_frame frame;
    bench_make_frame(frame, BENCH_BGRA, bench_gradient(1920, 1080));
    pingpong pp;
    pthread_t server;
    pthread_create(&server, nullptr, pingpong_server, &pp);

    auto engine = [&] {
        int32_t r = beautify_process_frame(frame.format, frame.planes, frame.line_sizes,
                                           frame.width, frame.height, false);
        benchmark::DoNotOptimize(r);
    };
    pingpong_round(pp, frame.planes[0]);
    engine();
    run_paired(
        state, [&] { pingpong_round(pp, frame.planes[0]); }, engine);

    pthread_mutex_lock(&pp.lock);
    pp.stop = true;
    pthread_cond_signal(&pp.cond);
    pthread_mutex_unlock(&pp.lock);
    pthread_join(server, nullptr);
}
} // namespace

void register_handover(bench_registry &reg)
{
    reg.add_paired("hand-over", "handover/BGRA_1080p", "bare mutex/condvar ping-pong", 1.05,
                   handover);
}
