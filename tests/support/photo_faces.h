// Every frontal face of the test photographs (testdata/), as a box checked
// by eye: the landmarks' extent raised to take in the forehead.
#ifndef GLOWCAM_PHOTO_FACES_H
#define GLOWCAM_PHOTO_FACES_H

#include <vector>

struct photo_face_box {
    float left, top, right, bottom;
};

struct photo_faces {
    const char *file; // relative to testdata/
    std::vector<photo_face_box> faces;
};

inline const std::vector<photo_faces> &all_photo_faces()
{
    static const std::vector<photo_faces> all = {
        {"astronaut.png", {{180, 69, 272, 178}}},
        {"face-api/sample6.jpg",
         {{1477, 293, 1705, 559},
          {244, 517, 470, 759},
          {1171, 361, 1381, 582},
          {668, 361, 887, 633}}},
        {"face-api/sample1.jpg",
         {{436, 399, 607, 600}, {891, 440, 1031, 641}, {1459, 212, 1657, 443}}},
        {"face-api/sample2.jpg",
         {{1447, 170, 1653, 392}, {371, 184, 526, 400}, {894, 278, 1066, 454}}},
        {"face-api/sample3.jpg",
         {{1076, 240, 1303, 512}, {593, 355, 798, 605}, {1490, 326, 1689, 578}}},
        {"face-api/sample4.jpg",
         {{985, 226, 1170, 415},
          {655, 67, 848, 307},
          {257, 258, 415, 431},
          {1280, 174, 1427, 387}}},
        {"face-api/sample5.jpg",
         {{776, 123, 948, 334},
          {1135, 243, 1297, 436},
          {1409, 415, 1609, 673},
          {599, 459, 770, 675},
          {365, 891, 566, 1176}}},
    };
    return all;
}

#endif
