// Address helpers of the browser layer.
#pragma once

#include <string>
#include <string_view>

// The address with the user-info part of its authority ("user:password@")
// replaced by "***@", for trace lines: an address typed with credentials must
// never show them. Texts without an authority come back unchanged.
std::string XH_MaskURLPassword(std::string_view url);
std::string XH_MaskURLPassword(std::u16string_view url);

// The address without its user-info part ("user:password@"), for names made
// from it; texts without an authority come back unchanged.
std::string XH_StripURLUserInfo(std::u16string_view url);

// The address the browser navigates to for a task's text: texts with a
// scheme ("http:", "file:", "about:") are taken as they are; a local path
// becomes a "file://" address with every byte outside the unreserved set
// and "/" percent-encoded, so names with spaces, "#" or "?" stay one path.
std::string XH_NavigableURL(std::u16string_view text);
