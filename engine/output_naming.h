// The output file of a run: folder, a name part made by one of four naming
// rules, and the extension of the chosen format; unless overwriting is
// allowed, a counter suffix keeps the name off existing files.
#pragma once

#include <cstdint>
#include <string>

#include "engine/task_item.h"
#include "settings/settings.h"

// Replaces the task's tcpSaveFile with a new output path made under the
// settings in force; rule 1 advances settings->zOutput.uiNumberPos. A naming
// rule outside 0..3 (only an edited configuration file holds one) names the
// file like rule 0, so such a task still runs. Returns true when a name was
// made.
bool MakeSaveFileName(XHSTRU_SETTINGS* settings, XHSTRU_CONVERT_ITEM* task);
// The same with the time (seconds since 1970) given, for rules 2 and 3.
bool MakeSaveFileName(XHSTRU_SETTINGS* settings, XHSTRU_CONVERT_ITEM* task, uint32_t now);

// ".bmp", ".emf", ".gif", ".jpg", ".png", ".tif", ".wmf" for 0..6; ".png"
// for any other value.
const char16_t* GetFormatExtension(uint32_t format);

// How many names were made before in the same second: 0 for a new second,
// then 1, 2, ... One counter for the whole process.
uint32_t GetSameSecondCount(uint32_t time);

// True when something exists at the path: a file, a folder, even one the
// user may not read, or a dangling link (which a write would follow).
bool XH_FileExists(const std::u16string& path);

// The longest name one path component may have, in bytes.
inline constexpr size_t XH_MAX_COMPONENT_BYTES = 255;
