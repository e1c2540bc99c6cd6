/*
 * Puts together the help dialog from a few small builders: headings with an icon, numbered steps,
 * notes and a line of key caps. `vinculado` picks one of two content functions, which fill the
 * dialog's column from top to bottom. The builders create widgets without a parent; adding them to
 * a layout that is set on a widget hands them over to it. The theme styles by `rol` property or
 * object name, so a renamed one may lose its look.
 */
#include "ayuda.h"

#include <QHBoxLayout>
#include <QPointer>

#include "core/tema.h"
#include "capa_flujo.h"

namespace tarvelo {
namespace {

// The text is escaped before it goes into the markup, so a `<` in it shows as a character. `arg`
// fills only `%1`; the percent sign in `135%` is no marker, as no digit follows it.
QLabel* textoPaso(const QString& texto, const char* rol = "pasoAyuda") {
  // Rich text so the line height can be set; the texts carry no markup of their own. Size and colour
  // are the role's.
  auto* etiqueta = new QLabel(QStringLiteral("<div style=\"line-height:135%;\">%1</div>").arg(texto.toHtmlEscaped()));
  etiqueta->setTextFormat(Qt::RichText);
  etiqueta->setWordWrap(true);
  etiqueta->setProperty("rol", rol);
  // A screen reader gets the plain sentence instead of the markup the label holds.
  etiqueta->setAccessibleName(texto);
  return etiqueta;
}

QWidget* titulo(const QString& texto, char16_t icono) {
  auto* fila = new QWidget;
  fila->setObjectName(QStringLiteral("TituloAyuda"));
  fila->setAccessibleName(texto);
  auto* capa = new QHBoxLayout(fila);
  capa->setContentsMargins(0, 14, 0, 6);
  capa->setSpacing(8);
  auto* simbolo = crearIcono(icono, "tituloAyuda");
  auto* etiqueta = crearTexto(texto, "tituloAyuda");
  capa->addWidget(simbolo);
  capa->addWidget(etiqueta, 1);
  return fila;
}

// The caller gives the number; nothing counts the steps, so inserting one means renumbering those
// after it.
QWidget* paso(int numero, const QString& texto) {
  auto* fila = new QWidget;
  fila->setObjectName(QStringLiteral("PasoAyuda"));
  auto* capa = new QHBoxLayout(fila);
  capa->setContentsMargins(0, 2, 0, 2);
  capa->setSpacing(10);
  auto* circulo = new QLabel(QString::number(numero));
  // The fixed circle and the spacing of 10 put each step's text 36 pixels from the left, whatever
  // its number. Top alignment keeps the circle beside the first line when the text wraps.
  circulo->setFixedSize(26, 26);
  circulo->setAlignment(Qt::AlignCenter);
  circulo->setObjectName(QStringLiteral("NumeroPaso"));
  capa->addWidget(circulo, 0, Qt::AlignTop);
  capa->addWidget(textoPaso(texto), 1, Qt::AlignTop);
  return fila;
}

QWidget* nota(const QString& texto) {
  auto* etiqueta = textoPaso(texto, "notaAyuda");
  etiqueta->setObjectName(QStringLiteral("NotaAyuda"));
  return etiqueta;
}

// Has no word wrap, so CapaFlujo places it at its own size and moves it whole to the next row if
// it does not fit.
QLabel* tecla(const QString& nombre) {
  auto* caja = new QLabel(nombre);
  caja->setObjectName(QStringLiteral("TeclaAyuda"));
  return caja;
}

// "Alt" "+ " "F4" and the variant's sentence, wrapping as one line of text would.
QWidget* lineaTeclas(const QString& frase, int sangria) {
  auto* fila = new QWidget;
  fila->setObjectName(QStringLiteral("LineaTeclas"));
  auto* flujo = new CapaFlujo(fila, 2);
  flujo->setContentsMargins(sangria, 4, 0, 4);
  flujo->addWidget(tecla(QStringLiteral("Alt")));
  auto* mas = new QLabel(QStringLiteral("+ "));
  flujo->addWidget(mas);
  flujo->addWidget(tecla(QStringLiteral("F4")));
  // The sentence wraps, so it takes what is left of the row after the keys, or a row of its own
  // when fewer than 120 pixels remain.
  auto* texto = textoPaso(frase);
  flujo->addWidget(texto);
  return fila;
}

// The figures in these texts (6 digits, 20 seconds, 5 taps) are plain words, not read from the
// rules they describe: a change to such a rule has to be repeated here.
void contenidoVinculado(QVBoxLayout* c) {
  c->addWidget(titulo(QStringLiteral("Para registrar tu asistencia"), iconos::personaUbicacion));
  c->addWidget(paso(1, QStringLiteral("Escribe tu número de empleado y pulsa «Continuar».")));
  c->addWidget(paso(2, QStringLiteral("Escribe tu PIN de 6 números. Se envía solo al terminar.")));
  c->addWidget(
      paso(3, QStringLiteral(
                  "Verás tu nombre y la hora: tu registro quedó guardado. Si vas a comer, elige «Salida a comida».")));
  c->addWidget(paso(
      4, QStringLiteral(
             "Entre un registro y el siguiente espera 20 segundos. Si te equivocas de PIN, vuelve a intentarlo.")));
  c->addSpacing(6);
  c->addWidget(nota(QStringLiteral(
      "Si no hay internet tu registro se guarda en este equipo y se envía solo cuando regrese la conexión.")));
  c->addWidget(titulo(QStringLiteral("Para el administrador: cerrar o administrar"), iconos::panelAdmin));
  c->addWidget(paso(
      1, QStringLiteral("Toca 5 veces seguidas el nombre de la empresa (arriba a la izquierda). Escribe el código de "
                        "administrador: se abre la pantalla de administración, con el botón «Cerrar la aplicación».")));
  c->addWidget(lineaTeclas(QStringLiteral(" también cierra la ventana: pide el código de administrador."), 36));
  c->addWidget(
      paso(2, QStringLiteral("Si el kiosko no responde, abre el Administrador de tareas con Ctrl + Shift + Esc, busca "
                             "«Tarvelo Kiosko» y pulsa «Finalizar tarea».")));
  c->addWidget(nota(
      QStringLiteral("Si olvidaste el código de administrador: en el panel (Configuración → Cómo checan → Administrar "
                     "kioscos) pulsa «Vincular otro equipo» para el kiosko. Este equipo mostrará arriba el aviso "
                     "«desactivado» con el botón «Vincular con código nuevo»: escribe el código que te da el panel y "
                     "define uno nuevo.")));
}

// Begins at the panel because the code typed on this screen is created there. The 8 characters and
// the 30 minutes are fixed text too.
void contenidoSinVincular(QVBoxLayout* c) {
  c->addWidget(titulo(QStringLiteral("Para vincular este equipo"), iconos::enlace));
  c->addWidget(
      paso(1, QStringLiteral("En el panel de Tarvelo entra a Configuración → Cómo checan → Administrar kioscos.")));
  c->addWidget(paso(
      2, QStringLiteral("Escribe un nombre y pulsa «Agregar kiosko». Te muestra un código de 8 letras y números.")));
  c->addWidget(paso(
      3, QStringLiteral("Escríbelo aquí, define tu código de administrador (6 números) y pulsa «Vincular este equipo». "
                        "El código vence en 30 minutos.")));
  c->addWidget(titulo(QStringLiteral("Para cerrar esta ventana"), iconos::apagar));
  c->addWidget(lineaTeclas(QStringLiteral(" cierra la ventana (antes de vincular no pide código)."), 0));
}

}  // namespace

std::unique_ptr<DialogoKiosko> crearDialogoAyuda(QWidget* contexto, bool vinculado) {
  auto dialogo = std::make_unique<DialogoKiosko>(contexto, QStringLiteral("Ayuda del kiosko"), 600, true);
  dialogo->setObjectName(QStringLiteral("DialogoAyuda"));
  if (vinculado)
    contenidoVinculado(dialogo->contenido());
  else
    contenidoSinVincular(dialogo->contenido());
  dialogo->contenido()->addStretch(1);
  // Its size is the theme's (QPushButton#BotonEntendido).
  dialogo->agregarAccion(TipoBoton::Relleno, QStringLiteral("Entendido"), true, "BotonEntendido");
  return dialogo;
}

// The answer is dropped: the button, a tap outside and Escape all just end the wait. `contexto` is
// used only to build the dialog, before the wait, and not touched afterwards.
QCoro::Task<> mostrarAyuda(QWidget* contexto, bool vinculado) {
  auto espera = abrirDialogo(crearDialogoAyuda(contexto, vinculado));
  co_await std::move(espera);
}

}  // namespace tarvelo
