#!/bin/sh
# Runs one compile through ccache: `compile-launcher.sh CCACHE COMPILER ARGS...`.
# A precompiled header is made afresh: the old one is removed first, since the
# compiler driver would otherwise read it in place of the header it is making.
ccache=$1
shift
output=
previous=
emits_pch=no
for argument in "$@"; do
    [ "$previous" = "-o" ] && output=$argument
    [ "$argument" = "-emit-pch" ] && emits_pch=yes
    previous=$argument
done
if [ "$emits_pch" = yes ] && [ -n "$output" ]; then
    rm -f "$output"
fi
exec "$ccache" "$@"
