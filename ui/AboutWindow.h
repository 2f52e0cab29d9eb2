#pragma once
// The About window: name and frequency range in 3-D labels, date, version and
// two addresses that turn blue under the mouse. One instance, modeless, on top.

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <optional>

#include "ui/Label3D.h"

namespace kolebnik::ui {

class TAboutWindow : public QWidget {
    Q_OBJECT
  public:
    // The version text is taken from the main window's caption as it reads now.
    explicit TAboutWindow(QWidget* mainWindow);

    void FormCreate();
    void BitBtn1Click();

  protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;  // FormMouseMove
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Label_AdresMouseMove();
    void Label_SaitMouseMove();
    // Without a colour the label keeps the system's clWindowText (set by ApplySystemColours).
    QLabel* AddLabel(const char* name, const QString& caption, QRect geometry, int pixelSize,
                     const std::optional<QColor>& colour);
    void ApplySystemColours();

    QWidget* FMainWindow;
    TLabel3D* Label3D1;
    TLabel3D* Label3D2;
    QLabel* Label5;
    QLabel* Label_Wersij;
    QLabel* Label_Adres;
    QLabel* Label_Sait;
    QPushButton* BitBtn1;
};

}  // namespace kolebnik::ui
