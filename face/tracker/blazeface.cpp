// MediaPipe BlazeFace through our own network code (face/detector/): the
// anchors, the letterboxed input and the decoding of boxes and keypoints.
#include "blazeface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "system_block.h"

#include "box_overlap.h"
#include "canvas_scale.h"
#include "detector_net.h"
#include "gray_frame.h"

namespace
{

// Both networks: 896 anchors, 16x16 cells of 2 anchors then 8x8 cells of 6;
// each box is 16 values: centre offset (x, y), size (w, h), 6 keypoints,
// all in input pixels.
constexpr int anchor_total = 16 * 16 * 2 + 8 * 8 * 6;
constexpr int box_values = 16;
constexpr int detector_side = 256, verifier_side = 128;
// Candidates the verifier looks at in its crop.
constexpr float verifier_threshold = 0.3f;
// Intersection over union above which a weaker candidate is the same face.
constexpr float overlap_limit = 0.3f;
// Faces narrower than about a tenth of the network's side are missed in the
// whole frame: a frame whose longer side is more than `fine_from` times the
// network's is looked at again in overlapping square tiles of half its
// longer side, and what a tile finds is kept only when it is a small face
// (narrower than `fine_face_share` of the tile) lying wholly inside it.
constexpr int fine_from = 2;
constexpr float fine_face_share = 0.16f;
constexpr float fine_overlap = 0.4f; // of a tile's side, shared with the next
constexpr int max_tiles = 9;         // 3 x 3 at most with that overlap
struct anchor_layer {
    int cells, anchors;
};
constexpr anchor_layer anchor_layers[2] = {{16, 2}, {8, 6}};
static_assert(anchor_layers[0].cells * anchor_layers[0].cells * anchor_layers[0].anchors +
                      anchor_layers[1].cells * anchor_layers[1].cells * anchor_layers[1].anchors ==
                  anchor_total,
              "BlazeFace anchor layout");

struct network {
    detector_net *net = nullptr;
    int side = 0;
    std::vector<uint8_t, system_allocator<uint8_t>> canvas; // side x side grey, letterboxed input
    canvas_scratch scale;                                   // the scaling's buffers

    ~network() { detector_net_free(net); }
};

// The file must be the network we expect: its side, and its four outputs
// the two score maps and the two box maps of the anchor layout.
bool network_load(network *n, const std::string &path, int side)
{
    n->net = detector_net_load(path.c_str());
    if (!n->net || detector_net_side(n->net) != side)
        return false;
    n->side = side;
    n->canvas.assign(static_cast<size_t>(side) * side, 0);
    if (!canvas_scratch_make(&n->scale, gc_max_side, side))
        return false;
    for (int layer = 0; layer < 2; ++layer) {
        const anchor_layer &l = anchor_layers[layer];
        int scores = 0, boxes = 0;
        detector_net_output(n->net, layer, &scores);
        detector_net_output(n->net, layer + 2, &boxes);
        if (scores != l.cells * l.cells * l.anchors || boxes != scores * box_values)
            return false;
    }
    return true;
}

struct rect {
    int x, y, width, height;
};

rect intersect(rect a, rect b)
{
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width);
    const int y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Source region (x, y, w, h) of `image` placed, scaled by `scale`, at
// (ox, oy) of the network's canvas; the rest of the canvas is black.
struct placement {
    float x, y, scale, ox, oy;
    // The canvas rectangle that holds the picture; the rest is black.
    int first_row, end_row, first_col, end_col;
};

placement fill_canvas(network *n, const gray_view &image, rect region)
{
    const float scale =
        static_cast<float>(n->side) / static_cast<float>(std::max(region.width, region.height));
    const rect inside = intersect(region, {0, 0, image.width, image.height});
    std::memset(n->canvas.data(), 0, n->canvas.size());
    placement p{static_cast<float>(region.x),
                static_cast<float>(region.y),
                scale,
                (static_cast<float>(n->side) - static_cast<float>(region.width) * scale) / 2,
                (static_cast<float>(n->side) - static_cast<float>(region.height) * scale) / 2,
                0,
                0,
                0,
                0};
    if (inside.width > 0 && inside.height > 0) {
        const int x0 =
            static_cast<int>(std::lround(p.ox + static_cast<float>(inside.x - region.x) * scale));
        const int y0 =
            static_cast<int>(std::lround(p.oy + static_cast<float>(inside.y - region.y) * scale));
        const int w = std::min(
            n->side - x0, std::max(1, static_cast<int>(static_cast<float>(inside.width) * scale)));
        const int h = std::min(
            n->side - y0, std::max(1, static_cast<int>(static_cast<float>(inside.height) * scale)));
        if (w > 0 && h > 0) {
            const uint8_t *src =
                image.data + static_cast<size_t>(inside.y) * image.stride + inside.x;
            canvas_scale(src, image.stride, inside.width, inside.height,
                         n->canvas.data() + static_cast<size_t>(y0) * n->side + x0, n->side, w, h,
                         &n->scale);
            p.first_row = y0;
            p.end_row = y0 + h;
            p.first_col = x0;
            p.end_col = x0 + w;
        }
    }
    // The networks take RGB in [-1, 1]; a grey picture has three equal
    // channels, which the network code takes as one plane.
    float *v = detector_net_input(n->net);
    const size_t count = n->canvas.size();
    for (size_t i = 0; i < count; ++i)
        v[i] = n->canvas[i] * (2.0f / 255.0f) - 1.0f;
    return p;
}

float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

// Runs the network on its filled input and appends every anchor scoring at
// least `threshold`, in the source image's pixels.
void run(network *n, const placement &p, float threshold, std::vector<face_candidate> *found)
{
    detector_net_run_area(n->net, p.first_row, p.end_row, p.first_col, p.end_col);
    const float side = static_cast<float>(n->side);
    for (int layer = 0; layer < 2; ++layer) {
        const int cells = anchor_layers[layer].cells, anchors = anchor_layers[layer].anchors;
        const float *score = detector_net_output(n->net, layer, nullptr);
        const float *box = detector_net_output(n->net, layer + 2, nullptr);
        for (int cy = 0; cy < cells; ++cy)
            for (int cx = 0; cx < cells; ++cx)
                for (int k = 0; k < anchors; ++k) {
                    const int i = (cy * cells + cx) * anchors + k;
                    const float s = sigmoid(score[i]);
                    if (s < threshold)
                        continue;
                    const float *b = box + i * box_values;
                    const float ax = (static_cast<float>(cx) + 0.5f) / static_cast<float>(cells) *
                                     side,
                                ay = (static_cast<float>(cy) + 0.5f) / static_cast<float>(cells) *
                                     side;
                    auto to_x = [&](float v) { return p.x + (ax + v - p.ox) / p.scale; };
                    auto to_y = [&](float v) { return p.y + (ay + v - p.oy) / p.scale; };
                    face_candidate c;
                    c.left = to_x(b[0] - b[2] / 2);
                    c.right = to_x(b[0] + b[2] / 2);
                    c.top = to_y(b[1] - b[3] / 2);
                    c.bottom = to_y(b[1] + b[3] / 2);
                    c.score = s;
                    for (int q = 0; q < 6; ++q) {
                        c.keypoint[q][0] = to_x(b[4 + 2 * q]);
                        c.keypoint[q][1] = to_y(b[5 + 2 * q]);
                    }
                    found->push_back(c);
                }
    }
}

} // namespace

struct blazeface {
    network detector, verifier;
    std::vector<face_candidate> found;
    std::vector<face_candidate> tile_found; // one tile's, before they join `found`
    int next_tile = 0;                      // where the next finer look starts
};

blazeface *blazeface_load(const std::string &detector_path, const std::string &verifier_path)
{
    blazeface *b = new (std::nothrow) blazeface;
    if (!b)
        return nullptr;
    if (!network_load(&b->detector, detector_path, detector_side) ||
        !network_load(&b->verifier, verifier_path, verifier_side)) {
        delete b;
        return nullptr;
    }
    // Every anchor of the whole frame and of each tile, at most.
    b->found.reserve(anchor_total * 16);
    b->tile_found.reserve(anchor_total);
    return b;
}

void blazeface_free(blazeface *net)
{
    delete net;
}

namespace
{

// Where the tiles of one axis start: `count` of them evenly from 0 to
// length - tile.
int tile_count(int length, int tile)
{
    if (length <= tile)
        return 1;
    const float step = (1 - fine_overlap) * static_cast<float>(tile);
    return 1 + static_cast<int>(std::ceil(static_cast<float>(length - tile) / step));
}

int tile_start(int length, int tile, int count, int k)
{
    return count == 1 ? (length - tile) / 2
                      : static_cast<int>((long)(length - tile) * k / (count - 1));
}

struct tiling {
    int side, nx, ny;
};

tiling tiling_of(const gray_view &image)
{
    const int side = (std::max(image.width, image.height) + 1) / 2;
    return {side, tile_count(image.width, side), tile_count(image.height, side)};
}

rect tile_rect(const gray_view &image, const tiling &t, int k)
{
    return {tile_start(image.width, t.side, t.nx, k % t.nx),
            tile_start(image.height, t.side, t.ny, k / t.nx), t.side, t.side};
}

// The tile in which point (x, y) lies furthest from the edges.
int tile_around(const gray_view &image, const tiling &t, float x, float y)
{
    int best = 0;
    float best_room = -1e30f;
    for (int k = 0; k < t.nx * t.ny; ++k) {
        const rect r = tile_rect(image, t, k);
        const float room =
            std::min(std::min(x - static_cast<float>(r.x), static_cast<float>(r.x + r.width) - x),
                     std::min(y - static_cast<float>(r.y), static_cast<float>(r.y + r.height) - y));
        if (room > best_room) {
            best = k;
            best_room = room;
        }
    }
    return best;
}

// One tile's small faces, appended.
void run_tile(network *n, const gray_view &image, const tiling &t, int k, float threshold,
              std::vector<face_candidate> *found, std::vector<face_candidate> *scratch)
{
    const rect r = tile_rect(image, t, k);
    scratch->clear();
    run(n, fill_canvas(n, image, r), threshold, scratch);
    for (const face_candidate &c : *scratch) {
        const float w = c.right - c.left;
        const float margin = 0.25f * w;
        const bool inside = (c.left - margin >= static_cast<float>(r.x) || r.x <= 0) &&
                            (c.top - margin >= static_cast<float>(r.y) || r.y <= 0) &&
                            (c.right + margin <= static_cast<float>(r.x + r.width) ||
                             r.x + r.width >= image.width) &&
                            (c.bottom + margin <= static_cast<float>(r.y + r.height) ||
                             r.y + r.height >= image.height);
        if (w < fine_face_share * static_cast<float>(t.side) && inside)
            found->push_back(c);
    }
}

// The finer look: the tiles around the points of `focus`, and the next
// `tiles` others, round the frame from where the last look ended.
void run_tiles(network *n, const gray_view &image, float threshold, int tiles,
               const float (*focus)[2], int focus_count, int *next_tile,
               std::vector<face_candidate> *found, std::vector<face_candidate> *scratch)
{
    const tiling t = tiling_of(image);
    const int total = t.nx * t.ny;
    bool looked[max_tiles] = {};
    for (int i = 0; i < focus_count; ++i) {
        const int k = tile_around(image, t, focus[i][0], focus[i][1]);
        if (!looked[k])
            run_tile(n, image, t, k, threshold, found, scratch);
        looked[k] = true;
    }
    for (int i = 0, tried = 0; i < tiles && tried < total; ++tried) {
        const int k = *next_tile;
        *next_tile = (*next_tile + 1) % total;
        if (looked[k])
            continue;
        run_tile(n, image, t, k, threshold, found, scratch);
        looked[k] = true;
        ++i;
    }
}

} // namespace

float blazeface_small_face(const gray_view &image)
{
    if (std::max(image.width, image.height) <= fine_from * detector_side)
        return 0;
    return fine_face_share * static_cast<float>(tiling_of(image).side);
}

int blazeface_detect(blazeface *net, const gray_view &image, float threshold, face_candidate *out,
                     int max, int fine_tiles, const float (*focus)[2], int focus_count)
{
    net->found.clear();
    const placement p = fill_canvas(&net->detector, image, {0, 0, image.width, image.height});
    run(&net->detector, p, threshold, &net->found);
    if (std::max(image.width, image.height) > fine_from * detector_side)
        run_tiles(&net->detector, image, threshold, fine_tiles, focus, focus_count, &net->next_tile,
                  &net->found, &net->tile_found);
    std::vector<face_candidate> &f = net->found;
    std::sort(f.begin(), f.end(),
              [](const face_candidate &a, const face_candidate &b) { return a.score > b.score; });
    int count = 0;
    for (const face_candidate &c : f) {
        bool kept = true;
        for (int i = 0; i < count && kept; ++i)
            kept = box_overlap(c, out[i]) < overlap_limit;
        if (kept && count < max)
            out[count++] = c;
    }
    return count;
}

float blazeface_verify(blazeface *net, const gray_view &image, const face_candidate &box)
{
    const float cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    const float side = 2.2f * std::max(box.right - box.left, box.bottom - box.top);
    const rect region{static_cast<int>(std::lround(cx - side / 2)),
                      static_cast<int>(std::lround(cy - side / 2)),
                      std::max(1, static_cast<int>(std::lround(side))),
                      std::max(1, static_cast<int>(std::lround(side)))};
    net->found.clear();
    const placement p = fill_canvas(&net->verifier, image, region);
    run(&net->verifier, p, verifier_threshold, &net->found);
    float best = 0;
    for (const face_candidate &c : net->found) {
        const float ccx = (c.left + c.right) / 2, ccy = (c.top + c.bottom) / 2;
        if (std::fabs(ccx - cx) < side / 6 && std::fabs(ccy - cy) < side / 6)
            best = std::max(best, c.score);
    }
    return best;
}
