// The one exception type of the image library and its error codes.
//
// Everything in the library that fails while making an image throws a
// CXGL_TextException; the saver catches it and turns it into its result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "imaging/object.h"

enum : int32_t {
    XH_IMGERR_OPEN = -1,        // the output could not be opened or written
    XH_IMGERR_METAFILE = 4,     // a metafile could not be created
    XH_IMGERR_LIBRARY = 6,      // the JPEG or PNG library reported an error
    XH_IMGERR_NO_MEMORY = 10,   // "Out of memory."
    XH_IMGERR_OVERFLOW = 11,    // a write would pass the output's capacity
    XH_IMGERR_CONVERSION = 12,  // a depth conversion that is not supported
    XH_IMGERR_TOO_LARGE = 13,   // the image is larger than the file format can describe
};

class CXGL_TextException : public CXGL_Object {
public:
    CXGL_TextException(int32_t code, std::u16string text);
    CXGL_TextException(const CXGL_TextException&) = default;
    CXGL_TextException& operator=(const CXGL_TextException&) = default;
    ~CXGL_TextException() override = default;

    virtual int32_t GetCode() const { return m_iCode; }
    virtual const std::u16string& GetText() const { return m_tcpText; }

private:
    int32_t m_iCode;
    std::u16string m_tcpText;
};

// Throws code and "Decording Image Error: \n\n<message>\n" (cut to 255
// characters), after writing that text to the trace at level 0.
[[noreturn]] void ThrowImageError(int32_t code, std::u16string_view message);

// "Opening file <name> failed." with the name cut to 300 characters.
std::u16string XH_OpeningFileFailedText(std::u16string_view fileName);
