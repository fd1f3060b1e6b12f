// The only file that includes dlib: it reads dlib's serialised predictor and
// copies it into flat arrays that the fitting loop walks.
#include "landmark_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <new>
#include <vector>

#include <dlib/image_processing/shape_predictor.h>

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
    std::vector<float> features; // scratch for one level's pixel values
    std::vector<int32_t> leaves; // scratch: the leaf each tree of a level reaches
};

namespace
{

bool copy_predictor(std::istream &in, landmark_model *m)
{
    int version = 0;
    dlib::matrix<float, 0, 1> initial_shape;
    std::vector<std::vector<dlib::impl::regression_tree>> forests;
    std::vector<std::vector<unsigned long>> anchor_idx;
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;
    dlib::deserialize(version, in);
    if (version != 1)
        return false;
    dlib::deserialize(initial_shape, in);
    dlib::deserialize(forests, in);
    dlib::deserialize(anchor_idx, in);
    dlib::deserialize(deltas, in);
    if (initial_shape.size() != shape_values || forests.empty() ||
        forests.size() != anchor_idx.size() || forests.size() != deltas.size())
        return false;
    for (int i = 0; i < shape_values; ++i)
        m->mean_shape[i] = initial_shape(i);

    size_t max_features = 0, max_trees = 0;
    m->levels.resize(forests.size());
    for (size_t l = 0; l < forests.size(); ++l) {
        cascade_level &level = m->levels[l];
        const size_t features = deltas[l].size();
        if (anchor_idx[l].size() != features || features == 0 || features > 65535 ||
            forests[l].empty())
            return false;
        max_features = std::max(max_features, features);
        for (size_t i = 0; i < features; ++i) {
            if (anchor_idx[l][i] >= static_cast<unsigned long>(landmark_points))
                return false;
            level.anchor.push_back(static_cast<uint16_t>(anchor_idx[l][i]));
            level.delta.push_back(deltas[l][i].x());
            level.delta.push_back(deltas[l][i].y());
        }
        level.tree_count = static_cast<int>(forests[l].size());
        level.split_count = static_cast<int>(forests[l][0].splits.size());
        for (const dlib::impl::regression_tree &tree : forests[l]) {
            if (static_cast<int>(tree.splits.size()) != level.split_count ||
                tree.leaf_values.size() != tree.splits.size() + 1)
                return false;
            for (const dlib::impl::split_feature &s : tree.splits) {
                if (s.idx1 >= features || s.idx2 >= features)
                    return false;
                level.split.push_back(tree_split{static_cast<uint16_t>(s.idx1),
                                                 static_cast<uint16_t>(s.idx2), s.thresh});
            }
            for (const dlib::matrix<float, 0, 1> &leaf : tree.leaf_values)
                if (leaf.size() != shape_values)
                    return false;
        }
        float largest = 0;
        for (const dlib::impl::regression_tree &tree : forests[l])
            for (const dlib::matrix<float, 0, 1> &leaf : tree.leaf_values)
                for (int i = 0; i < shape_values; ++i)
                    largest = std::max(largest, std::fabs(leaf(i)));
        if (!std::isfinite(largest))
            return false;
        level.leaf_scale = largest > 0 ? largest / 32767.0f : 1.0f;
        level.leaf.reserve(static_cast<size_t>(level.tree_count) * (level.split_count + 1) *
                           shape_values);
        for (const dlib::impl::regression_tree &tree : forests[l])
            for (const dlib::matrix<float, 0, 1> &leaf : tree.leaf_values)
                for (int i = 0; i < shape_values; ++i)
                    level.leaf.push_back(
                        static_cast<int16_t>(std::lround(leaf(i) / level.leaf_scale)));
        max_trees = std::max(max_trees, static_cast<size_t>(level.tree_count));
    }
    m->features.resize(max_features);
    m->leaves.resize(max_trees);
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
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    landmark_model *m = new (std::nothrow) landmark_model;
    if (!m)
        return nullptr;
    bool ok = false;
    try {
        ok = copy_predictor(in, m);
    } catch (...) {
        ok = false;
    }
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

void landmark_model_fit(landmark_model *model, const gray_view &image, const fit_box &box,
                        float *xy)
{
    float shape[shape_values];
    for (int i = 0; i < shape_values; ++i)
        shape[i] = model->mean_shape[i];
    const float bw = box.right - box.left, bh = box.bottom - box.top;
    float *features = model->features.data();

    for (const cascade_level &level : model->levels) {
        float a, b;
        similarity(model->mean_shape, shape, &a, &b);
        const int n = static_cast<int>(level.anchor.size());
        for (int i = 0; i < n; ++i) {
            const float dx = level.delta[2 * i], dy = level.delta[2 * i + 1];
            const float u = a * dx - b * dy + shape[2 * level.anchor[i]];
            const float v = b * dx + a * dy + shape[2 * level.anchor[i] + 1];
            const long px = std::lround(box.left + u * bw);
            const long py = std::lround(box.top + v * bh);
            features[i] = (px >= 0 && py >= 0 && px < image.width && py < image.height)
                              ? image.data[py * static_cast<long>(image.stride) + px]
                              : 0.0f;
        }
        // Walk every tree first, then add up the leaves they reach, fetching
        // a few trees ahead: the leaves are spread over tens of megabytes.
        const int splits = level.split_count;
        int32_t *reached = model->leaves.data();
        for (int t = 0; t < level.tree_count; ++t) {
            const tree_split *node = &level.split[static_cast<size_t>(t) * splits];
            int k = 0;
            while (k < splits) {
                const tree_split &s = node[k];
                k = features[s.idx1] - features[s.idx2] > s.thresh ? 2 * k + 1 : 2 * k + 2;
            }
            reached[t] = (t * (splits + 1) + (k - splits)) * shape_values;
        }
        constexpr int ahead = 6;
        int32_t sum[shape_values] = {};
        const int16_t *leaves = level.leaf.data();
        for (int t = 0; t < level.tree_count; ++t) {
            if (t + ahead < level.tree_count) {
                const char *next = reinterpret_cast<const char *>(leaves + reached[t + ahead]);
                for (int line = 0; line < shape_values * 2; line += 64)
                    __builtin_prefetch(next + line);
            }
            const int16_t *leaf = leaves + reached[t];
            for (int i = 0; i < shape_values; ++i)
                sum[i] += leaf[i];
        }
        for (int i = 0; i < shape_values; ++i)
            shape[i] += level.leaf_scale * static_cast<float>(sum[i]);
    }
    for (int i = 0; i < landmark_points; ++i) {
        xy[2 * i] = box.left + shape[2 * i] * bw;
        xy[2 * i + 1] = box.top + shape[2 * i + 1] * bh;
    }
}
