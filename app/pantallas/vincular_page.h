// The linking screen: shown while the PC is not linked. An administrator types the linking code from
// the company's web panel and chooses this kiosk's administrator code.
#ifndef TARVELO_PANTALLAS_VINCULAR_PAGE_H
#define TARVELO_PANTALLAS_VINCULAR_PAGE_H

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "ajuste_altura.h"

class QScrollArea;

namespace tarvelo {

class Servicios;
class CampoTexto;
class FlujoVinculacion;
class TecladoAlfanumerico;

// The codes a link asks for (the linking code, the administrator code twice) and the screen's keys
// to type them: the keys type into whichever of the three fields had the focus last, with letters
// only for the linking code. A keyboard or a badge reader types as before; the system's touch
// keyboard never opens.
class FormularioVinculacion : public QWidget {
  Q_OBJECT
public:
  FormularioVinculacion(const QString& etiquetaAdmin, int tamanoLetra, int espaciado, QWidget* padre = nullptr);

  CampoTexto* codigo() const { return _codigo; }
  CampoTexto* admin() const { return _admin; }
  CampoTexto* confirmacion() const { return _confirmacion; }
  TecladoAlfanumerico* teclado() const { return _teclado; }
  // The space between the fields and the keys (a low window narrows it).
  void fijarEspacio(int espacio);
  // While the flow is busy the keys type nothing.
  void fijarOcupado(bool ocupado);

private:
  void _escribirEn(QLineEdit* campo);

  CampoTexto* _codigo;
  CampoTexto* _admin;
  CampoTexto* _confirmacion;
  TecladoAlfanumerico* _teclado;
  QHBoxLayout* _fila;
  QPointer<QLineEdit> _destino;
};

class VincularPage : public QWidget {
  Q_OBJECT
public:
  VincularPage(Servicios& servicios, std::function<void()> alVincular, QWidget* padre = nullptr);

protected:
  void resizeEvent(QResizeEvent* evento) override;
  void showEvent(QShowEvent* evento) override;

private:
  void _reconstruir();  // draws the flow's state
  void _vincular();
  void _ajustarAltura();

  FlujoVinculacion* _flujo;
  QScrollArea* _desplazable;
  QBoxLayout* _columnas;
  QWidget* _portada;
  QVBoxLayout* _capaTextos;
  FormularioVinculacion* _formulario;
  CampoTexto* _codigo;
  CampoTexto* _admin;
  CampoTexto* _confirmacion;
  QLabel* _textoAviso;
  QPushButton* _boton;
  QPushButton* _ayuda;
  AjusteAltura _ajuste{kPasosVinculacion};
  bool _ajustePendiente = false;
};

}  // namespace tarvelo

#endif
