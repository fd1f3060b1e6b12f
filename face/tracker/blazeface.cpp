// The only file that includes OpenCV.
#include "blazeface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <libyuv/scale.h>

namespace
{

// Both networks: 896 anchors, 16x16 cells of 2 anchors then 8x8 cells of 6;
// each box is 16 values: centre offset (x, y), size (w, h), 6 keypoints,
// all in input pixels.
constexpr int anchor_total = 16 * 16 * 2 + 8 * 8 * 6;
const char *const output_names[] = {"Identity:0", "Identity_1:0", "Identity_2:0", "Identity_3:0"};

struct network {
    cv::dnn::Net net;
    int side = 0;
    std::vector<cv::String> outputs;
    cv::Mat canvas; // side x side grey, letterboxed input
    cv::Mat blob;   // 1 x side x side x 3 float
    std::vector<cv::Mat> results;
};

bool network_load(network *n, const std::string &path, int side)
{
    try {
        n->net = cv::dnn::readNetFromONNX(path);
        if (n->net.empty())
            return false;
        n->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        n->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        n->side = side;
        n->outputs.assign(std::begin(output_names), std::end(output_names));
        n->canvas.create(side, side, CV_8UC1);
        const int dims[] = {1, side, side, 3};
        n->blob.create(4, dims, CV_32F);
        // One trial run checks that the file is the network we expect.
        n->canvas.setTo(0);
        n->blob.setTo(0);
        n->net.setInput(n->blob);
        n->net.forward(n->results, n->outputs);
        return n->results.size() == 4 && n->results[0].total() == 512 &&
               n->results[1].total() == 384 && n->results[2].total() == 512 * 16 &&
               n->results[3].total() == 384 * 16;
    } catch (...) {
        return false;
    }
}

// Source region (x, y, w, h) of `image` placed, scaled by `scale`, at
// (ox, oy) of the network's canvas; the rest of the canvas is black.
struct placement {
    float x, y, scale, ox, oy;
};

placement fill_canvas(network *n, const gray_view &image, cv::Rect region)
{
    const float scale = static_cast<float>(n->side) / std::max(region.width, region.height);
    const cv::Rect inside = region & cv::Rect(0, 0, image.width, image.height);
    // Cleared in place (Mat::setTo takes a block from the heap each call).
    std::memset(n->canvas.data, 0, n->canvas.total());
    placement p{static_cast<float>(region.x), static_cast<float>(region.y), scale,
                (n->side - region.width * scale) / 2, (n->side - region.height * scale) / 2};
    if (inside.width > 0 && inside.height > 0) {
        const int x0 = static_cast<int>(std::lround(p.ox + (inside.x - region.x) * scale));
        const int y0 = static_cast<int>(std::lround(p.oy + (inside.y - region.y) * scale));
        const int w = std::min(n->side - x0, std::max(1, static_cast<int>(inside.width * scale)));
        const int h = std::min(n->side - y0, std::max(1, static_cast<int>(inside.height * scale)));
        if (w > 0 && h > 0) {
            const uint8_t *src =
                image.data + static_cast<size_t>(inside.y) * image.stride + inside.x;
            libyuv::ScalePlane(src, image.stride, inside.width, inside.height,
                               n->canvas.ptr<uint8_t>(y0) + x0, static_cast<int>(n->canvas.step), w,
                               h, libyuv::kFilterBox);
        }
    }
    float *v = n->blob.ptr<float>();
    for (int y = 0; y < n->side; ++y) {
        const uint8_t *row = n->canvas.ptr<uint8_t>(y);
        for (int x = 0; x < n->side; ++x) {
            const float g = row[x] * (2.0f / 255.0f) - 1.0f;
            v[0] = v[1] = v[2] = g;
            v += 3;
        }
    }
    return p;
}

float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

float overlap(const face_candidate &a, const face_candidate &b)
{
    const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const float h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    if (w <= 0 || h <= 0)
        return 0;
    const float inter = w * h;
    const float ua =
        (a.right - a.left) * (a.bottom - a.top) + (b.right - b.left) * (b.bottom - b.top);
    return inter / (ua - inter);
}

// Runs the network on its filled blob and appends every anchor scoring at
// least `threshold`, in the source image's pixels.
void run(network *n, const placement &p, float threshold, std::vector<face_candidate> *found)
{
    n->net.setInput(n->blob);
    n->net.forward(n->results, n->outputs);
    const float side = static_cast<float>(n->side);
    for (int layer = 0; layer < 2; ++layer) {
        const int cells = layer == 0 ? 16 : 8, anchors = layer == 0 ? 2 : 6;
        const float *score = n->results[layer].ptr<float>();
        const float *box = n->results[layer + 2].ptr<float>();
        for (int cy = 0; cy < cells; ++cy)
            for (int cx = 0; cx < cells; ++cx)
                for (int k = 0; k < anchors; ++k) {
                    const int i = (cy * cells + cx) * anchors + k;
                    const float s = sigmoid(score[i]);
                    if (s < threshold)
                        continue;
                    const float *b = box + i * 16;
                    const float ax = (cx + 0.5f) / cells * side, ay = (cy + 0.5f) / cells * side;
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
    static_assert(anchor_total == 896, "BlazeFace anchor layout");
}

} // namespace

struct blazeface {
    network detector, verifier;
    std::vector<face_candidate> found;
};

blazeface *blazeface_load(const std::string &detector_path, const std::string &verifier_path)
{
    // The networks run on the calling thread alone: the tracker is called
    // from one worker thread whose frame is waited for, and OpenCV's pool
    // would spread each small network over every core of the machine.
    cv::setNumThreads(1);
    // The library says nothing: a network that cannot be read is a failed
    // creation, not a message on the host's standard error.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    blazeface *b = new (std::nothrow) blazeface;
    if (!b)
        return nullptr;
    if (!network_load(&b->detector, detector_path, 256) ||
        !network_load(&b->verifier, verifier_path, 128)) {
        delete b;
        return nullptr;
    }
    b->found.reserve(anchor_total);
    return b;
}

void blazeface_free(blazeface *net)
{
    delete net;
}

int blazeface_detect(blazeface *net, const gray_view &image, float threshold, face_candidate *out,
                     int max)
{
    net->found.clear();
    try {
        const placement p =
            fill_canvas(&net->detector, image, cv::Rect(0, 0, image.width, image.height));
        run(&net->detector, p, threshold, &net->found);
    } catch (...) {
        return 0;
    }
    std::vector<face_candidate> &f = net->found;
    std::sort(f.begin(), f.end(),
              [](const face_candidate &a, const face_candidate &b) { return a.score > b.score; });
    int count = 0;
    for (const face_candidate &c : f) {
        bool kept = true;
        for (int i = 0; i < count && kept; ++i)
            kept = overlap(c, out[i]) < 0.3f;
        if (kept && count < max)
            out[count++] = c;
    }
    return count;
}

float blazeface_verify(blazeface *net, const gray_view &image, const face_candidate &box)
{
    const float cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    const float side = 2.2f * std::max(box.right - box.left, box.bottom - box.top);
    const cv::Rect region(static_cast<int>(std::lround(cx - side / 2)),
                          static_cast<int>(std::lround(cy - side / 2)),
                          std::max(1, static_cast<int>(std::lround(side))),
                          std::max(1, static_cast<int>(std::lround(side))));
    net->found.clear();
    try {
        const placement p = fill_canvas(&net->verifier, image, region);
        run(&net->verifier, p, 0.3f, &net->found);
    } catch (...) {
        return 0;
    }
    float best = 0;
    for (const face_candidate &c : net->found) {
        const float ccx = (c.left + c.right) / 2, ccy = (c.top + c.bottom) / 2;
        if (std::fabs(ccx - cx) < side / 6 && std::fabs(ccy - cy) < side / 6)
            best = std::max(best, c.score);
    }
    return best;
}
