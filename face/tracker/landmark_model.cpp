// The landmark predictor file (face/model/landmark_file.md), read with plain
// reads into the flat arrays that the fitting loop walks.
#include "landmark_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the landmark file is little-endian");

namespace
{

constexpr int shape_values = 2 * landmark_points;

struct tree_split {
    uint16_t idx1, idx2;
    float thresh;
};

struct cascade_level {
    std::vector<uint16_t> anchor; // per feature pixel: the landmark it hangs on
    std::vector<float> delta;     // per feature pixel: offset (x, y) in mean-shape units
    int tree_count = 0;
    int split_count = 0;           // per tree (a complete binary tree)
    std::vector<tree_split> split; // tree_count * split_count
    // Leaf offsets, tree_count * (split_count + 1) * shape_values, stored as
    // multiples of leaf_scale: half the memory traffic of floats, and the
    // sum over a level's trees is exact integer arithmetic.
    std::vector<int16_t> leaf;
    float leaf_scale = 0;
};

} // namespace

struct landmark_model {
    float mean_shape[shape_values];
    std::vector<cascade_level> levels;
    std::vector<float> features;   // scratch for one level's pixel values
    std::vector<int32_t> leaves;   // scratch: the trees of a level whose leaf changed
    std::vector<uint16_t> reached; // scratch: the leaf each tree of a level reaches
    size_t max_trees = 0;
};

// One face's last fit, level by level: the leaf every tree reached and the
// sum of those leaves. The sums are integers, so patching them for the
// trees whose leaf changed gives exactly the sum of a fresh fit.
struct landmark_memory {
    bool valid = false;
    size_t trees_per_level = 0;
    std::vector<uint16_t> leaf; // levels * trees_per_level
    std::vector<int32_t> sum;   // levels * shape_values
};

namespace
{

struct reader {
    FILE *f;
    bool ok = true;
    bool bytes(void *out, size_t n)
    {
        ok = ok && std::fread(out, 1, n, f) == n;
        return ok;
    }
    uint32_t u32()
    {
        uint32_t v = 0;
        bytes(&v, sizeof v);
        return v;
    }
    uint16_t u16()
    {
        uint16_t v = 0;
        bytes(&v, sizeof v);
        return v;
    }
    float f32()
    {
        float v = 0;
        bytes(&v, sizeof v);
        return v;
    }
};

bool read_model(FILE *f, landmark_model *m)
{
    reader in{f};
    char magic[8];
    if (!in.bytes(magic, sizeof magic) || std::memcmp(magic, "GCLMK68", 8) != 0)
        return false;
    if (in.u32() != 1 || in.u32() != landmark_points)
        return false;
    const uint32_t level_count = in.u32();
    if (!in.ok || level_count == 0 || level_count > 64)
        return false;
    for (float &v : m->mean_shape)
        v = in.f32();
    size_t max_features = 0, max_trees = 0;
    m->levels.resize(level_count);
    for (cascade_level &level : m->levels) {
        const uint32_t features = in.u32(), trees = in.u32(), splits = in.u32();
        level.leaf_scale = in.f32();
        if (!in.ok || features == 0 || features > 65535 || trees == 0 || trees > 100000 ||
            splits == 0 || splits > 1023 || !std::isfinite(level.leaf_scale))
            return false;
        level.tree_count = static_cast<int>(trees);
        level.split_count = static_cast<int>(splits);
        for (uint32_t i = 0; i < features && in.ok; ++i) {
            const uint16_t anchor = in.u16();
            const float dx = in.f32(), dy = in.f32();
            if (anchor >= landmark_points || !std::isfinite(dx) || !std::isfinite(dy))
                return false;
            level.anchor.push_back(anchor);
            level.delta.push_back(dx);
            level.delta.push_back(dy);
        }
        level.split.resize(static_cast<size_t>(trees) * splits);
        for (tree_split &s : level.split) {
            s.idx1 = in.u16();
            s.idx2 = in.u16();
            s.thresh = in.f32();
            if (s.idx1 >= features || s.idx2 >= features)
                return false;
        }
        level.leaf.resize(static_cast<size_t>(trees) * (splits + 1) * shape_values);
        if (!in.bytes(level.leaf.data(), level.leaf.size() * sizeof(int16_t)))
            return false;
        max_features = std::max<size_t>(max_features, features);
        max_trees = std::max<size_t>(max_trees, trees);
    }
    char end[4];
    if (!in.bytes(end, sizeof end) || std::memcmp(end, "END", 4) != 0 || std::fgetc(f) != EOF)
        return false;
    for (float v : m->mean_shape)
        if (!std::isfinite(v))
            return false;
    m->features.resize(max_features);
    m->leaves.resize(max_trees);
    m->reached.resize(max_trees);
    m->max_trees = max_trees;
    return true;
}

// The 2x2 similarity (scale and rotation) that best maps `from` onto `to`,
// both centred on their own means, least squares: [a -b; b a].
void similarity(const float *from, const float *to, float *a, float *b)
{
    float fx = 0, fy = 0, tx = 0, ty = 0;
    for (int i = 0; i < landmark_points; ++i) {
        fx += from[2 * i];
        fy += from[2 * i + 1];
        tx += to[2 * i];
        ty += to[2 * i + 1];
    }
    fx /= landmark_points;
    fy /= landmark_points;
    tx /= landmark_points;
    ty /= landmark_points;
    float dot = 0, cross = 0, norm = 0;
    for (int i = 0; i < landmark_points; ++i) {
        const float ux = from[2 * i] - fx, uy = from[2 * i + 1] - fy;
        const float vx = to[2 * i] - tx, vy = to[2 * i + 1] - ty;
        dot += ux * vx + uy * vy;
        cross += ux * vy - uy * vx;
        norm += ux * ux + uy * uy;
    }
    *a = norm > 0 ? dot / norm : 1;
    *b = norm > 0 ? cross / norm : 0;
}

} // namespace

landmark_model *landmark_model_load(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return nullptr;
    landmark_model *m = new (std::nothrow) landmark_model;
    bool ok = false;
    if (m) {
        try {
            ok = read_model(f, m);
        } catch (...) { // out of memory
            ok = false;
        }
    }
    std::fclose(f);
    if (!ok) {
        delete m;
        return nullptr;
    }
    return m;
}

void landmark_model_free(landmark_model *model)
{
    delete model;
}

landmark_memory *landmark_memory_create(const landmark_model *model)
{
    landmark_memory *m = new (std::nothrow) landmark_memory;
    if (!m)
        return nullptr;
    try {
        m->trees_per_level = model->max_trees;
        m->leaf.resize(model->levels.size() * model->max_trees);
        m->sum.resize(model->levels.size() * shape_values);
    } catch (...) { // out of memory
        delete m;
        return nullptr;
    }
    return m;
}

void landmark_memory_free(landmark_memory *memory)
{
    delete memory;
}

void landmark_memory_forget(landmark_memory *memory)
{
    if (memory)
        memory->valid = false;
}

namespace
{

// The leaf index (0..splits) that tree `t` of `level` reaches.
inline int walk(const cascade_level &level, int t, const float *features)
{
    const int splits = level.split_count;
    const tree_split *node = &level.split[static_cast<size_t>(t) * splits];
    int k = 0;
    while (k < splits) {
        const tree_split &s = node[k];
        k = features[s.idx1] - features[s.idx2] > s.thresh ? 2 * k + 1 : 2 * k + 2;
    }
    return k - splits;
}

inline const int16_t *leaf_of(const cascade_level &level, int t, int leaf)
{
    return level.leaf.data() +
           static_cast<size_t>(t * (level.split_count + 1) + leaf) * shape_values;
}

// Adds up the leaves that `leaf` names, one per tree, fetching a few
// trees ahead: the leaves are spread over tens of megabytes.
void sum_leaves(const cascade_level &level, const uint16_t *leaf, int32_t *sum)
{
    constexpr int ahead = 6;
    for (int i = 0; i < shape_values; ++i)
        sum[i] = 0;
    for (int t = 0; t < level.tree_count; ++t) {
        if (t + ahead < level.tree_count) {
            const char *next =
                reinterpret_cast<const char *>(leaf_of(level, t + ahead, leaf[t + ahead]));
            for (int line = 0; line < shape_values * 2; line += 64)
                __builtin_prefetch(next + line);
        }
        const int16_t *values = leaf_of(level, t, leaf[t]);
        for (int i = 0; i < shape_values; ++i)
            sum[i] += values[i];
    }
}

// Walks every tree first, then adds up the leaves they reach.
void sum_level(const cascade_level &level, const float *features, uint16_t *leaf, int32_t *sum)
{
    for (int t = 0; t < level.tree_count; ++t)
        leaf[t] = static_cast<uint16_t>(walk(level, t, features));
    sum_leaves(level, leaf, sum);
}

// The same sum from the previous fit's: only the trees that now reach
// another leaf are fetched, their old leaf taken out and the new one added.
// Two fetches for each changed tree, the old leaf being no nearer in the
// cache than any other: when more than a quarter of the trees changed (a
// camera's noise alone does that from the second level on), the sum is made
// afresh, one fetch a tree.
void patch_level(landmark_model *model, const cascade_level &level, const float *features,
                 uint16_t *leaf_memo, int32_t *sum)
{
    // Changed trees, as tree | old leaf << 17 (trees < 2^17, leaves < 2^10).
    int32_t *changed = model->leaves.data();
    int n = 0;
    for (int t = 0; t < level.tree_count; ++t) {
        const int leaf = walk(level, t, features);
        if (leaf != leaf_memo[t]) {
            changed[n++] = t | leaf_memo[t] << 17;
            leaf_memo[t] = static_cast<uint16_t>(leaf);
        }
    }
    if (4 * n > level.tree_count) {
        sum_leaves(level, leaf_memo, sum);
        return;
    }
    constexpr int ahead = 3;
    auto fetch = [&](int c) {
        const int t = changed[c] & 0x1ffff, old = changed[c] >> 17;
        const char *come = reinterpret_cast<const char *>(leaf_of(level, t, leaf_memo[t]));
        const char *gone = reinterpret_cast<const char *>(leaf_of(level, t, old));
        for (int line = 0; line < shape_values * 2; line += 64) {
            __builtin_prefetch(come + line);
            __builtin_prefetch(gone + line);
        }
    };
    for (int c = 0; c < n; ++c) {
        if (c + ahead < n)
            fetch(c + ahead);
        const int t = changed[c] & 0x1ffff, old = changed[c] >> 17;
        const int16_t *gone = leaf_of(level, t, old), *come = leaf_of(level, t, leaf_memo[t]);
        for (int i = 0; i < shape_values; ++i)
            sum[i] += come[i] - gone[i];
    }
}

} // namespace

void landmark_model_fit(landmark_model *model, const gray_view &image, const fit_box &box,
                        float *xy, landmark_memory *memory)
{
    float shape[shape_values];
    for (int i = 0; i < shape_values; ++i)
        shape[i] = model->mean_shape[i];
    // Box coordinates (u, v in 0..1) to pixels: about the box's centre,
    // scaled by its size and turned by its angle.
    const float bw = box.right - box.left, bh = box.bottom - box.top;
    const float cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    const float ca = std::cos(box.angle), sa = std::sin(box.angle);
    const float ux = ca * bw, uy = sa * bw, vx = -sa * bh, vy = ca * bh;
    float *features = model->features.data();

    for (size_t l = 0; l < model->levels.size(); ++l) {
        const cascade_level &level = model->levels[l];
        float a, b;
        similarity(model->mean_shape, shape, &a, &b);
        const int n = static_cast<int>(level.anchor.size());
        for (int i = 0; i < n; ++i) {
            const float dx = level.delta[2 * i], dy = level.delta[2 * i + 1];
            const float u = a * dx - b * dy + shape[2 * level.anchor[i]];
            const float v = b * dx + a * dy + shape[2 * level.anchor[i] + 1];
            const long px = std::lround(cx + (u - 0.5f) * ux + (v - 0.5f) * vx);
            const long py = std::lround(cy + (u - 0.5f) * uy + (v - 0.5f) * vy);
            features[i] = (px >= 0 && py >= 0 && px < image.width && py < image.height)
                              ? image.data[py * static_cast<long>(image.stride) + px]
                              : 0.0f;
        }
        int32_t local[shape_values];
        int32_t *sum = memory ? &memory->sum[l * shape_values] : local;
        uint16_t *leaf =
            memory ? &memory->leaf[l * memory->trees_per_level] : model->reached.data();
        if (memory && memory->valid)
            patch_level(model, level, features, leaf, sum);
        else
            sum_level(level, features, leaf, sum);
        for (int i = 0; i < shape_values; ++i)
            shape[i] += level.leaf_scale * static_cast<float>(sum[i]);
    }
    if (memory)
        memory->valid = true;
    for (int i = 0; i < landmark_points; ++i) {
        const float u = shape[2 * i] - 0.5f, v = shape[2 * i + 1] - 0.5f;
        xy[2 * i] = cx + u * ux + v * vx;
        xy[2 * i + 1] = cy + u * uy + v * vy;
    }
}
