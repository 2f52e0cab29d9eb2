#pragma once
// A label that draws its caption raised or lowered: two passes offset by
// Glub pixels in the shadow and highlight colours, then the caption itself.

#include <QColor>
#include <QLabel>
#include <QPoint>
#include <optional>
#include <vector>

namespace kolebnik::ui {

enum class TLabel3DStyle { lsLowered, lsNormal, lsRaised };

class TLabel3D : public QLabel {
    Q_OBJECT
  public:
    struct Pass {
        QPoint offset;
        QColor colour;
    };

    explicit TLabel3D(QWidget* parent = nullptr);

    TLabel3DStyle Style() const { return FStyle; }
    void SetStyle(TLabel3DStyle value);
    int Glub() const { return FGlub; }
    void SetGlub(int value);  // 0..4

    // The label's own properties that the painting honours.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool value);
    // Colours default to the system's clBtnFace and clWindowText.
    QColor Color() const;
    void SetColor(const QColor& value);
    QColor FontColor() const;
    void SetFontColor(const QColor& value);

    // The text passes in drawing order, for the current state.
    std::vector<Pass> Passes() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int TextFlags() const;

    TLabel3DStyle FStyle = TLabel3DStyle::lsLowered;
    int FGlub = 1;
    bool FTransparent = false;
    bool FShowAccelChar = true;
    std::optional<QColor> FColor;  // none: the system colour
    std::optional<QColor> FFontColor;
};

}  // namespace kolebnik::ui
