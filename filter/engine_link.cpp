#include "engine_link.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <obs-module.h>
#include <util/platform.h>

#include "engine_check.h"
#include "filter_texts.h"
#include "glowcam_build_names.h"

const char engine_module_name[] = GLOWCAM_MODULE_NAME;
const char engine_interface_symbol[] = "beautify_get_interface";

// How long an engine may take from start to ready before the filter tells
// the user: the networks load and the GL context is made in this time.
static const std::chrono::seconds startup_grace(3);

namespace
{

struct link_state {
    // Instance count and lookup; held by acquire and release only.
    std::mutex instances_lock;
    int instances = 0;
    obs_module_t *module = nullptr;
    bool lookup_told = false;
    std::atomic<const struct beautify_interface *> record{nullptr};

    // The status text and the start-up watch.
    std::mutex status_lock;
    std::condition_variable status_cond;
    std::string status;
    bool watch_end = false;
    bool not_ready_told = false;
    std::thread watcher;
    std::atomic<bool> ready_seen{false};
    std::atomic<bool> refused_seen{false};
};

link_state shared_link;

} // namespace

static void tell(int level, const std::string &text)
{
    blog(level, "[" GLOWCAM_FILTER_MODULE_NAME "] %s", text.c_str());
}

// Finds the engine module and its record; false with the reason in *why.
static bool find_engine(std::string *why)
{
    using get_interface_fn = const struct beautify_interface *(*)(void);
    obs_module_t *module = obs_get_module(engine_module_name);
    if (!module) {
        *why = filter_text_fill(obs_module_text(filter_text_keys[text_reason_not_loaded]),
                                engine_module_name);
        return false;
    }
    auto get_interface = reinterpret_cast<get_interface_fn>(
        os_dlsym(obs_get_module_lib(module), engine_interface_symbol));
    const struct beautify_interface *record = get_interface ? get_interface() : nullptr;
    if (!record) {
        *why = filter_text_fill(obs_module_text(filter_text_keys[text_reason_no_interface]),
                                engine_module_name, engine_interface_symbol);
        return false;
    }
    if (record->version != engine_interface_version || !record->start || !record->stop ||
        !record->process_frame || !record->set_param) {
        *why = filter_text_fill(obs_module_text(filter_text_keys[text_reason_other_version]),
                                engine_module_name, std::to_string(record->version),
                                std::to_string(engine_interface_version));
        return false;
    }
    shared_link.module = module;
    shared_link.record.store(record);
    return true;
}

// Why the engine of the module could not become ready, as far as its files
// and the driver check tell; "" when neither finds a fault.
static std::string diagnose(obs_module_t *module)
{
    char *model = obs_find_module_file(module, engine_model_file_name);
    const char *data = obs_get_module_data_path(module);
    std::string reason = engine_model_problem(model ? model : "", data ? data : "");
    bfree(model);
    if (!reason.empty())
        return reason;
    const char *binary = obs_get_module_binary_path(module);
    if (!binary)
        return "";
    std::filesystem::path checker =
        std::filesystem::path(binary).parent_path() / engine_checker_file_name;
    return engine_driver_problem(checker.string());
}

static void watch_startup(obs_module_t *module)
{
    std::unique_lock<std::mutex> lock(shared_link.status_lock);
    shared_link.status_cond.wait_for(
        lock, startup_grace, [] { return shared_link.watch_end || shared_link.ready_seen.load(); });
    if (shared_link.watch_end || shared_link.ready_seen.load())
        return;
    lock.unlock();
    std::string reason = diagnose(module);
    lock.lock();
    if (shared_link.watch_end || shared_link.ready_seen.load())
        return;
    // Without a reason, only refused frames show that something is wrong.
    if (reason.empty() && !shared_link.refused_seen.load())
        return;
    shared_link.status = "the engine is not ready " + std::to_string(startup_grace.count()) +
                         " seconds after its start" +
                         (reason.empty() ? std::string(" (no reason found)") : ": " + reason) +
                         "; Face Beautify passes video through unchanged";
    shared_link.not_ready_told = true;
    tell(LOG_WARNING, shared_link.status);
}

static void end_watch(void)
{
    {
        std::lock_guard<std::mutex> lock(shared_link.status_lock);
        shared_link.watch_end = true;
    }
    shared_link.status_cond.notify_all();
    if (shared_link.watcher.joinable())
        shared_link.watcher.join();
}

void engine_link_acquire(void)
{
    std::lock_guard<std::mutex> lock(shared_link.instances_lock);
    if (shared_link.instances++ > 0)
        return;
    if (!shared_link.record.load()) {
        std::string why;
        if (!find_engine(&why)) {
            std::lock_guard<std::mutex> status(shared_link.status_lock);
            shared_link.status = why;
            if (!shared_link.lookup_told)
                tell(LOG_WARNING, why);
            shared_link.lookup_told = true;
            return;
        }
    }
    {
        std::lock_guard<std::mutex> status(shared_link.status_lock);
        shared_link.status.clear();
        shared_link.watch_end = false;
        shared_link.not_ready_told = false;
        shared_link.ready_seen.store(false);
        shared_link.refused_seen.store(false);
    }
    shared_link.record.load()->start();
    shared_link.watcher = std::thread(watch_startup, shared_link.module);
}

void engine_link_release(void)
{
    std::lock_guard<std::mutex> lock(shared_link.instances_lock);
    if (shared_link.instances == 0 || --shared_link.instances > 0)
        return;
    const struct beautify_interface *record = shared_link.record.load();
    if (!record)
        return;
    end_watch();
    record->stop();
}

const struct beautify_interface *engine_link_record(void)
{
    return shared_link.record.load(std::memory_order_acquire);
}

std::string engine_link_status(void)
{
    std::lock_guard<std::mutex> lock(shared_link.status_lock);
    return shared_link.status;
}

void engine_link_note_result(int32_t result)
{
    if (result != 0) {
        if (!shared_link.refused_seen.load(std::memory_order_relaxed))
            shared_link.refused_seen.store(true);
        return;
    }
    if (shared_link.ready_seen.load(std::memory_order_relaxed))
        return;
    // Once a start: the engine served its first frame.
    {
        std::lock_guard<std::mutex> lock(shared_link.status_lock);
        shared_link.ready_seen.store(true);
        if (shared_link.not_ready_told) {
            shared_link.status.clear();
            tell(LOG_INFO, "the engine is ready after all");
        }
    }
    shared_link.status_cond.notify_all();
}

void engine_link_shutdown(void)
{
    std::lock_guard<std::mutex> lock(shared_link.instances_lock);
    end_watch();
}
