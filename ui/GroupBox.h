#pragma once
// A group box in the classic look: an etched frame whose top line runs through the middle of
// the caption, children placed from the box's top edge. (Qt's group box reserves a caption
// band of its own, over which children placed near the top edge would lie.)

#include <QString>
#include <QWidget>

namespace kolebnik::ui {

class TGroupBox : public QWidget {
    Q_OBJECT
  public:
    explicit TGroupBox(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString FCaption;
};

}  // namespace kolebnik::ui
