/*
 * Forwards the memory queries unchanged to the test platform helpers, keeping no state here.
 */
#include "mem_usage.h"

#include "test_platform.h"

bool peak_rss_reset(void)
{
    return test_peak_resident_reset();
}

uint64_t peak_rss_kib(void)
{
    return test_peak_resident_kib();
}

uint64_t current_rss_kib(void)
{
    return test_resident_kib();
}
