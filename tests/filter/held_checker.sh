#!/bin/sh
# A driver check that is held until the test lets it go: it tells the test
# that it has begun (through the FIFO "started" in $GLOWCAM_HELD_CHECKER),
# then waits for a line on the FIFO "release". The engine's start-up and
# the filter's diagnosis both run it. A check that begins after the test
# has ended gives up within a minute.
exec timeout 60 sh -c '
echo started > "$1/started"
read -r go < "$1/release"
echo "version: held ($go)"' held_checker "$GLOWCAM_HELD_CHECKER"
