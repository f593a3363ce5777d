#!/bin/sh
# What the build cannot see of the layering (it keeps each layer to its own
# headers and those below, see cmake/layers.cmake): only platform/ talks to the
# system, so no other layer and no seam header names a system header; and no
# include climbs out of its folder with "..", past the layers' include folders.
set -u
cd "$1" || exit 1
status=0
system_headers='#include <(unistd|fcntl|termios|poll|signal|sys/|linux/|sodium|term|curses|alsa|pthread|errno|dirent|time\.h|stdio\.h|stdlib\.h)'
# The C++ library's own ways to the system: signals, errno, clocks, threads, files,
# streams, the environment and the locale.
cxx_system_headers='#include <(csignal|cerrno|ctime|chrono|thread|mutex|shared_mutex|condition_variable|future|atomic|fstream|iostream|istream|ostream|sstream|filesystem|cstdlib|clocale|locale|random)>'
for dir in startup flows screens console store platform; do
  hits=$(grep -nE "$system_headers|$cxx_system_headers" "$dir"/*.h "$dir"/*.cpp 2>/dev/null)
  if [ -n "$hits" ]; then echo "$dir includes system headers:"; echo "$hits"; status=1; fi
done
# <cstdio> stays for snprintf into fixed buffers; its files and streams are the
# platform's.
stdio_calls='std::(fopen|freopen|fclose|fread|fwrite|fgets|fputs|puts|printf|fprintf|scanf|fscanf|remove|rename|tmpfile|tmpnam|perror)[[:space:]]*\('
for dir in startup flows screens console store platform; do
  hits=$(grep -nE "$stdio_calls" "$dir"/*.h "$dir"/*.cpp 2>/dev/null)
  if [ -n "$hits" ]; then echo "$dir uses the C library's files or streams:"; echo "$hits"; status=1; fi
done
for dir in startup flows screens console store platform platform/linux platform/dos; do
  hits=$(grep -nE '#include "([^"]*/)?\.\./' "$dir"/*.h "$dir"/*.cpp 2>/dev/null)
  if [ -n "$hits" ]; then echo "$dir climbs out of its folder:"; echo "$hits"; status=1; fi
done
# Nor does the core name a system's own files: what stands in for one (the
# running image where its path is gone, say) is the platform's to give.
for dir in startup flows screens console store platform; do
  hits=$(grep -nE '"/(proc|dev|sys|run|etc|tmp)/' "$dir"/*.h "$dir"/*.cpp 2>/dev/null)
  if [ -n "$hits" ]; then echo "$dir names a system's files:"; echo "$hits"; status=1; fi
done
[ $status -eq 0 ] && echo "only platform includes system headers, no include climbs out of its folder, the core opens no C library files or streams and names no system's files"
exit $status
