#!/bin/sh
# The driver check's answer on a display without OpenGL.
echo "opengl_check: no OpenGL context" >&2
exit 1
