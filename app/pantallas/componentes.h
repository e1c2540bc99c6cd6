// Building blocks every screen and dialog shares, styled by the application's theme.
#ifndef TARVELO_PANTALLAS_COMPONENTES_H
#define TARVELO_PANTALLAS_COMPONENTES_H

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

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

QPushButton* crearBoton(TipoBoton tipo, const QString& texto, QWidget* padre = nullptr,
                        char16_t icono = 0);

// A label with a size (logical pixels), a weight (100..900) and an optional colour.
QLabel* crearTexto(const QString& texto, int tamano, int peso = 400, const QColor& color = {},
                   QWidget* padre = nullptr);

// A Material icon of the given size (logical pixels) and colour.
QLabel* crearIcono(char16_t codigo, int tamano, const QColor& color, QWidget* padre = nullptr);

// A modal dialog drawn inside the application's window: a card in the middle of a scrim that covers
// the whole window. A tap on the scrim (or Escape) dismisses it without a choice only when the dialog
// allows it; the dialog then finishes with kDescartado.
class DialogoKiosko : public QDialog {
  Q_OBJECT
public:
  static constexpr int kDescartado = 2;

  DialogoKiosko(QWidget* contexto, const QString& titulo, int anchoMaximo, bool cerrarAlTocarFuera);

  QFrame* tarjeta() const { return _tarjeta; }
  QVBoxLayout* contenido() const { return _contenido; }  // scrolls when taller than the window
  QHBoxLayout* acciones() const { return _acciones; }    // always visible, under the content
  QLabel* titulo() const { return _titulo; }
  void permitirCerrarAlTocarFuera(bool permitir) { _cerrarAlTocarFuera = permitir; }

  // Opens the dialog and waits until it has closed: true, false, or none when it was dismissed.
  // The caller owns the dialog.
  QCoro::Task<std::optional<bool>> mostrar();

protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override;
  void mousePressEvent(QMouseEvent* evento) override;
  void keyPressEvent(QKeyEvent* evento) override;
  void paintEvent(QPaintEvent* evento) override;

private:
  void ajustarAVentana();
  QWidget* _ventana;
  QFrame* _tarjeta;
  QLabel* _titulo;
  QWidget* _desplazable;
  int _anchoMaximo;
  QVBoxLayout* _contenido;
  QHBoxLayout* _acciones;
  bool _cerrarAlTocarFuera;
};

// Opens a dialog the caller built, waits for its answer and disposes of it afterwards. A dialog whose
// window is destroyed while open (the window owns it) is not deleted twice.
QCoro::Task<std::optional<bool>> abrirDialogo(std::unique_ptr<DialogoKiosko> dialogo);

}  // namespace tarvelo

#endif
