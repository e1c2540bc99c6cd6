// Helpers of the Windows tests: processes, temporary folders, environment and registry values that
// are put back afterwards, and a message pump with a limit.
#ifndef TARVELO_PRUEBA_UTILIDADES_H
#define TARVELO_PRUEBA_UTILIDADES_H

#include <windows.h>

#include "tarvelo/plataforma/texto_win.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace prueba {

// Under Wine an unhandled crash may end with exit code 0; this makes it end with 3.
void terminarAlFallar();

using tarvelo::win::utf16;
using tarvelo::win::utf8;
std::string hex(const std::string& bytes);

// Folder of the running program (the build's bin folder, where all programs and DLLs are).
std::wstring carpetaPrograma();

std::string leerArchivo(const std::wstring& ruta);
void escribirArchivo(const std::wstring& ruta, const std::string& contenido);
bool existe(const std::wstring& ruta);

// A new empty folder under the temporary folder, removed with everything in it at the end.
class CarpetaTemporal {
public:
  explicit CarpetaTemporal(const std::wstring& nombre = L"tarvelo-prueba");
  ~CarpetaTemporal();
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
  const std::wstring& ruta() const { return _ruta; }
  std::wstring operator/(const std::wstring& nombre) const { return _ruta + L"\\" + nombre; }

private:
  std::wstring _ruta;
};

// Sets (or, with no value, removes) an environment variable of this process until the end of scope.
class VariableEntorno {
public:
  VariableEntorno(const std::wstring& nombre, const std::optional<std::wstring>& valor);
  ~VariableEntorno();

private:
  std::wstring _nombre;
  std::optional<std::wstring> _anterior;
};

// Sets a value under HKEY_CURRENT_USER until the end of scope, then puts the previous one back.
class ValorRegistro {
public:
  ValorRegistro(const std::wstring& clave, const std::wstring& nombre);
  ~ValorRegistro();
  void dword(DWORD valor);
  void texto(const std::wstring& valor);
  void quitar();

private:
  std::wstring _clave, _nombre;
  bool _existia = false;
  DWORD _tipo = 0;
  std::vector<BYTE> _datos;
};

struct Resultado {
  DWORD codigo = 0;
  bool terminado = false;  // false: still running after the limit, and ended by force
  std::string salida;
  std::string error;
};

// Runs a command line with standard output and error captured and waits for it to end.
Resultado ejecutar(const std::wstring& lineaOrdenes, DWORD limiteMs = 60000);

// Processes this thread's messages until condicion holds; false when the limit came first.
bool bombearHasta(const std::function<bool()>& condicion, DWORD limiteMs = 20000);

// Processes the messages waiting now.
void bombear();

// "clave=valor" lines; a key may repeat.
std::multimap<std::string, std::string> leerInforme(const std::wstring& ruta);
std::vector<std::string> valores(const std::multimap<std::string, std::string>& informe, const std::string& clave);

}  // namespace prueba

#endif
