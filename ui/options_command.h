// The Options command: the sheet of the pages "Output", "Image", "Browser" and
// "Converter" over the settings record.
#pragma once

struct XHSTRU_SETTINGS;
class QWidget;

// Runs the sheet modally. On OK each page that was shown copies its values
// into the record (the converter page only its two values); pages never shown
// and Cancel change nothing. Nothing is written to the configuration file:
// the record is saved when the program ends, and runs started from now on
// take the new values. Returns true for OK.
bool XH_RunOptions(QWidget* parent, XHSTRU_SETTINGS* settings);
