// The camera port compiled as for a real ADCore 3.9, without the bits-per-pixel extension.
#include <NDArray.h>
#undef ND_HAS_BITS_PER_PIXEL
#include "vyxCamlink.cpp"
