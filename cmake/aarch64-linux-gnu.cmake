# Cross-builds the command line for 64-bit ARM Linux with Debian's aarch64
# cross compiler. Its libraries (zlib, libzstd) are those of Debian's arm64
# architecture, which live beside the host's in the multiarch folders; the
# architecture name below makes every find_* look in those, and no find root
# path is set, since one would hide them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Everything linked in, so that one file is all that ships and the emulator
# needs no ARM root folder; zlib and libzstd as archives (INFODIV_STATIC).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(INFODIV_STATIC ON CACHE BOOL "Link zlib and libzstd as static archives")
