#include "ui/AboutWindow.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QStyle>

#include "ui/Colours.h"
#include "ui/Fonts.h"
#include "ui/Keyboard.h"
#include "ui/ScreenFit.h"

namespace kolebnik::ui {
namespace {

TLabel3D* AddLabel3D(QWidget* parent, const char* name, const QString& caption, QRect geometry,
                     bool bold, const QColor& colour) {
    auto* label = new TLabel3D(parent);
    label->setObjectName(name);
    label->setText(caption);
    label->setGeometry(geometry);
    label->setFont(SansFont(24, bold));
    label->SetFontColor(colour);
    label->SetStyle(TLabel3DStyle::lsRaised);
    label->SetGlub(1);
    return label;
}

}  // namespace

TAboutWindow::TAboutWindow(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Tool | Qt::WindowStaysOnTopHint), FMainWindow(mainWindow) {
    setObjectName("_9Form_About");
    // Empty: Qt would show the application's name for a caption without a character.
    setWindowTitle(" ");
    setFixedSize(296, 175);
    FitOnScreen(this, size());
    PlaceOnScreen(this, QPoint(199, 415));
    // Its face is clBtnFace: a window shows the desktop palette's face.
    setFont(SansFont(11, true));
    setMouseTracking(true);

    Label3D1 = AddLabel3D(this, "Label3D1", "Колебник ", QRect(24, 16, 169, 41), true, clOlive);
    Label3D2 =
        AddLabel3D(this, "Label3D2", "10 Гц - 22000 Гц", QRect(16, 64, 329, 41), false, clPurple);

    auto* bevel = new QFrame(this);
    bevel->setObjectName("Bevel1");
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(8, 120, 249, 2);

    Label5 = AddLabel("Label5", "ноябрь 2005 года", QRect(16, 128, 134, 20), 16, std::nullopt);
    Label_Wersij = AddLabel("Label_Wersij", "версия 1.01", QRect(176, 128, 88, 20), 16, clMaroon);
    // Neutral placeholders: the window shows where a contact would go.
    Label_Adres =
        AddLabel("Label_Adres", "kb@example.org", QRect(16, 152, 88, 15), 13, std::nullopt);
    Label_Sait =
        AddLabel("Label_Sait", "www.example.org", QRect(128, 152, 127, 15), 13, std::nullopt);
    Label_Adres->setToolTip("для почты");
    Label_Sait->setToolTip("сайт");
    for (QLabel* address : {Label_Adres, Label_Sait}) {
        address->setMouseTracking(true);
        address->installEventFilter(this);
    }

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(208, 16, 65, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TAboutWindow::BitBtn1Click);
    BitBtn1->setFocus();
    ApplyKeyboardDefaults(this);

    ApplySystemColours();
    FormCreate();
}

// The name, the range, the version and the addresses are in fixed colours, which stand on a
// light plate on a dark desktop; the date and the addresses start in clWindowText.
void TAboutWindow::ApplySystemColours() {
    for (QWidget* fixed : std::initializer_list<QWidget*>{Label3D1, Label3D2, Label_Wersij,
                                                          Label_Adres, Label_Sait}) {
        UseLightPlate(fixed);
    }
    for (QLabel* label : {Label5, Label_Adres, Label_Sait}) {
        SetTextColour(label, clWindowText);
    }
}

// A new desktop palette: the system colours follow once every control has been told of it.
void TAboutWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ApplicationPaletteChange) {
        QMetaObject::invokeMethod(
            this, [this] { ApplySystemColours(); }, Qt::QueuedConnection);
    }
}

QLabel* TAboutWindow::AddLabel(const char* name, const QString& caption, QRect geometry,
                               int pixelSize, const std::optional<QColor>& colour) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setFont(SansFont(pixelSize, false));
    if (colour) {
        SetTextColour(label, *colour);
    }
    // Sized to the caption, as the layout's labels are.
    label->adjustSize();
    return label;
}

// "версия" and the four characters from the third of the main caption:
// "v 1.01 Колебник" gives "версия 1.01".
void TAboutWindow::FormCreate() {
    const QString caption = FMainWindow ? FMainWindow->windowTitle() : QString();
    Label_Wersij->setText("версия " + caption.mid(2, 4));
    Label_Wersij->adjustSize();
}

void TAboutWindow::BitBtn1Click() {
    close();
}

// Esc closes the window as OK does; the button passes the key on while it is not held down.
void TAboutWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        BitBtn1Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TAboutWindow::mouseMoveEvent(QMouseEvent* event) {
    SetTextColour(Label_Adres, clBlack);
    SetTextColour(Label_Sait, clBlack);
    QWidget::mouseMoveEvent(event);
}

bool TAboutWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        if (watched == Label_Adres) {
            Label_AdresMouseMove();
            return true;
        }
        if (watched == Label_Sait) {
            Label_SaitMouseMove();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TAboutWindow::Label_AdresMouseMove() {
    SetTextColour(Label_Adres, clBlue);
}

void TAboutWindow::Label_SaitMouseMove() {
    SetTextColour(Label_Sait, clBlue);
}

}  // namespace kolebnik::ui
