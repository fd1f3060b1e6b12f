#!/bin/sh
# A driver check that is held until the test lets it go: it tells the test
# that it has begun (through the FIFO "started" in $GLOWCAM_HELD_CHECKER),
# then waits for a line on the FIFO "release". The engine's start-up and
# the filter's diagnosis both run it.
echo started > "$GLOWCAM_HELD_CHECKER/started"
read -r go < "$GLOWCAM_HELD_CHECKER/release"
echo "version: held ($go)"
