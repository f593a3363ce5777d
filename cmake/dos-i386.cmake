# Builds the core and the DOS layer as a 16-bit real-mode MS-DOS program with
# Debian's GCC: -m16 code runs on a 386 in real mode, every segment register
# equal, so that code, data and stack share one 64 KiB segment.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(TGW_DOS ON CACHE BOOL "Build the MS-DOS program" FORCE)

# -march=i386: without it -m16 code uses instructions a 386 lacks.
# -mno-80387: the PC may have no coprocessor; any floating point becomes a
# link error instead of an instruction that hangs it.
# -fno-pic: there is no loader that fixes up addresses; all of them are
# offsets in the one segment.
set(TGW_DOS_CODE_FLAGS "-m16 -march=i386 -mno-80387 -ffreestanding -fno-pic -fno-pie \
-fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables \
-ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${TGW_DOS_CODE_FLAGS}")
# size_t has 32 bits here: range checks written for 64-bit sizes are always false.
set(CMAKE_CXX_FLAGS_INIT "${TGW_DOS_CODE_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -Wno-type-limits")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
