/*
 * Keeps a window and the frame the desktop draws round it inside the free area of its screen.
 * RoomFor takes the frame off that area, and both the size a window gets and the place it is moved
 * to are limited by the result. FitToContent works out a wanted size and hands it to FitOnScreen,
 * which also installs an event filter that repeats the limiting after later shows and moves.
 * FitToContent reads Window's layout, so ScrolledContent, or another call that sets one, has to
 * come first.
 */
#include "ui/ScreenFit.h"

#include <QEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace kolebnik::ui {
namespace {

const char* const kKeptOnScreen = "kolebnikKeptOnScreen";

// The frame the desktop puts around Window: known once it framed it; before, a title bar as
// the style draws one and thin borders.
QMargins FrameOf(const QWidget* Window) {
    const QRect frame = Window->frameGeometry();
    const QRect inner = Window->geometry();
    // The two rectangles are equal as long as no frame has been added. QRect::right() lies one
    // pixel short of the true edge, but it does so in both, so the difference is exact.
    if (frame != inner) {
        return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                        frame.right() - inner.right(), frame.bottom() - inner.bottom());
    }
    const int border = 4;
    const int title = Window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, Window);
    return QMargins(border, border + title, border, border);
}

void Resize(QWidget* Window, QSize Size) {
    // A fixed size means minimum equals maximum; resize() would be held to the old size there, so
    // the limits themselves have to move.
    if (Window->minimumSize() == Window->maximumSize()) {
        Window->setFixedSize(Size);
    } else {
        Window->resize(Size);
    }
}

// Inside the room, as near to where it is as it can be.
void PullIn(QWidget* Window) {
    // The size goes first, because PlaceOnScreen takes its bounds from the size the window has by
    // then.
    Resize(Window, Window->size().boundedTo(RoomFor(Window).size()));
    PlaceOnScreen(Window, Window->pos());
}

// Once the desktop has framed the window (its frame is known only then), or it moved to
// another screen, the frame may reach past the screen's edge: the window is pulled back in.
class TKeepOnScreen : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        const auto type = Event->type();
        if (type == QEvent::Show || type == QEvent::Move) {
            auto* window = static_cast<QWidget*>(Watched);
            // Put off until the event has been handled, so that the window is not moved from
            // inside its own Move event. With window as the context, the call is dropped if the
            // window is destroyed first.
            QTimer::singleShot(0, window, [window] {
                const QRect screen = window->screen() != nullptr
                                         ? window->screen()->availableGeometry()
                                         : window->frameGeometry();
                // PullIn's own move raises another Move event; this test ends the round once the
                // frame fits. Without a screen the frame is compared with itself and nothing
                // moves.
                if (window->isVisible() && !screen.contains(window->frameGeometry())) {
                    PullIn(window);
                }
            });
        }
        return false;
    }
};

}  // namespace

QWidget* ScrolledContent(QWidget* Window) {
    auto* scroll = new QScrollArea(Window);
    scroll->setObjectName("ContentScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setObjectName("Content");
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(Window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    return content;
}

QRect RoomFor(const QWidget* Window) {
    const QScreen* screen = Window->screen();
    // With no screen and no frame yet, a title bar of 30 leaves a room of 1016 x 562 at (4, 34).
    const QRect free = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 600);
    return free.marginsRemoved(FrameOf(Window));
}

void FitOnScreen(QWidget* Window, QSize Wanted) {
    Resize(Window, Wanted.boundedTo(RoomFor(Window).size()));
    if (Window->isVisible()) {
        PlaceOnScreen(Window, Window->pos());
    }
    // The property marks a window that already has the filter, so repeated calls do not stack more
    // of them. The filter is the window's child and goes with it.
    if (!Window->property(kKeptOnScreen).toBool()) {
        Window->setProperty(kKeptOnScreen, true);
        Window->installEventFilter(new TKeepOnScreen(Window));
    }
}

void FitToContent(QWidget* Window, QWidget* Content, int Width) {
    int height = Content->hasHeightForWidth() ? Content->heightForWidth(Width)
                                              : Content->sizeHint().height();
    QLayout* outer = Window->layout();
    for (int k = 0; k < outer->count(); ++k) {
        QLayoutItem* item = outer->itemAt(k);
        // Nested layouts and spacers have no widget, so they are counted here too. Content 300
        // high above a button row of 40 with a spacing of 6 asks for 346.
        if (qobject_cast<QScrollArea*>(item->widget()) == nullptr) {
            height += outer->spacing() + item->sizeHint().height();
        }
    }
    const QMargins margins = outer->contentsMargins();
    FitOnScreen(Window, QSize(Width + margins.left() + margins.right(),
                              height + margins.top() + margins.bottom()));
}

// move() places the frame's corner.
void PlaceOnScreen(QWidget* Window, QPoint Wanted) {
    const QRect room = RoomFor(Window);
    const QMargins frame = FrameOf(Window);
    const QSize size = Window->size();
    // Wanted is the frame's corner while the room is for the inside, so the frame is added here
    // and taken off again for move(). With a room of 1016 from 4, a border of 4 and a width of
    // 500, a wanted 900 becomes 904, is held to 520 and moves the frame to 516.
    const int x = std::clamp(Wanted.x() + frame.left(), room.left(),
                             room.left() + room.width() - size.width());
    const int y = std::clamp(Wanted.y() + frame.top(), room.top(),
                             room.top() + room.height() - size.height());
    Window->move(x - frame.left(), y - frame.top());
}

}  // namespace kolebnik::ui
