// The output file of a run: folder, a name part made by one of four naming
// rules, and the extension of the chosen format; unless overwriting is
// allowed, a counter suffix keeps the name off existing files.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "engine/task_item.h"
#include "settings/settings.h"

// Output paths that running tasks hold. Their files do not exist yet, but
// another task given the same path would write over one of them.
using XH_TakenNames = std::unordered_set<std::u16string>;

// Replaces the task's tcpSaveFile with a new output path made under the
// settings in force; rule 1 advances settings->zOutput.uiNumberPos. A naming
// rule outside 0..3 (only an edited configuration file holds one) names the
// file like rule 0, so such a task still runs. A path in `taken` counts as
// existing, also when overwriting is allowed. Returns true when a name was
// made; false with the reason in the task's tcpError when none can be made
// (the output folder cannot be searched, or every counter value is in use).
bool MakeSaveFileName(XHSTRU_SETTINGS* settings, XHSTRU_CONVERT_ITEM* task,
                      const XH_TakenNames* taken = nullptr);
// The same with the time (seconds since 1970) given, for rules 2 and 3.
bool MakeSaveFileName(XHSTRU_SETTINGS* settings, XHSTRU_CONVERT_ITEM* task, uint32_t now,
                      const XH_TakenNames* taken = nullptr);

// The path the url rule (0) gives the task text before any counter suffix:
// the output folder, the name part and the extension.
std::u16string XH_UrlRuleFileName(const XHSTRU_SETTINGS& settings, const std::u16string& url);

// ".bmp", ".emf", ".gif", ".jpg", ".png", ".tif", ".wmf" for 0..6; ".png"
// for any other value.
const char16_t* GetFormatExtension(uint32_t format);

// How many names were made before in the same second: 0 for a new second,
// then 1, 2, ... One counter for the whole process.
uint32_t GetSameSecondCount(uint32_t time);

// True when something exists at the path: a file, a folder, even one the
// user may not read, or a dangling link (which a write would follow). False
// when nothing is there, and also when the test cannot tell: then *error
// (when given) holds the error number, 0 otherwise. A folder on the way that
// may not be searched is such a case: every name in it gives "permission
// denied", whether the file exists or not.
bool XH_FileExists(const std::u16string& path, int* error = nullptr);

// The most counter values the naming tries after the plain name.
inline constexpr int32_t XH_MAX_NAME_COUNTER = 100000;

// The longest name one path component may have, in bytes.
inline constexpr size_t XH_MAX_COMPONENT_BYTES = 255;
