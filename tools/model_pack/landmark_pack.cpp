// Build-time tool: turns dlib's serialised 68-point shape predictor into the
// tracker's own landmark file, and writes the face model file naming it and
// the two packed detection networks (already in the data folder).
//
//   glowcam_landmark_pack <shape_predictor.dat> <data folder> <model file name>
//                         <detector network> <verifier network>
//
// The landmark file (landmark_file.md) is read by the tracker with plain
// reads, without dlib; it keeps each leaf as 16-bit multiples of one scale
// per cascade level, half the size of dlib's floats.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <dlib/image_processing/shape_predictor.h>

#include "file_digest.h"

namespace
{

// 68 points with an x and a y each: 68 * 2 = 136 floats in a shape or a leaf. Point indices
// therefore run from 0 to 67.
constexpr int shape_values = 136;

void put_u32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_f32(std::vector<uint8_t> &out, float f)
{
    // Copying the bytes keeps the float's exact bit pattern; a value conversion would round it to
    // an integer.
    uint32_t v;
    static_assert(sizeof v == sizeof f, "32-bit float");
    std::memcpy(&v, &f, sizeof v);
    put_u32(out, v);
}

bool pack(const char *dat_path, std::vector<uint8_t> &out)
{
    // Appends to `out` while still checking, so after false or an exception `out` may hold the
    // start of a file and must not be written. main stops in both cases.
    std::ifstream in(dat_path, std::ios::binary);
    if (!in)
        return false;
    int version = 0;
    dlib::matrix<float, 0, 1> initial_shape;
    std::vector<std::vector<dlib::impl::regression_tree>> forests;
    std::vector<std::vector<unsigned long>> anchor_idx;
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;
    dlib::deserialize(version, in);
    if (version != 1)
        return false;
    // The stream holds no names or offsets: each call starts where the one before ended, so these
    // four must stay in this order.
    dlib::deserialize(initial_shape, in);
    dlib::deserialize(forests, in);
    dlib::deserialize(anchor_idx, in);
    dlib::deserialize(deltas, in);
    // Forests, anchors and deltas are parallel lists with one entry per cascade level; the loop
    // below uses the same index for all three.
    if (initial_shape.size() != shape_values || forests.empty() ||
        forests.size() != anchor_idx.size() || forests.size() != deltas.size())
        return false;

    const char magic[8] = {'G', 'C', 'L', 'M', 'K', '6', '8', '\0'};
    out.insert(out.end(), magic, magic + 8);
    put_u32(out, 1); // version
    put_u32(out, shape_values / 2);
    put_u32(out, static_cast<uint32_t>(forests.size()));
    for (int i = 0; i < shape_values; ++i)
        put_f32(out, initial_shape(i));
    for (size_t l = 0; l < forests.size(); ++l) {
        const size_t features = deltas[l].size();
        const size_t splits = forests[l][0].splits.size();
        // Feature numbers are stored in 16 bits, so a level may have at most 65535 of them. Each
        // feature needs both an anchor point and an offset from it.
        if (anchor_idx[l].size() != features || features == 0 || features > 65535 || splits == 0 ||
            splits > 1023)
            return false;
        float largest = 0;
        for (const auto &tree : forests[l]) {
            // The split count is written once per level, so every tree must match the first one. A
            // binary tree with 15 splits has 16 leaves, hence splits + 1.
            if (tree.splits.size() != splits || tree.leaf_values.size() != splits + 1)
                return false;
            for (const auto &leaf : tree.leaf_values) {
                if (leaf.size() != shape_values)
                    return false;
                for (int i = 0; i < shape_values; ++i)
                    largest = std::max(largest, std::fabs(leaf(i)));
            }
        }
        // An infinite leaf makes `largest` infinite, and no usable scale could be derived from it.
        if (!std::isfinite(largest))
            return false;
        // Maps the largest magnitude of the level to 32767, so the quotients fit a signed 16-bit
        // value. With a largest value of 3.2767 the scale is 0.0001, and a leaf value of -1.5 is
        // stored as -15000. A level of zeros takes 1 to avoid dividing by zero below.
        const float scale = largest > 0 ? largest / 32767.0f : 1.0f;
        put_u32(out, static_cast<uint32_t>(features));
        put_u32(out, static_cast<uint32_t>(forests[l].size()));
        put_u32(out, static_cast<uint32_t>(splits));
        put_f32(out, scale);
        for (size_t i = 0; i < features; ++i) {
            // Checked before the cast to 16 bits, which would otherwise turn a large index into a
            // small, plausible one.
            if (anchor_idx[l][i] >= static_cast<unsigned long>(shape_values / 2))
                return false;
            put_u16(out, static_cast<uint16_t>(anchor_idx[l][i]));
            put_f32(out, deltas[l][i].x());
            put_f32(out, deltas[l][i].y());
        }
        for (const auto &tree : forests[l])
            for (const auto &s : tree.splits) {
                // Both indices point into the feature list just written for this level.
                if (s.idx1 >= features || s.idx2 >= features)
                    return false;
                put_u16(out, static_cast<uint16_t>(s.idx1));
                put_u16(out, static_cast<uint16_t>(s.idx2));
                put_f32(out, s.thresh);
            }
        // The leaves follow the splits of all the level's trees, in the same tree order. A tree of
        // 15 splits adds 16 * 136 = 2176 values, or 4352 bytes.
        for (const auto &tree : forests[l])
            for (const auto &leaf : tree.leaf_values)
                for (int i = 0; i < shape_values; ++i)
                    put_u16(out, static_cast<uint16_t>(
                                     static_cast<int16_t>(std::lround(leaf(i) / scale))));
    }
    const char end[4] = {'E', 'N', 'D', '\0'};
    out.insert(out.end(), end, end + 4);
    return true;
}

bool write_file(const std::string &path, const void *data, size_t size)
{
    // The data goes to a neighbouring file first and takes the final name only once complete, so a
    // failed write leaves an existing file at `path` as it was.
    const std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a short write. It can also report
    // an error of its own, when buffered data cannot be flushed.
    if (std::fclose(f) != 0 || !ok)
        return false;
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

long long size_of(const std::string &path)
{
    // The overload with an error code reports a missing file without throwing. The -1 lets main
    // refuse missing and empty files with one test.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<long long>(size);
}

std::string base_name(const std::string &path)
{
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole path is kept.
    // "out/net.bin" gives "net.bin".
    return path.substr(path.rfind('/') + 1);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: %s predictor.dat data-folder model-name detector-net verifier-net\n",
                     argv[0]);
        return 2;
    }
    // The model file is written last, after the landmark file is in place and the networks have
    // been measured, so an earlier failure leaves it untouched.
    const std::string folder = std::string(argv[2]) + "/";
    const std::string landmarks = "landmarks_68.bin";
    std::vector<uint8_t> packed;
    try {
        if (!pack(argv[1], packed)) {
            std::fprintf(stderr, "%s: not a 68-point dlib shape predictor\n", argv[1]);
            return 1;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
    if (!write_file(folder + landmarks, packed.data(), packed.size()))
        return 1;
    // Only the base names of the network arguments count: the files are looked up in the data
    // folder, wherever the given paths point.
    const long long detector = size_of(folder + base_name(argv[4]));
    const long long verifier = size_of(folder + base_name(argv[5]));
    if (detector <= 0 || verifier <= 0) {
        std::fprintf(stderr, "the networks must be packed into %s first\n", argv[2]);
        return 1;
    }
    std::string digest[3];
    // Digests are taken from the files on disk, so the landmark file must have been written by
    // now.
    if (!file_digest(folder + base_name(argv[4]), &digest[0]) ||
        !file_digest(folder + base_name(argv[5]), &digest[1]) ||
        !file_digest(folder + landmarks, &digest[2]))
        return 1;
    // Each file's line gives its role, its kind, the file name, the size in bytes and the digest,
    // separated by single spaces.
    const std::string model = "glowcam-face-model\nversion 1\n"
                              "detector blazeface-back-256 " +
                              base_name(argv[4]) + " " + std::to_string(detector) + " " +
                              digest[0] + "\nverifier blazeface-front-128 " + base_name(argv[5]) +
                              " " + std::to_string(verifier) + " " + digest[1] +
                              "\nlandmarks glowcam-ert-68 " + landmarks + " " +
                              std::to_string(packed.size()) + " " + digest[2] + "\nend\n";
    return write_file(folder + argv[3], model.data(), model.size()) ? 0 : 1;
}
