// The photograph the pipeline parts feed: three people, zoomed so that the
// middle face is about 300 pixels wide in a 1080p frame.
#ifndef GLOWCAM_BENCH_PHOTO_H
#define GLOWCAM_BENCH_PHOTO_H

constexpr const char *bench_photo = "face-api/sample1.jpg";
constexpr double bench_photo_zoom = 1.4;

#endif
