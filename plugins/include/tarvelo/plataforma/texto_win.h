// UTF-8 / UTF-16 conversion and the system's text for an error code, shared by the Windows code.
#ifndef TARVELO_PLATAFORMA_TEXTO_WIN_H
#define TARVELO_PLATAFORMA_TEXTO_WIN_H

#include <windows.h>

#include <string>

namespace tarvelo::win {

// The first call, with no buffer, only measures: "é" is one UTF-16 unit but needs 2 bytes. Passing
// the length keeps the terminating null out of the count and lets embedded nulls through. Empty
// text returns early because the system call rejects a length of zero.
inline std::string utf8(const std::wstring& texto) {
  if (texto.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0, nullptr, nullptr);
  std::string r(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), r.data(), n, nullptr, nullptr);
  return r;
}

// Same measure-then-fill pair as utf8. With flags at 0, invalid UTF-8 becomes replacement
// characters instead of failing.
inline std::wstring utf16(const std::string& texto) {
  if (texto.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0);
  std::wstring r(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), r.data(), n);
  return r;
}

// "The system's message (code)", or "Error <code>" when the system has none.
inline std::string textoError(DWORD error) {
  wchar_t* bufer = nullptr;
  // The system allocates the buffer, hence the LocalFree after the copy. Inserts are ignored
  // because no arguments are passed for placeholders such as %1.
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&bufer), 0, nullptr);
  std::wstring texto = n ? std::wstring(bufer, n) : L"";
  if (bufer) ::LocalFree(bufer);
  while (!texto.empty() && (texto.back() == L'\n' || texto.back() == L'\r' || texto.back() == L' ')) texto.pop_back();
  if (texto.empty()) return "Error " + std::to_string(error);
  return utf8(texto) + " (" + std::to_string(error) + ")";
}

}  // namespace tarvelo::win

#endif
