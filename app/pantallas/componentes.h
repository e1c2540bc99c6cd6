// Building blocks every screen and dialog shares, styled by the application's theme.
#ifndef TARVELO_PANTALLAS_COMPONENTES_H
#define TARVELO_PANTALLAS_COMPONENTES_H

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ajuste_altura.h"

namespace tarvelo {

// A filled text field with an outlined border whose label floats above the text once the field has
// the focus or holds text; while empty and unfocused the label sits inside as a hint.
class CampoTexto : public QFrame {
  Q_OBJECT
public:
  explicit CampoTexto(const QString& etiqueta, QWidget* padre = nullptr);
  QLineEdit* editor() const { return _editor; }
  QLabel* etiqueta() const { return _etiqueta; }
  QString texto() const { return _editor->text(); }
  bool etiquetaFlotante() const { return _etiqueta->isVisible(); }

  // Hidden characters are shown as "•".
  void ocultarTexto(bool ocultar);

protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
  void actualizar();
  QLabel* _etiqueta;
  QLineEdit* _editor;
};

enum class TipoBoton { Relleno, Contorno, Texto, Flotante };

// A button of the theme. With an icon, the button draws the glyph itself beside its label, both
// centred together, in the label's colour (disabled included) and with the label's own font, so the
// label keeps the size and weight its type gives it. Screen readers read its text. A tap never
// takes the keyboard away from the field that has it: the button takes the focus only by Tab.
QPushButton* crearBoton(TipoBoton tipo, const QString& texto, QWidget* padre = nullptr, char16_t icono = 0);

// The text with a break allowed anywhere inside a run too long for a line (a zero-width space between
// its characters), so that a wrapped label never grows wider than its room; other texts unchanged.
QString partibleEnCualquierPunto(const QString& texto);

// A label whose size, weight and colour are its role's in the theme (the "rol" property).
QLabel* crearTexto(const QString& texto, const char* rol, QWidget* padre = nullptr);

// The field never asks the system for its on-screen keyboard (the touch keyboard of Windows opens by
// itself on a tapped field that takes input-method text): the screen has keys of its own. Keys of a
// physical keyboard or a badge reader reach it as before.
void sinTecladoDelSistema(QLineEdit* campo);

// A finger dragged on the area's background or its texts scrolls it, and a tap on its background never
// takes the keyboard from the field that has it.
void desplazarConElDedo(QAbstractScrollArea* area);

// A glyph of the icon font, drawn as text. Screen readers never see it: it carries no meaning of its
// own (the control or the title beside it says what it is), and its character would be read out as
// an unnamed private-use character.
class Icono : public QLabel {
  Q_OBJECT
public:
  explicit Icono(char16_t codigo, QWidget* padre = nullptr);
};

// The track and knob of an on/off switch, drawn inside a checkable button that is the whole row a
// finger turns on and off: it shows the button's state (and its disabled look) and takes no input.
class DibujoInterruptor : public QWidget {
  Q_OBJECT
public:
  explicit DibujoInterruptor(QAbstractButton* boton);
  QSize sizeHint() const override { return {52, 32}; }

protected:
  void paintEvent(QPaintEvent* evento) override;

private:
  QAbstractButton* _boton;
};

// A Material icon whose size and colour are its role's in the theme (the "rolIcono" property).
QLabel* crearIcono(char16_t codigo, const char* rol, QWidget* padre = nullptr);
// Gives an icon made by crearIcono another role (a result that was stored offline, say).
void cambiarRolIcono(QLabel* icono, const char* rol);

class DialogoKiosko;
template <typename Accion = bool>
QCoro::Task<std::optional<Accion>> abrirDialogo(std::unique_ptr<DialogoKiosko> dialogo);

// A modal dialog drawn inside the application's window: a card in the middle of a scrim that covers
// the whole window. While open it holds the keyboard: the focus goes to its first control, every key
// typed in the window reaches the dialog and never the screen beneath, Tab stays among its controls,
// and the focus returns where it was once it has closed. A tap on the scrim or Escape dismisses it
// without a choice only when the dialog allows it.
//
// The one way to open one is abrirDialogo below. A dialog answers with one of its actions: accept()
// and reject() for a yes/no dialog, elegir(action) for a choice among several.
class DialogoKiosko : public QDialog {
  Q_OBJECT
public:
  // The result of a dialog dismissed without a choice.
  static constexpr int kDescartado = -1;

  DialogoKiosko(QWidget* contexto, const QString& titulo, int anchoMaximo, bool cerrarAlTocarFuera);
  ~DialogoKiosko() override;

  QFrame* tarjeta() const { return _tarjeta; }
  QVBoxLayout* contenido() const { return _contenido; }  // scrolls when taller than the window
  QHBoxLayout* acciones() const { return _acciones; }  // always visible, under the content

  // Ends the dialog with one of its actions (an enumeration of the dialog's own).
  template <typename Accion>
  void elegir(Accion accion) {
    done(static_cast<int>(accion));
  }
  // The two ways to give a dialog a button, in the actions row and in the order they are added:
  // one that ends the dialog with `accion` (its answer, true/false for a yes/no dialog)...
  template <typename Accion>
  QPushButton* agregarAccion(TipoBoton tipo, const QString& texto, Accion accion, const char* nombre) {
    auto* boton = agregarBoton(tipo, texto, nombre);
    connect(boton, &QPushButton::clicked, this, [this, accion] { elegir(accion); });
    return boton;
  }
  // ... and one whose work the dialog connects itself ("Entrar", "Vincular", a "Cerrar" that dismisses).
  QPushButton* agregarBoton(TipoBoton tipo, const QString& texto, const char* nombre);

protected:
  bool event(QEvent* evento) override;
  bool eventFilter(QObject* objeto, QEvent* evento) override;
  void mousePressEvent(QMouseEvent* evento) override;
  void keyPressEvent(QKeyEvent* evento) override;
  void paintEvent(QPaintEvent* evento) override;
  void showEvent(QShowEvent* evento) override;
  void hideEvent(QHideEvent* evento) override;
  bool focusNextPrevChild(bool siguiente) override;

  // What of the content gives up height on a low window: a dialog registers its controls (its keys)
  // and the steps of kPasosDialogo shrink them before the content scrolls.
  AjusteAltura& ajuste() { return _ajuste; }
  // Sizes the dialog for its window and fits its content again (after the content grew: an error).
  void ajustarAVentana();

private:
  template <typename Accion>
  friend QCoro::Task<std::optional<Accion>> abrirDialogo(std::unique_ptr<DialogoKiosko> dialogo);
  // Opens the dialog and waits until it has closed: its result, or kDescartado.
  QCoro::Task<int> esperarRespuesta();

  void tomarTeclado();
  void soltarTeclado();
  bool esArriba() const;
  QWidget* enfocable(bool siguiente, QWidget* desde) const;
  QWidget* _ventana;
  QFrame* _tarjeta;
  QLabel* _titulo;
  QWidget* _desplazable;
  int _anchoMaximo;
  QVBoxLayout* _contenido;
  QHBoxLayout* _acciones;
  bool _cerrarAlTocarFuera;
  bool _tieneTeclado = false;
  bool _reenviando = false;
  QPointer<QWidget> _focoPrevio;
  AjusteAltura _ajuste{kPasosDialogo};
};

// Opens a dialog the caller built, waits for its answer and disposes of it afterwards: the action it
// ended with (the dialog's own enumeration, or bool for a yes/no dialog), or none when it was
// dismissed. A dialog whose window is destroyed while open (the window owns it) is not deleted twice.
template <typename Accion>
QCoro::Task<std::optional<Accion>> abrirDialogo(std::unique_ptr<DialogoKiosko> dialogo) {
  QPointer<DialogoKiosko> vivo(dialogo.release());
  auto espera = vivo->esperarRespuesta();
  const int resultado = co_await std::move(espera);
  // Later, not now: the answer may come from inside one of the dialog's own signals.
  if (vivo) vivo->deleteLater();
  if (resultado == DialogoKiosko::kDescartado) co_return std::nullopt;
  co_return static_cast<Accion>(resultado);
}

}  // namespace tarvelo

#endif
