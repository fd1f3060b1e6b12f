// What the stress test's backend has served so far.
#ifndef GLOWCAM_STRESS_BACKEND_H
#define GLOWCAM_STRESS_BACKEND_H

struct stress_backend_counts {
    long detections;
    long beautified;
    long params_set;
    long beautifiers_destroyed;
    long trackers_destroyed;
};

extern "C" stress_backend_counts stress_backend_read_counts(void);

#endif
