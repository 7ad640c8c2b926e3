// Stand-in until the quantizer itself is written: it lets the library link,
// and making a palette image from 32-bit pixels fails with an error meanwhile.
#include "imaging/quantizer.h"

#include "imaging/image_error.h"

CXGL_FilterQuantize::CXGL_FilterQuantize(uint32_t paletteStrategy, int32_t ditherMode)
    : m_uiPaletteStrategy(paletteStrategy), m_iDitherMode(ditherMode) {}

CXGL_FilterQuantize::~CXGL_FilterQuantize() = default;

void CXGL_FilterQuantize::Apply(CXGL_Bmp*, CXGL_Bmp*) {
    ThrowImageError(XH_IMGERR_CONVERSION, u"Colour quantization is not available yet.");
}
