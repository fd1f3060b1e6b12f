// Named effect parameters: every value given is kept under its name, and
// the names the beautifier knows are handed to it by id.
#include "param_store.h"

#include <cstring>
#include <string>

#include <pthread.h>

#include "beautify_interface.h"
#include "beautify_state.h"
#include "face_sdk.h"

// The row whose name is exactly these len bytes, or null.
static const param_name_row *find_row(const char *name, size_t len)
{
    for (const param_name_row &row : param_name_table) {
        if (std::strlen(row.name) == len && std::memcmp(row.name, name, len) == 0)
            return &row;
    }
    return nullptr;
}

static void apply_bytes(const char *name, size_t len, float value)
{
    st_handle_t beautifier = beautify_state.beautifier_handle;
    if (!beautifier)
        return;
    const param_name_row *row = find_row(name, len);
    if (!row)
        return;
    st_mobile_beautify_setparam(beautifier, row->id, value);
}

void apply_param(const char *name, float value)
{
    apply_bytes(name, std::strlen(name), value);
}

void replay_params(void)
{
    // std::string compares through char_traits<char>, which orders bytes as
    // unsigned char: the map's order is the plain byte-string order.
    for (const auto &entry : beautify_state.param_store)
        apply_bytes(entry.first.data(), entry.first.size(), entry.second);
}

extern "C" void beautify_set_param(const char *name, float value)
{
    if (!name)
        return;
    pthread_mutex_lock(&beautify_state.param_lock);
    try {
        // Building the key and inserting are the only steps that allocate;
        // when memory runs out the store is left as it was and the value
        // is dropped, so no beautifier holds a value the store lacks.
        beautify_state.param_store[std::string(name)] = value;
        apply_param(name, value);
    } catch (...) {
    }
    pthread_mutex_unlock(&beautify_state.param_lock);
}
