// Trace lines for a developer watching the process.
//
// The lines go to standard error, but only while the environment variable
// PAGELOOM_TRACE is set (a developer sets it to watch the process); otherwise a
// formatted line is dropped. Traces never influence behaviour.
#pragma once

#include <string>

// Lines at a level above this threshold are not traced.
inline constexpr int XH_TRACE_THRESHOLD = 3;

// Formats like printf (UTF-8 format text and UTF-8 %s arguments) into a
// 4096-byte buffer and sends the line to the trace output. Returns 0.
int XH_Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As XH_Trace, but does nothing when level is above XH_TRACE_THRESHOLD.
void XH_TraceLevel(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// True while trace lines are written anywhere. Callers may skip building
// expensive arguments when it is false.
bool XH_TraceEnabled();

// Tests redirect trace output into a string; nullptr restores standard error.
void XH_SetTraceCapture(std::string* capture);
