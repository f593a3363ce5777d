#!/bin/sh
# The core libraries must not need the hosted runtime: no heap, no exceptions,
# no RTTI, no iostreams. Fails naming every library and symbol that does.
set -u
status=0
forbidden='^(_Znwm|_Znam|_ZnwmRKSt9nothrow_t|_ZnamRKSt9nothrow_t|malloc|calloc|realloc|__cxa_throw|__cxa_allocate_exception|__cxa_begin_catch|__dynamic_cast|_ZSt4cout|_ZSt4cerr|_ZNSt8ios_base4InitC1Ev)$'
for library in "$@"; do
  found=$(nm -u "$library" 2>/dev/null | awk '{print $NF}' | grep -E "$forbidden" | sort -u)
  rtti=$(nm "$library" 2>/dev/null | awk '{print $NF}' | grep -E '^_ZTI' | sort -u)
  if [ -n "$found$rtti" ]; then
    echo "$(basename "$library") needs the hosted runtime: $found $rtti"
    status=1
  fi
done
[ $status -eq 0 ] && echo "core libraries use no heap, exceptions, RTTI or iostreams"
exit $status
