/*
 * Builds the application's palette and style sheet from one table of named colours, and decodes
 * the company logo. temaKiosko triggers construirTema once; that fills the palette, then joins the
 * shared rules with those of reglasTextos and reglasKiosko into one sheet, and aplicarTema
 * installs the result on the application. Colours are looked up by name through Tema::color, which
 * reads the table in roles() and not the Tema object, so it already works while the theme is being
 * built. logoDe stands apart and uses none of this.
 */
#include "tema.h"

#include <QApplication>
#include <QFont>
#include <QStyleHints>
#include <QStringList>
#include <map>

#include "tema_colores.h"

namespace tarvelo {
namespace {

// Writes the colour as #rrggbb, which drops its alpha. A translucent colour has to be written into
// a rule as rgba(...) instead, as the pressed and disabled backgrounds are. An invalid colour
// comes out as #000000.
QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

// The table behind Tema::color, filled in two steps: first the generated Material roles, then the
// brand's colours, which replace some of those roles and add names of their own. verdeClaro,
// rojoClaro and verdeRegistrado have no entry here, so the rules below take them straight from
// colores::.
const std::map<std::string, QColor>& roles() {
  namespace g = colores_generados;
  // Built at the first call and constant from then on, so the reference handed out stays valid and
  // lookups need no lock.
  static const std::map<std::string, QColor> mapa = [] {
    // fromRgba reads the top byte of each constant as alpha, where QColor's plain QRgb constructor
    // would ignore it. The palette receives these colours whole, so that alpha counts there even
    // though hex leaves it out.
    std::map<std::string, QColor> m{
        {"primary", QColor::fromRgba(g::primary)},
        {"onPrimary", QColor::fromRgba(g::onPrimary)},
        {"primaryContainer", QColor::fromRgba(g::primaryContainer)},
        {"onPrimaryContainer", QColor::fromRgba(g::onPrimaryContainer)},
        {"secondary", QColor::fromRgba(g::secondary)},
        {"onSecondary", QColor::fromRgba(g::onSecondary)},
        {"secondaryContainer", QColor::fromRgba(g::secondaryContainer)},
        {"onSecondaryContainer", QColor::fromRgba(g::onSecondaryContainer)},
        {"error", QColor::fromRgba(g::error)},
        {"onError", QColor::fromRgba(g::onError)},
        {"surface", QColor::fromRgba(g::surface)},
        {"onSurface", QColor::fromRgba(g::onSurface)},
        {"onSurfaceVariant", QColor::fromRgba(g::onSurfaceVariant)},
        {"surfaceContainerLow", QColor::fromRgba(g::surfaceContainerLow)},
        {"surfaceContainerHigh", QColor::fromRgba(g::surfaceContainerHigh)},
        {"surfaceContainerHighest", QColor::fromRgba(g::surfaceContainerHighest)},
        {"outline", QColor::fromRgba(g::outline)},
        {"outlineVariant", QColor::fromRgba(g::outlineVariant)},
        {"scrim", QColor::fromRgba(g::scrim)},
        {"inverseSurface", QColor::fromRgba(g::inverseSurface)},
        {"inverseOnSurface", QColor::fromRgba(g::inverseOnSurface)},
    };
    // The brand keeps its own primary and secondary; every other role comes from the seed.
    m["primary"] = colores::marino;
    // The assignments to primary, secondary and onSecondary overwrite entries of the list above;
    // those that follow add new keys. They must therefore come after the list, or the generated
    // values would win.
    m["secondary"] = colores::naranja;
    // Goes together with secondary: it is the colour for text on top of naranja, so the generated
    // partner of the replaced colour no longer applies.
    m["onSecondary"] = Qt::white;
    m["marino"] = colores::marino;
    m["naranja"] = colores::naranja;
    m["verde"] = colores::verde;
    // Kept apart from the role "error", which stays as generated: the dangerous button's fill uses
    // "error", while error texts and the revocation banner use this one.
    m["rojoError"] = colores::rojoError;
    m["tecla"] = colores::tecla;
    m["grisAzul"] = colores::grisAzul;
    m["fondo"] = colores::fondo;
    m["texto"] = colores::texto;
    m["pizarra"] = colores::pizarra;
    // The one brand colour with an alpha, 0x73 or 115 of 255, about 45 %. Use it as a QColor:
    // passed through hex it would become solid black.
    m["velo"] = colores::velo;
    return m;
  }();
  return mapa;
}

}  // namespace

// Names are matched exactly, case included, and rol must not be null, since it becomes a
// std::string for the search. An unknown name gives an invalid QColor and no error; in a style
// rule it then shows up as black, so black text where a colour was expected points to a misspelled
// role.
QColor Tema::color(const char* rol) const {
  const auto it = roles().find(rol);
  return it == roles().end() ? QColor() : it->second;
}

namespace {

// Rules of the kiosk screen, after the shared ones.
QStringList reglasKiosko(const Tema& tema);
// Texts and icons by their role ("rol" and "rolIcono"), as crearTexto and crearIcono set them.
QStringList reglasTextos(const Tema& tema);

// Fills the palette first and the style sheet after it. The fill in presionado is marino spelled
// out, 0x0F, 0x27, 0x42 being 15, 39, 66, with alpha 31 of 255: if marino changes, that text has
// to change with it. In selectors, "tarvelo--CampoTexto" stands for the class tarvelo::CampoTexto,
// since a style sheet writes :: as two hyphens. Rules that test a property such as foco are
// matched when the widget is polished, so changing the property later needs a repolish to show.
Tema construirTema() {
  Tema tema;
  // Shorthand for a role as style sheet text: c("primary") gives "#0f2742", because the brand's
  // marino replaced the generated primary.
  auto c = [&](const char* rol) { return hex(tema.color(rol)); };
  // A pressed button without a fill of its own: the primary colour at 12 %.
  const QString presionado = QStringLiteral("rgba(15, 39, 66, 31)");

  // A reference, so each call changes the theme's own palette. setColor without a group sets the
  // active, inactive and disabled groups alike; the greyed look of disabled buttons therefore
  // comes from the :disabled rules of the style sheet and not from here.
  QPalette& p = tema.paleta;
  p.setColor(QPalette::Window, colores::fondo);
  p.setColor(QPalette::WindowText, tema.color("onSurface"));
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::AlternateBase, tema.color("surfaceContainerLow"));
  p.setColor(QPalette::Text, tema.color("onSurface"));
  p.setColor(QPalette::PlaceholderText, tema.color("onSurfaceVariant"));
  p.setColor(QPalette::Button, tema.color("surfaceContainerLow"));
  // Button text, selection and links take marino directly. It equals the role "primary" only
  // because roles() assigns it there, so the two have to stay in step.
  p.setColor(QPalette::ButtonText, colores::marino);
  p.setColor(QPalette::Highlight, colores::marino);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, tema.color("inverseSurface"));
  p.setColor(QPalette::ToolTipText, tema.color("inverseOnSurface"));
  p.setColor(QPalette::Link, colores::marino);

  // Sizes are logical pixels. Buttons say what they are through the "tipo" property.
  const QStringList reglas{
      // One face for every text, at the size of body text unless a rule below says otherwise.
      QStringLiteral("QWidget { font-family: '%1'; font-size: 16px; }").arg(QLatin1String(kFamiliaTexto)),
      QStringLiteral("QWidget#Pagina, QScrollArea#Pagina > QWidget > QWidget { background: %1; }")
          .arg(hex(colores::fondo)),
      QStringLiteral("QScrollArea { background: transparent; border: none; }"),
      QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"),
      QStringLiteral("QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 32px; }")
          .arg(c("outlineVariant")),
      QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"),
      QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"),
      QStringLiteral("QPushButton { border: none; padding: 0 24px; }"),
      // A button's icon is drawn by the button beside its label, in the label's colour; a little wider
      // than high, so that the glyph keeps a gap from the label.
      QStringLiteral("QPushButton[conIcono=\"true\"] { qproperty-iconSize: 32px 24px; }"),
      QStringLiteral("QPushButton[tipo=\"relleno\"] { min-width: 160px; min-height: 64px; border-radius: 18px;"
                     " background: %1; color: %2; font-size: 20px; font-weight: 800; }")
          .arg(c("primary"), c("onPrimary")),
      QStringLiteral("QPushButton[tipo=\"relleno\"]:pressed { background: %1; }").arg(c("onPrimaryContainer")),
      // Material's disabled look: the surface colour at 12 % behind a label at 38 %.
      QStringLiteral(
          "QPushButton[tipo=\"relleno\"]:disabled { background: rgba(29, 27, 32, 31); color: rgba(29, 27, 32, 97); }"),
      QStringLiteral("QPushButton[tipo=\"contorno\"] { min-width: 160px; min-height: 60px; border-radius: 18px;"
                     " background: transparent; color: %1; border: 1px solid %2; font-size: 18px; font-weight: 700; }")
          .arg(c("primary"), c("outline")),
      QStringLiteral("QPushButton[tipo=\"contorno\"]:pressed { background: %1; }").arg(presionado),
      QStringLiteral("QPushButton[tipo=\"contorno\"]:disabled { color: %1; border-color: %2; }")
          .arg(hex(QColor(0x90, 0x90, 0x96)), c("outlineVariant")),
      QStringLiteral("QPushButton[tipo=\"texto\"] { min-height: 44px; border-radius: 20px; padding: 0 16px;"
                     " background: transparent; color: %1; font-size: 16px; font-weight: 600; }")
          .arg(c("primary")),
      QStringLiteral("QPushButton[tipo=\"texto\"]:pressed { background: %1; }").arg(presionado),
      QStringLiteral("QPushButton[tipo=\"texto\"]:disabled { color: %1; }").arg(hex(QColor(0x90, 0x90, 0x96))),
      QStringLiteral("QPushButton[tipo=\"flotante\"] { min-height: 56px; border-radius: 16px; padding: 0 20px;"
                     " background: %1; color: white; font-size: 16px; font-weight: 700; }")
          .arg(hex(colores::marino)),
      QStringLiteral("QPushButton[tipo=\"flotante\"]:pressed { background: %1; }").arg(c("onPrimaryContainer")),
      // Text fields: white fill, outlined border with radius 16; the label floats above the text.
      // By class, so that every field keeps the look whatever name a screen gives it.
      QStringLiteral("tarvelo--CampoTexto { background: white; border: 1px solid %1; border-radius: 16px; }")
          .arg(c("outline")),
      QStringLiteral("tarvelo--CampoTexto[foco=\"true\"] { border: 2px solid %1; }").arg(c("primary")),
      QStringLiteral("QLabel#EtiquetaCampo { color: %1; font-size: 12px; background: transparent; }")
          .arg(c("onSurfaceVariant")),
      QStringLiteral("tarvelo--CampoTexto[foco=\"true\"] QLabel#EtiquetaCampo { color: %1; }").arg(c("primary")),
      QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; color: %1;"
                     " selection-background-color: %2; lineedit-password-character: 8226; }")
          .arg(c("onSurface"), hex(colores::marino)),
      QStringLiteral("QLabel#TextoError { color: %1; font-size: 16px; font-weight: 700; }")
          .arg(hex(colores::rojoError)),
      // Pushed pages: a title bar with the back control, cards on the page's background.
      QStringLiteral("QFrame#BarraTitulo { background: white; border-bottom: 1px solid %1; }").arg(c("outlineVariant")),
      QStringLiteral("QPushButton#BotonAtras { min-width: 48px; min-height: 48px; padding: 0; border-radius: 24px; "
                     "background: transparent; }"),
      QStringLiteral("QPushButton#BotonAtras:pressed { background: %1; }").arg(c("surfaceContainerHighest")),
      QStringLiteral("QFrame[tarjeta=\"normal\"] { background: white; border: 1px solid %1; border-radius: 16px; }")
          .arg(c("outlineVariant")),
      QStringLiteral("QFrame[tarjeta=\"oferta\"] { background: %1; border-radius: 16px; }")
          .arg(hex(colores::verdeClaro)),
      QStringLiteral("QFrame[tarjeta=\"alerta\"] { background: %1; border-radius: 16px; }")
          .arg(hex(colores::rojoClaro)),
      QStringLiteral(
          "QPushButton#CabeceraTarjeta { background: transparent; border: none; padding: 0; min-height: 48px;"
          " border-radius: 12px; }"),
      QStringLiteral("QPushButton#CabeceraTarjeta:pressed { background: %1; }").arg(presionado),
      // A card that is a switch as a whole (the administration screen's sounds).
      QStringLiteral("QPushButton#InterruptorSonidos { background: white; border: 1px solid %1; border-radius: 16px;"
                     " padding: 0; min-height: 48px; }")
          .arg(c("outlineVariant")),
      QStringLiteral("QPushButton#InterruptorSonidos:pressed { background: %1; }").arg(hex(colores::tecla)),
      QStringLiteral("QPushButton[tipo=\"relleno\"][peligro=\"true\"] { background: %1; color: %2; }")
          .arg(c("error"), c("onError")),
      QStringLiteral("QPushButton[tipo=\"relleno\"][peligro=\"true\"]:pressed { background: %1; }")
          .arg(hex(tema.color("error").darker(125))),
      QStringLiteral(
          "QProgressBar { border: none; border-radius: 3px; background: %1; min-height: 6px; max-height: 6px; }")
          .arg(c("primaryContainer")),
      QStringLiteral("QProgressBar::chunk { border-radius: 3px; background: %1; }").arg(hex(colores::marino)),
      // Dialogs: a card on a scrim.
      QStringLiteral("QFrame#TarjetaDialogo { background: %1; border-radius: 28px; }").arg(c("surfaceContainerHigh")),
      QStringLiteral("QLabel#TituloDialogo { color: %1; font-size: 24px; font-weight: 600; }").arg(c("onSurface")),
      QStringLiteral("QWidget#InteriorDialogo { background: transparent; }"),
      // Linking screen and relink dialog.
      QStringLiteral("QWidget#VincularPage { background: %1; }").arg(hex(colores::fondo)),
      QStringLiteral("QWidget#Lienzo { background: transparent; }"),
      QStringLiteral("QWidget#AdminPage { background: %1; }").arg(hex(colores::fondo)),
      QStringLiteral("QWidget#LienzoAdmin { background: transparent; }"),
      QStringLiteral("tarvelo--DialogoRevincular QPushButton#BotonVincular { min-width: 160px; min-height: 52px; }"),
      QStringLiteral("tarvelo--DialogoRevincular QPushButton#BotonCancelar { min-height: 52px; }"),
      // The linking code: large spaced letters (the spacing is the field's own font setting).
      QStringLiteral("QLineEdit#EditorCodigo { font-size: 26px; font-weight: 800; }"),
      QStringLiteral("tarvelo--DialogoRevincular QLineEdit#EditorCodigo { font-size: 24px; }"),
      // Help dialog.
      QStringLiteral(
          "QLabel#NumeroPaso { background: %1; color: white; border-radius: 13px; font-weight: 700; font-size: 14px; }")
          .arg(hex(colores::marino)),
      QStringLiteral(
          "QLabel#TeclaAyuda { font-family: Consolas, 'DejaVu Sans Mono', monospace; font-weight: 700; font-size: 15px;"
          " background: %1; border: 1px solid %2; border-radius: 6px; padding: 2px 8px; margin-right: 4px; color: %3; "
          "}")
          .arg(hex(colores::tecla), hex(colores::grisAzul), hex(colores::marino)),
      QStringLiteral("QPushButton#BotonEntendido { min-width: 140px; min-height: 52px; }"),
  };
  // The order of the three lists matters: between selectors of equal weight, the later rule wins.
  // A button with both tipo "relleno" and an opcion property gets a minimum height of 48 px from
  // the kiosk's rules and not the 64 px of the shared ones, because both selectors name one type
  // and one property. Joining the kiosk's rules first would reverse that.
  tema.hojaEstilo = (reglas + reglasTextos(tema) + reglasKiosko(tema)).join(QLatin1Char('\n'));
  return tema;
}

// Texts by role: size, weight and colour. Icons by role: the icon font at a size, in a colour.
QStringList reglasTextos(const Tema& tema) {
  // The same shorthand as in construirTema; here it also serves brand names such as "marino" and
  // "pizarra", which roles() holds beside the Material roles.
  const auto c = [&](const char* rol) { return hex(tema.color(rol)); };
  // One row for each text role: the value of the label's "rol" property, the size in pixels, the
  // font weight and the colour as #rrggbb. The weight has to be one of kPesosTexto, since no other
  // file of the face ships.
  struct Texto {
    const char* rol;
    int tamano;
    int peso;
    QString color;
  };
  // To add a text role, add a row. {"errorFila", 15, 700, c("rojoError")} becomes
  // QLabel[rol="errorFila"] { font-size: 15px; font-weight: 700; color: #b91c1c; }. The roles
  // tituloTarjeta, textoTarjeta and error are not in this table; reglasKiosko writes their rules
  // by hand. A label whose rol has no rule falls back to the 16 px of the QWidget rule.
  const Texto textos[] = {
      // Linking screen, relink dialog, unreadable store.
      {"tituloVinculacion", 30, 900, c("marino")},
      {"tituloAviso", 26, 900, c("marino")},
      {"subtitulo", 17, 400, c("onSurface")},
      {"instruccion", 15, 400, c("onSurface")},
      // Dialogs.
      {"cuerpo", 16, 400, c("onSurface")},
      {"errorFormulario", 16, 700, c("rojoError")},
      // Help.
      {"tituloAyuda", 19, 900, c("marino")},
      {"pasoAyuda", 16, 400, c("texto")},
      {"notaAyuda", 15, 400, c("pizarra")},
      // Administration screen.
      {"tituloPagina", 22, 800, c("marino")},
      {"tituloFila", 18, 700, c("onSurface")},
      {"detalleFila", 15, 400, c("onSurfaceVariant")},
      {"notas", 15, 400, c("onSurface")},
      {"notaPequena", 13, 400, c("onSurfaceVariant")},
      {"errorFila", 15, 700, c("rojoError")},
      {"tituloRechazado", 15, 600, c("onSurface")},
      {"motivoRechazado", 14, 400, c("onSurfaceVariant")},
  };
  // The same for icons, matched through "rolIcono". There is no weight field because the rule
  // below fixes it at 400 for all of them.
  struct Icono {
    const char* rol;
    int tamano;
    QString color;
  };
  // The name tituloAyuda is in both tables without a clash, since texts match on "rol" and icons
  // on "rolIcono". In the pairs resultado and reciente, green marks what the server recorded and
  // the SinConexion twin, in orange, what is stored offline. verdeRegistrado goes through hex
  // because c would not find it in roles().
  const Icono iconos[] = {
      {"portada", 72, c("naranja")},  // the linking screen's clock, the unreadable store's warning
      {"sinConexion", 56, c("naranja")},
      {"resultado", 84, hex(colores::verdeRegistrado)},
      {"resultadoSinConexion", 84, c("naranja")},
      {"reciente", 30, hex(colores::verdeRegistrado)},
      {"recienteSinConexion", 30, c("naranja")},
      {"tituloAyuda", 24, c("naranja")},
      {"fila", 30, c("marino")},
      {"filaAlerta", 30, c("rojoError")},
      {"filaAviso", 30, c("naranja")},
      {"oferta", 28, c("verde")},
      {"lista", 28, c("onSurfaceVariant")},
      {"atras", 26, c("marino")},
  };
  QStringList reglas;
  // Each chained arg fills the lowest place marker still left, so the calls must follow the order
  // %1 to %4. It also searches text already inserted, which is harmless as long as no role name or
  // colour contains a percent sign followed by a digit.
  for (const Texto& t : textos)
    reglas << QStringLiteral("QLabel[rol=\"%1\"] { font-size: %2px; font-weight: %3; color: %4; }")
                  .arg(QLatin1String(t.rol))
                  .arg(t.tamano)
                  .arg(t.peso)
                  .arg(t.color);
  // The font family has to be named again here: the shared QWidget rule sets the text face on
  // every widget, and an icon's code point would then be looked up in that face instead of the
  // icon font.
  for (const Icono& i : iconos)
    reglas << QStringLiteral(
                  "QLabel[rolIcono=\"%1\"] { font-family: 'Material Icons'; font-size: %2px; font-weight: 400;"
                  " color: %3; background: transparent; }")
                  .arg(QLatin1String(i.rol))
                  .arg(i.tamano)
                  .arg(i.color);
  return reglas;
}

// The kiosk screen: dark-blue background, white card, keypad, header, banner, result.
QStringList reglasKiosko(const Tema& tema) {
  // The three brand colours used repeatedly below, turned into text once. Elsewhere in the list,
  // name() without an argument gives the same #rrggbb form as hex. The pressed meal button uses
  // naranja.darker(125), which divides the brightness by 1.25 and so takes its red channel from
  // 255 to 204.
  const QString marino = hex(colores::marino), naranja = hex(colores::naranja), rojo = hex(colores::rojoError);
  // An object name outweighs any number of properties and states in a selector. The plain
  // background of #BotonComida and #BotonSalida would therefore also cover the shared :pressed and
  // :disabled fills, which is why both buttons carry rules of their own for those states. A button
  // matched by opcion="principal" needs no :disabled rule for this: if its tipo is "relleno", the
  // shared one names a property and a state and so outweighs its plain background. Keep this in
  // mind when giving another button a background by name.
  return {
      QStringLiteral("QWidget#KioskoPage { background: %1; }").arg(marino),
      QStringLiteral("QWidget#LienzoTarjeta, QScrollArea#DesplazableTarjeta > QWidget > QWidget#LienzoTarjeta { "
                     "background: transparent; }"),
      QStringLiteral("QFrame#Encabezado { background: transparent; }"),
      QStringLiteral("QFrame#LogoEmpresa { background: white; border-radius: 14px; }"),
      QStringLiteral("QWidget#NombreEmpresa { color: white; font-size: 26px; font-weight: 800; }"),
      QStringLiteral(
          "QPushButton[tipo=\"iconoEncabezado\"] { background: transparent; color: white; font-family: 'Material "
          "Icons';"
          " font-size: 30px; min-width: 52px; max-width: 52px; min-height: 52px; max-height: 52px; padding: 0;"
          " border-radius: 26px; }"),
      QStringLiteral("QPushButton[tipo=\"iconoEncabezado\"]:pressed { background: rgba(255, 255, 255, 40); }"),
      QStringLiteral("QLabel#InsigniaPendientes { background: %1; color: white; border-radius: 16px; padding: 6px 14px;"
                     " font-size: 16px; font-weight: 800; }")
          .arg(naranja),
      QStringLiteral("QFrame#BannerRevocado { background: %1; }").arg(rojo),
      QStringLiteral("QLabel#TextoRevocado { color: white; font-size: 17px; font-weight: 700; }"),
      QStringLiteral(
          "QPushButton#BotonRevincular { background: white; color: %1; border-radius: 14px; min-height: 48px;"
          " padding: 0 18px; font-size: 16px; font-weight: 800; }")
          .arg(rojo),
      QStringLiteral("QPushButton#BotonRevincular:pressed { background: %1; }").arg(hex(colores::rojoClaro)),
      QStringLiteral("QFrame#Tarjeta { background: white; border-radius: 28px; }"),
      QStringLiteral("QLabel[rol=\"tituloTarjeta\"] { color: %1; font-size: 24px; font-weight: 900; }").arg(marino),
      QStringLiteral("QLabel[rol=\"textoTarjeta\"] { color: %1; font-size: 17px; }").arg(hex(colores::pizarra)),
      QStringLiteral("QLabel[rol=\"error\"] { color: %1; font-size: 17px; font-weight: 700; padding-top: 4px; }")
          .arg(rojo),
      QStringLiteral("tarvelo--CampoTexto#CampoNumero QLineEdit { font-size: 30px; font-weight: 800; }"),
      QStringLiteral("QPushButton[tipo=\"tecla\"] { background: %1; color: %2; border-radius: 18px; padding: 0;"
                     " font-size: 30px; font-weight: 800; }")
          .arg(hex(colores::tecla), marino),
      QStringLiteral("QPushButton[tipo=\"tecla\"][icono=\"true\"] { font-family: 'Material Icons'; font-size: 30px; "
                     "font-weight: 400; }"),
      QStringLiteral("QPushButton[tipo=\"tecla\"]:pressed { background: %1; }").arg(hex(colores::grisAzul)),
      QStringLiteral("QPushButton[tipo=\"tecla\"]:disabled { color: %1; }").arg(hex(colores::grisAzul)),
      // The choices' buttons: their heights are the screen's (it fits them to the window), their colours
      // the theme's, pressed and disabled included.
      QStringLiteral("QPushButton#BotonComida, QPushButton#BotonSalida, QPushButton[opcion] { min-height: 48px; }"),
      QStringLiteral("QPushButton#BotonComida { background: %1; }").arg(naranja),
      QStringLiteral("QPushButton#BotonComida:pressed { background: %1; }").arg(hex(colores::naranja.darker(125))),
      QStringLiteral("QPushButton#BotonComida:disabled { background: rgba(29, 27, 32, 31); }"),
      QStringLiteral("QPushButton#BotonSalida, QPushButton[opcion=\"principal\"] { background: %1; }").arg(marino),
      QStringLiteral("QPushButton#BotonSalida:pressed, QPushButton[opcion=\"principal\"]:pressed { background: %1; }")
          .arg(tema.color("onPrimaryContainer").name()),
      QStringLiteral("QPushButton#BotonSalida:disabled { background: rgba(29, 27, 32, 31); }"),
      QStringLiteral("QLabel#ResultadoNombre { color: %1; font-size: 30px; font-weight: 900; }").arg(marino),
      QStringLiteral("QLabel#ResultadoEtiqueta { color: %1; font-size: 22px; font-weight: 800; }")
          .arg(tema.color("onSurface").name()),
      QStringLiteral("QLabel#ResultadoHora { color: %1; font-size: 60px; font-weight: 900; }").arg(marino),
      QStringLiteral("QLabel#ResultadoMensaje { color: %1; font-size: 17px; }").arg(hex(colores::pizarra)),
      QStringLiteral("QPlainTextEdit#TextoAcuerdo { font-size: 16px; color: %1; }").arg(tema.color("onSurface").name()),
      QStringLiteral("QLabel#NombreReciente { font-size: 17px; font-weight: 800; color: %1; }")
          .arg(tema.color("onSurface").name()),
      QStringLiteral("QLabel#AccionReciente { font-size: 14px; color: %1; }").arg(hex(colores::pizarra)),
      QStringLiteral("QLabel#HoraReciente { font-size: 24px; font-weight: 900; color: %1; }").arg(marino),
  };
}

}  // namespace

// The theme is built at the first call and lives until the process ends, so callers may keep the
// reference. Simultaneous first calls wait for a single construction.
const Tema& temaKiosko() {
  static const Tema tema = construirTema();
  return tema;
}

// Installs the theme on the whole application. The palette and the font serve widgets and painting
// code that read them directly; the style sheet decides wherever one of its rules applies.
void aplicarTema(QApplication& app, const Tema& tema) {
  app.setPalette(tema.paleta);
  // Also for what is painted outside the style sheet's reach.
  QFont letra(QString::fromLatin1(kFamiliaTexto));
  // The same 16 pixels as the QWidget rule in construirTema. Change both together, or text painted
  // by hand will differ in size from the text of the widgets.
  letra.setPixelSize(16);
  app.setFont(letra);
  // Setting the sheet restyles every widget that already exists, so the call costs least before
  // the screens are built.
  app.setStyleSheet(tema.hojaEstilo);
  // A steady text caret: the kiosk waits in its number field all day, and a blinking caret would
  // repaint it twice a second for nobody.
  QGuiApplication::styleHints()->setCursorFlashTime(0);
}

// Takes what follows the marker "base64," and decodes it strictly. "data:image/png;base64,aGk="
// gives the two bytes "hi". No text, a text without the marker (bare base64 included) and content
// with a foreign character, even a line break, all give none. The media type before the marker is
// not looked at.
std::optional<QByteArray> logoDe(const std::optional<QString>& texto) {
  static const QString marca = QStringLiteral("base64,");
  // The search is case-sensitive. Once it succeeds, the split below yields at least two parts.
  if (!texto || !texto->contains(marca)) return std::nullopt;
  // last() takes what follows the final marker, should the text contain more than one.
  const QString contenido = texto->split(marca).last();
  const auto r = QByteArray::fromBase64Encoding(contenido.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // Non-Latin-1 characters turn into '?', which the strict decoder refuses as well.
  if (r.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
  // Can be an empty array: a text that ends right at the marker decodes without error to zero
  // bytes, so having a value does not mean having a picture.
  return r.decoded;
}

}  // namespace tarvelo
