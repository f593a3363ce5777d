#!/bin/sh
# The product's libraries must not need the hosted runtime: no heap (plain,
# nothrow or aligned new, the C allocator), no exceptions (nor the library's
# throwing helpers, std::__throw_*), no thread-safe statics' guards, no RTTI, no
# iostreams. Fails naming every library and symbol that does.
set -u
status=0
heap='_Znwm|_Znam|_ZnwmRKSt9nothrow_t|_ZnamRKSt9nothrow_t|_Zn[wa]mSt11align_val_t|_Zn[wa]mSt11align_val_tRKSt9nothrow_t|malloc|calloc|realloc|free|aligned_alloc|posix_memalign'
exceptions='__cxa_throw|__cxa_allocate_exception|__cxa_begin_catch|_ZSt[0-9]+__throw_[a-z_]+[A-Za-z0-9_]*'
forbidden="^($heap|$exceptions|__cxa_guard_[a-z]+|__dynamic_cast|_ZSt4cout|_ZSt4cerr|_ZNSt8ios_base4InitC1Ev)\$"
for library in "$@"; do
  found=$(nm -u "$library" 2>/dev/null | awk '{print $NF}' | grep -E "$forbidden" | sort -u)
  rtti=$(nm "$library" 2>/dev/null | awk '{print $NF}' | grep -E '^_ZTI' | sort -u)
  if [ -n "$found$rtti" ]; then
    echo "$(basename "$library") needs the hosted runtime: $found $rtti"
    status=1
  fi
done
[ $status -eq 0 ] && echo "the libraries use no heap, exceptions, static guards, RTTI or iostreams"
exit $status
