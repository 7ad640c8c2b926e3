// Root of every class of the image library.
#pragma once

class CXGL_Object {
public:
    CXGL_Object() = default;
    CXGL_Object(const CXGL_Object&) = default;
    CXGL_Object& operator=(const CXGL_Object&) = default;
    virtual ~CXGL_Object() = default;
};
