/* The face-effects SDK boundary: the seven calls the engine makes into the
 * face tracker and the beautifier. In production a vendor library provides
 * them; here the open backend in face/ or a test double does. Every tracker
 * and beautify call of the engine goes through these declarations. */
#ifndef GLOWCAM_FACE_SDK_H
#define GLOWCAM_FACE_SDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque pointer-sized handle; null means none. */
typedef void *st_handle_t;
/* 32-bit result; 0 means success. */
typedef int32_t st_result_t;

/* Pixel format codes: how the bytes at an image address are laid out. */
enum {
    ST_PIXEL_FORMAT_GRAY = 0, /* 8-bit luma, one plane */
    ST_PIXEL_FORMAT_I420 = 1, /* planar YUV 4:2:0: Y, then U, then V */
    ST_PIXEL_FORMAT_NV12 = 2, /* Y, then interleaved U/V pairs */
    ST_PIXEL_FORMAT_BGRA = 4, /* packed 32-bit B, G, R, A */
    ST_PIXEL_FORMAT_RGBA = 6, /* packed 32-bit R, G, B, A */
};

/* Rotation codes passed to detection and beautify. */
enum {
    ST_ROTATE_NONE = 0,
    ST_ROTATE_180 = 2, /* the frame is upside down (the host's flip flag) */
};

/* Tracker creation configuration: video tracking of faces. */
#define ST_TRACKER_CONFIG_VIDEO 0x20040u
/* Detection configuration: find faces. */
#define ST_DETECT_CONFIG_FACE 1ull

/* Result of every call: 0 means success. */
#define ST_OK 0

/* The human-action result record. Detection fills it and beautify reads it;
 * the engine only holds one and passes its address. Its layout belongs to
 * the library behind the boundary, which must fit it in these bytes. */
#define ST_MOBILE_HUMAN_ACTION_BYTES 16384
#ifdef __cplusplus
#define ST_MOBILE_ALIGN16 alignas(16)
#else
#define ST_MOBILE_ALIGN16 _Alignas(16)
#endif
typedef struct st_mobile_human_action_t {
    ST_MOBILE_ALIGN16 unsigned char opaque[ST_MOBILE_HUMAN_ACTION_BYTES];
} st_mobile_human_action_t;

st_result_t st_mobile_human_action_create(const char *model_path, uint32_t config,
                                          st_handle_t *handle);
st_result_t st_mobile_human_action_detect(st_handle_t handle, const uint8_t *image,
                                          int32_t pixel_format, int32_t width, int32_t height,
                                          int32_t stride, int32_t rotate, uint64_t detect_config,
                                          st_mobile_human_action_t *result);
void st_mobile_human_action_destroy(st_handle_t handle);

st_result_t st_mobile_beautify_create(st_handle_t *handle);
st_result_t st_mobile_beautify_setparam(st_handle_t handle, int32_t param, float value);
st_result_t st_mobile_beautify_process_buffer(st_handle_t handle, const uint8_t *image_in,
                                              int32_t pixel_format_in, int32_t width,
                                              int32_t height, int32_t stride, int32_t rotate,
                                              const st_mobile_human_action_t *human_action,
                                              uint8_t *image_out, int32_t pixel_format_out,
                                              st_mobile_human_action_t *human_action_out);
void st_mobile_beautify_destroy(st_handle_t handle);

#ifdef __cplusplus
}
#endif

#endif
