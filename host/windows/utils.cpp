/*
 * Gives the Windows host a debug console and its arguments in UTF-8; wWinMain uses both, and the
 * arguments go on through EngineProject to the module's entry point.
 */
#include "utils.h"

#include <windows.h>
#include <shellapi.h>

#include <io.h>

#include <cstdio>
#include <iostream>

#include "vorell/motor.h"

void AttachDebugConsole() {
  // Fails when the process already has a console; the streams then stay as they are.
  if (!::AllocConsole()) return;
  if (std::freopen("CONOUT$", "w", stdout) == nullptr) _dup2(_fileno(stdout), 1);
  if (std::freopen("CONOUT$", "w", stderr) == nullptr) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
  VorellEngineResyncOutputStreams();
}

std::vector<std::string> CommandLineArgumentsUtf8() { return CommandLineArgumentsUtf8(::GetCommandLineW()); }

std::vector<std::string> CommandLineArgumentsUtf8(const wchar_t* command_line) {
  std::vector<std::string> arguments;
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(command_line, &argc);
  if (argv == nullptr) return arguments;
  // The first one is the program; the engine never sees it.
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf16ToUtf8(argv[i]));
  ::LocalFree(argv);
  return arguments;
}

std::string Utf16ToUtf8(const wchar_t* utf16_string) {
  if (utf16_string == nullptr) return std::string();
  const int input_length = static_cast<int>(wcsnlen(utf16_string, 32767));
  if (input_length == 0) return std::string();
  // With a null buffer the call measures the result. input_length leaves the terminator out, so
  // the size does too: "ñ" is one UTF-16 unit and gives 2. WC_ERR_INVALID_CHARS makes invalid text
  // give 0.
  const int target_length =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16_string, input_length, nullptr, 0, nullptr, nullptr);
  if (target_length <= 0) return std::string();
  std::string utf8_string(static_cast<size_t>(target_length), '\0');
  const int converted = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16_string, input_length,
                                              utf8_string.data(), target_length, nullptr, nullptr);
  if (converted == 0) return std::string();
  return utf8_string;
}
