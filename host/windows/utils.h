// Console and command-line helpers of the Windows host.
#ifndef TARVELO_HOST_UTILS_H
#define TARVELO_HOST_UTILS_H

#include <string>
#include <vector>

// Creates a console for the process and points standard output and error at it. Used when the
// program runs under a debugger without a parent console, so that its output can still be read.
void AttachDebugConsole();

// The process's command-line arguments as UTF-8, without the program name.
std::vector<std::string> CommandLineArgumentsUtf8();

// The same for a given command line (what CommandLineArgumentsUtf8 does with the process's own).
std::vector<std::string> CommandLineArgumentsUtf8(const wchar_t* command_line);

// UTF-8 form of a zero-terminated UTF-16 text; empty for no text and for text that is not valid
// UTF-16 (a lone surrogate, for instance).
std::string Utf16ToUtf8(const wchar_t* utf16_string);

#endif  // TARVELO_HOST_UTILS_H
