/* The engine interface record: what a host in the same process uses to
 * start the engine, hand it frames, set parameters and stop it. */
#ifndef GLOWCAM_BEAUTIFY_INTERFACE_H
#define GLOWCAM_BEAUTIFY_INTERFACE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The record version this header describes; a host compares it with the
 * record's own before it calls anything. */
#define BEAUTIFY_INTERFACE_VERSION 1

struct beautify_interface {
    int32_t version;  /* BEAUTIFY_INTERFACE_VERSION */
    const char *name; /* "glowcam" */
    int32_t (*start)(void);
    void (*stop)(void);
    int32_t (*process_frame)(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                             uint32_t width, uint32_t height, bool flip);
    void (*set_param)(const char *name, float value);
};

/* The one constant record. Not exported from the shared library; hosts
 * reach it through beautify_get_interface(). */
extern const struct beautify_interface beautify_interface;

int32_t beautify_start(void);
void beautify_stop(void);
int32_t beautify_process_frame(int32_t format, uint8_t *const *planes, const uint32_t *line_sizes,
                               uint32_t width, uint32_t height, bool flip);
void beautify_set_param(const char *name, float value);

/* Exported: returns the address of beautify_interface. */
const struct beautify_interface *beautify_get_interface(void);

#ifdef __cplusplus
}
#endif

#endif
