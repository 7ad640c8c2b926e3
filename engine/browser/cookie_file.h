// The cookies.txt format that curl, wget and browser extensions write (the
// old Netscape cookie file): one cookie per line, seven fields separated by
// tabs,
//
//   domain  include-subdomains  path  secure  expires  name  value
//
// with TRUE or FALSE for the two flags and the expiry in seconds since 1970
// (0 for a session cookie). Lines starting with "#" are comments, except
// that curl marks cookies hidden from scripts with a "#HttpOnly_" prefix on
// the domain. Blank lines are skipped; a line end may be CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/browser/page_controls.h"

// Reads the cookies of a file's text. False with a message naming the line
// (by number, never by its content: a cookie is a secret) when a line is
// not a cookie.
bool XH_ParseCookieFile(std::string_view text, std::vector<XHSTRU_COOKIE>* cookies,
                        std::string* error);
