// The landmark predictor file (face/model/landmark_file.md), read with plain
// reads into the flat arrays that the fitting loop walks.
#include "landmark_model.h"

#include "huge_block.h"
#include "system_block.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the landmark file is little-endian");

namespace
{

constexpr int shape_values = 2 * landmark_points;

// Node k goes to 2k+1 when pixel idx1 - pixel idx2 > thresh. The pixels are
// whole grey levels, so the file's threshold is kept as its floor (clamped
// to the range of a difference): the same test in integers.
struct tree_split {
    uint16_t idx1, idx2;
    int16_t thresh;
};

// Read again with every tracker, on a fresh thread: the large arrays come
// from the system (system_block.h).
template <class T> using model_array = std::vector<T, system_allocator<T>>;

struct cascade_level {
    model_array<uint16_t> anchor; // per feature pixel: the landmark it hangs on
    model_array<float> delta;     // per feature pixel: offset (x, y) in mean-shape units
    int tree_count = 0;
    int split_count = 0;           // per tree (a complete binary tree)
    int depth = 0;                 // split_count = 2^depth - 1
    model_array<tree_split> split; // tree_count * split_count
    // Leaf offsets, tree_count * (split_count + 1) * shape_values, in
    // multiples of leaf_scale: value = leaf[i] << leaf_shift[leaf]. The file's
    // 16-bit offsets take five cache lines a leaf, and the leaves of the whole
    // cascade (tens of megabytes) miss every cache, so the fit's cost is the
    // number of lines it fetches; bytes with a power-of-two scale per leaf
    // take three, stay within half a step of that scale (below a tenth of a
    // pixel a level on a 600-pixel face), and keep the sums exact integers.
    model_array<int8_t> leaf_read;   // while the file is read
    const int8_t *leaf = nullptr;    // then in the model's leaf block
    model_array<uint8_t> leaf_shift; // tree_count * (split_count + 1)
    float leaf_scale = 0;
};

} // namespace

struct landmark_model {
    float mean_shape[shape_values];
    std::vector<cascade_level> levels;
    // Every level's leaves, one after the other. Sized from the file (its
    // 16-bit leaves take at least twice the room of the bytes) and taken
    // from the system directly, so that it goes back whole when freed.
    void *leaf_block = nullptr;
    size_t leaf_block_bytes = 0;
    ~landmark_model() { huge_block_free(leaf_block, leaf_block_bytes); }
    std::vector<int32_t> features; // scratch for one level's pixel values
    std::vector<long> pixel_at;    // scratch: where each of them is read, -1 outside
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

// The loader's per-value loops touch only the model being built, which no
// other thread sees before the load returns; under ThreadSanitizer their
// instrumentation made a load take seconds.
#if defined(__SANITIZE_THREAD__)
#define GLOWCAM_LOADER_UNSHARED __attribute__((no_sanitize_thread))
#else
#define GLOWCAM_LOADER_UNSHARED
#endif

// The smallest shift that brings every offset of a leaf within a byte.
GLOWCAM_LOADER_UNSHARED int leaf_shift_for(const int16_t *values)
{
    // Plain comparisons: std::max and std::abs, called through, would be
    // instrumented after all.
    int largest = 0;
    for (int i = 0; i < shape_values; ++i) {
        const int v = values[i] < 0 ? -values[i] : values[i];
        largest = v > largest ? v : largest;
    }
    int shift = 0;
    while (((largest + ((1 << shift) >> 1)) >> shift) > 127)
        ++shift;
    return shift;
}

// Stores one leaf's 16-bit offsets as bytes, rounded to the nearest step.
GLOWCAM_LOADER_UNSHARED void compact_leaf(const int16_t *values, int8_t *out, uint8_t *shift)
{
    const int s = leaf_shift_for(values);
    const int half = (1 << s) >> 1;
    for (int i = 0; i < shape_values; ++i) {
        const int v = values[i];
        const int q = v >= 0 ? (v + half) >> s : -((-v + half) >> s);
        out[i] = static_cast<int8_t>(q > 127 ? 127 : (q < -127 ? -127 : q));
    }
    *shift = static_cast<uint8_t>(s);
}

// A threshold for differences of two grey levels (-255 to 255): d > t
// exactly when d > floor(t). A threshold that is not a number is never
// passed, as in floating point.
int16_t integer_threshold(float t)
{
    if (!(t < 255.0f))
        return 255;
    if (t < -256.0f)
        return -256;
    return static_cast<int16_t>(std::floor(t));
}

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

bool read_model(FILE *f, long file_bytes, landmark_model *m)
{
    m->leaf_block_bytes = static_cast<size_t>(file_bytes) / 2;
    m->leaf_block = huge_block_alloc(m->leaf_block_bytes);
    if (!m->leaf_block)
        return false;
    int8_t *leaf_at = static_cast<int8_t *>(m->leaf_block);
    size_t leaf_room = m->leaf_block_bytes;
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
            splits == 0 || splits > 1023 || (splits & (splits + 1)) != 0 ||
            !std::isfinite(level.leaf_scale))
            return false;
        while ((1u << level.depth) - 1 < splits)
            ++level.depth;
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
            s.thresh = integer_threshold(in.f32());
            if (s.idx1 >= features || s.idx2 >= features)
                return false;
        }
        const size_t leaves = static_cast<size_t>(trees) * (splits + 1);
        if (leaves * shape_values > leaf_room) // more leaves than the file holds
            return false;
        level.leaf = leaf_at;
        level.leaf_shift.resize(leaves);
        // Read a few dozen leaves at a time: one read a leaf made the load
        // take ten times longer.
        constexpr size_t chunk = 64;
        int16_t values[chunk * shape_values];
        for (size_t k = 0; k < leaves; k += chunk) {
            const size_t n = std::min(chunk, leaves - k);
            if (!in.bytes(values, n * shape_values * sizeof(int16_t)))
                return false;
            for (size_t j = 0; j < n; ++j) {
                compact_leaf(&values[j * shape_values], leaf_at, &level.leaf_shift[k + j]);
                leaf_at += shape_values;
            }
        }
        leaf_room -= leaves * shape_values;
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
    m->pixel_at.resize(max_features);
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
    long file_bytes = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        file_bytes = std::ftell(f);
        std::rewind(f);
    }
    landmark_model *m = file_bytes > 0 ? new (std::nothrow) landmark_model : nullptr;
    bool ok = false;
    if (m) {
        try {
            ok = read_model(f, file_bytes, m);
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

const float *landmark_model_mean_shape(const landmark_model *model)
{
    return model->mean_shape;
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
// Without branches: which way a node goes depends on the picture's noise, so
// a branch would be mispredicted at about every other node.
inline int walk(const cascade_level &level, int t, const int32_t *features)
{
    const int splits = level.split_count;
    const tree_split *node = &level.split[static_cast<size_t>(t) * splits];
    int k = 0;
    for (int d = 0; d < level.depth; ++d) {
        const tree_split &s = node[k];
        k = 2 * k + 2 - static_cast<int>(features[s.idx1] - features[s.idx2] > s.thresh);
    }
    return k - splits;
}

// The splits of a level (tens of kilobytes, a few hundred for the cascade)
// fall out of the cache between frames.
inline void prefetch_tree(const cascade_level &level, int t)
{
    if (t < level.tree_count) {
        const char *p = reinterpret_cast<const char *>(
            &level.split[static_cast<size_t>(t) * level.split_count]);
        __builtin_prefetch(p);
        __builtin_prefetch(p + level.split_count * sizeof(tree_split) - 1);
    }
}

inline size_t leaf_index(const cascade_level &level, int t, int leaf)
{
    return static_cast<size_t>(t) * (level.split_count + 1) + leaf;
}

inline const int8_t *leaf_of(const cascade_level &level, int t, int leaf)
{
    return level.leaf + leaf_index(level, t, leaf) * shape_values;
}

inline void prefetch_leaf(const cascade_level &level, int t, int leaf)
{
    const char *p = reinterpret_cast<const char *>(leaf_of(level, t, leaf));
    // A leaf spans at most three cache lines.
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
    __builtin_prefetch(p + shape_values - 1);
}

// sum += (or -=) one leaf.
template <int Sign> inline void add_leaf(const cascade_level &level, int t, int leaf, int32_t *sum)
{
    const int8_t *values = leaf_of(level, t, leaf);
    const int shift = level.leaf_shift[leaf_index(level, t, leaf)];
    for (int i = 0; i < shape_values; ++i)
        sum[i] += Sign * (static_cast<int32_t>(values[i]) * (1 << shift));
}

// Adds up the leaves that `leaf` names, one per tree, fetching several
// trees ahead: the leaves are spread over tens of megabytes.
void sum_leaves(const cascade_level &level, const uint16_t *leaf, int32_t *sum)
{
    constexpr int ahead = 16;
    for (int i = 0; i < shape_values; ++i)
        sum[i] = 0;
    for (int t = 0; t < level.tree_count; ++t) {
        if (t + ahead < level.tree_count)
            prefetch_leaf(level, t + ahead, leaf[t + ahead]);
        add_leaf<1>(level, t, leaf[t], sum);
    }
}

// Walks every tree first, then adds up the leaves they reach.
void sum_level(const cascade_level &level, const int32_t *features, uint16_t *leaf, int32_t *sum)
{
    for (int t = 0; t < level.tree_count; ++t) {
        prefetch_tree(level, t + 4);
        leaf[t] = static_cast<uint16_t>(walk(level, t, features));
    }
    sum_leaves(level, leaf, sum);
}

// The same sum from the previous fit's: only the trees that now reach
// another leaf are fetched, their old leaf taken out and the new one added.
// Two fetches for each changed tree, the old leaf being no nearer in the
// cache than any other: when more than a quarter of the trees changed (a
// camera's noise alone does that from the second level on), the sum is made
// afresh, one fetch a tree.
void patch_level(landmark_model *model, const cascade_level &level, const int32_t *features,
                 uint16_t *leaf_memo, int32_t *sum)
{
    // Changed trees, as tree | old leaf << 17 (trees < 2^17, leaves < 2^10).
    int32_t *changed = model->leaves.data();
    int n = 0;
    for (int t = 0; t < level.tree_count; ++t) {
        prefetch_tree(level, t + 4);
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
    constexpr int ahead = 5;
    for (int c = 0; c < n; ++c) {
        if (c + ahead < n) {
            const int t = changed[c + ahead] & 0x1ffff, old = changed[c + ahead] >> 17;
            prefetch_leaf(level, t, leaf_memo[t]);
            prefetch_leaf(level, t, old);
        }
        const int t = changed[c] & 0x1ffff, old = changed[c] >> 17;
        add_leaf<1>(level, t, leaf_memo[t], sum);
        add_leaf<-1>(level, t, old, sum);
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
    int32_t *features = model->features.data();

    for (size_t l = 0; l < model->levels.size(); ++l) {
        const cascade_level &level = model->levels[l];
        float a, b;
        similarity(model->mean_shape, shape, &a, &b);
        const int n = static_cast<int>(level.anchor.size());
        // The feature pixels are scattered over the face, each one a cache
        // miss on a fresh frame: all their places first, fetched as they are
        // found, then the reads.
        long *at = model->pixel_at.data();
        for (int i = 0; i < n; ++i) {
            const float dx = level.delta[2 * i], dy = level.delta[2 * i + 1];
            const float u = a * dx - b * dy + shape[2 * level.anchor[i]];
            const float v = b * dx + a * dy + shape[2 * level.anchor[i] + 1];
            const long px = std::lround(cx + (u - 0.5f) * ux + (v - 0.5f) * vx);
            const long py = std::lround(cy + (u - 0.5f) * uy + (v - 0.5f) * vy);
            const bool inside = px >= 0 && py >= 0 && px < image.width && py < image.height;
            at[i] = inside ? py * static_cast<long>(image.stride) + px : -1;
            if (inside)
                __builtin_prefetch(image.data + at[i]);
        }
        for (int i = 0; i < n; ++i)
            features[i] = at[i] >= 0 ? image.data[at[i]] : 0;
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
