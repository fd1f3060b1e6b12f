// The parameter store under arbitrary names and values: set_param calls
// interleaved with a beautifier appearing and going away and with replays,
// checked against a plain model of the store. Every set_param of a table
// name while a beautifier exists makes exactly one SDK call with that
// row's id and the value's own bits; nothing else makes one outside a
// replay, and a replay applies the stored table names in key order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "beautify_interface.h"
#include "engine_test_seam.h"
#include "face_sdk.h"
#include "fuzz_reader.h"
#include "param_table.h"

namespace
{
struct setparam_call {
    st_handle_t handle;
    int32_t id;
    uint32_t bits;
    bool operator==(const setparam_call &o) const
    {
        return handle == o.handle && id == o.id && bits == o.bits;
    }
};

std::vector<setparam_call> calls;
int fake_beautifier;

uint32_t bits_of(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

int32_t table_id(const std::string &name)
{
    for (const param_name_row &row : param_name_table)
        if (name == row.name)
            return row.id;
    return 0;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

// The beautifier the engine makes and destroys: always the same stand-in.
extern "C" st_result_t st_mobile_beautify_create(st_handle_t *handle)
{
    *handle = &fake_beautifier;
    return 0;
}

extern "C" void st_mobile_beautify_destroy(st_handle_t) {}

// The one SDK call the store makes: recorded.
extern "C" st_result_t st_mobile_beautify_setparam(st_handle_t handle, int32_t param, float value)
{
    calls.push_back({handle, param, bits_of(value)});
    return param % 3 == 0 ? -1 : 0; // refusals must change nothing
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_reader in{data, size};
    std::map<std::string, uint32_t> model;
    st_handle_t live = nullptr;
    while (!in.empty()) {
        const uint8_t op = in.byte();
        calls.clear();
        switch (op % 4) {
        case 0:
        case 1: {
            // A name of arbitrary bytes (the call sees it up to the first
            // NUL), or, for op 1, a table row's name, perhaps with a tail.
            std::string raw;
            if (op % 4 == 1)
                raw = param_name_table[in.byte() % param_name_count].name;
            const size_t len = in.byte() % 48;
            for (size_t i = 0; i < len && !in.empty(); ++i)
                raw.push_back(static_cast<char>(in.byte()));
            const float v = in.f32();
            beautify_set_param(raw.c_str(), v);
            const std::string key(raw.c_str());
            model[key] = bits_of(v);
            const int32_t id = table_id(key);
            if (live && id)
                check(calls.size() == 1 && calls[0] == setparam_call{live, id, bits_of(v)});
            else
                check(calls.empty());
            break;
        }
        case 2:
            // A fresh beautifier gets the store replayed into it, as from
            // the worker; what that replay calls is checked in case 3.
            if (live)
                engine_test_drop_beautifier();
            else
                engine_test_make_beautifier();
            live = live ? nullptr : &fake_beautifier;
            break;
        case 3: {
            engine_test_replay_params();
            std::vector<setparam_call> want;
            if (live)
                for (const auto &[key, bits] : model)
                    if (int32_t id = table_id(key))
                        want.push_back({live, id, bits});
            check(calls == want);
            break;
        }
        }
    }
    // The store holds exactly the model's keys and value bits; then both
    // start afresh for the next input.
    const std::map<std::string, float> stored = engine_test_stored_params();
    check(stored.size() == model.size());
    for (const auto &[key, value] : stored) {
        auto it = model.find(key);
        check(it != model.end() && it->second == bits_of(value));
    }
    engine_test_clear_params();
    engine_test_drop_beautifier();
    return 0;
}
