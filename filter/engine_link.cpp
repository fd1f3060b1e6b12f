#include "engine_link.h"

#include <atomic>
#include <mutex>

#include <obs-module.h>
#include <util/platform.h>

#include "engine_check.h"
#include "filter_texts.h"
#include "glowcam_build_names.h"
#include "startup_watch.h"

const char engine_module_name[] = GLOWCAM_MODULE_NAME;
const char engine_interface_symbol[] = "beautify_get_interface";

namespace
{

// Instance count and lookup; held by acquire and release only, across
// nothing that waits: the engine's start and stop return at once, and the
// start-up watch runs on a thread of its own.
struct link_state {
    // Instance count and lookup; held by acquire and release only.
    std::mutex instances_lock;
    int instances = 0;
    obs_module_t *module = nullptr;
    // Not reset by a later start, so a missing engine is logged once, however often the filters
    // come and go.
    bool lookup_told = false;
    std::atomic<const struct beautify_interface *> record{nullptr};
};

link_state shared_link;

} // namespace

void filter_tell(int level, const std::string &text)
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

// What a diagnosis of the engine module looks at, asked of libobs here on
// the caller's thread, so that the watch thread never touches a module
// libobs may free meanwhile.
static startup_watch_files engine_files(obs_module_t *module)
{
    startup_watch_files files;
    char *model = obs_find_module_file(module, engine_model_file_name);
    files.model = model ? model : "";
    bfree(model);
    const char *data = obs_get_module_data_path(module);
    files.data_dir = data ? data : "";
    const char *binary = obs_get_module_binary_path(module);
    files.checker = binary ? engine_checker_path(binary) : "";
    return files;
}

void engine_link_acquire(void)
{
    std::lock_guard<std::mutex> lock(shared_link.instances_lock);
    if (shared_link.instances++ > 0)
        return;
    if (!shared_link.record.load()) {
        std::string why;
        if (!find_engine(&why)) {
            startup_watch_set_status(why);
            if (!shared_link.lookup_told)
                filter_tell(LOG_WARNING, why);
            shared_link.lookup_told = true;
            return;
        }
    }
    startup_watch_begin(engine_files(shared_link.module));
    shared_link.record.load()->start();
}

void engine_link_release(void)
{
    std::lock_guard<std::mutex> lock(shared_link.instances_lock);
    if (shared_link.instances == 0 || --shared_link.instances > 0)
        return;
    const struct beautify_interface *record = shared_link.record.load();
    if (!record)
        return;
    startup_watch_end();
    record->stop();
}

const struct beautify_interface *engine_link_record(void)
{
    // Pairs with the store in find_engine. The pointer stays set after the last release, so a
    // non-null result does not mean that the engine is running.
    return shared_link.record.load(std::memory_order_acquire);
}

std::string engine_link_status(void)
{
    return startup_watch_status();
}

void engine_link_note_result(int32_t result)
{
    startup_watch_note_result(result);
}

void engine_link_shutdown(void)
{
    startup_watch_shutdown();
}
