// The kiosk's large clock.
#ifndef TARVELO_PANTALLAS_RELOJ_KIOSKO_H
#define TARVELO_PANTALLAS_RELOJ_KIOSKO_H

#include <QWidget>
#include <optional>

#include "core/tiempo.h"

namespace tarvelo {

// Clock texts of a time, in the PC's time zone: "09:05:07" and "lunes 3 de marzo de 2025".
QString textoHora(Instante t);
QString textoFecha(Instante t);

// The large clock with the date under it. Every digit takes the same width, so the text stands still.
class RelojKiosko : public QWidget {
  Q_OBJECT
public:
  explicit RelojKiosko(QWidget* padre = nullptr);
  void fijar(Instante t);
  void fijarTamano(int tamanoHora);  // the date's size follows
  // The date under the time, or the time alone (a low window).
  void mostrarFecha(bool mostrar);
  bool muestraFecha() const { return _conFecha; }
  QString hora() const { return _hora; }
  QString fecha() const { return _fecha; }
  int tamanoHora() const { return _tamanoHora; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* evento) override;

private:
  QFont fuenteHora() const;
  QFont fuenteFecha() const;
  // The time's measures at the current size, kept between repaints (the clock repaints every second).
  struct Medidas {
    int celda = 0;  // the widest digit
    int dosPuntos = 0;  // ":"
    QRect digitos;  // the digits' ink, relative to the baseline
  };
  const Medidas& medidas() const;
  QRect rectHora() const;
  QString _hora, _fecha;
  int _tamanoHora = 110;
  bool _conFecha = true;
  mutable std::optional<Medidas> _medidas;
};

}  // namespace tarvelo

#endif
