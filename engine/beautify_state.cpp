// The one engine state record (placeholder until the spine lands).
#include "beautify_state.h"

beautify_state_t beautify_state;
