// The camera port compiled as for a real ADCore 3.9, without the bits-per-pixel extension:
// once the headers are in, naming the parameter or the NDArray field fails the build.
#include <ADDriver.h>
#undef ND_HAS_BITS_PER_PIXEL
#pragma GCC poison NDBitsPerPixel bitsPerPixel
#include "vyxCamlink.cpp"
