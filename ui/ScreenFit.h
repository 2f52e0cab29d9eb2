#pragma once
// Windows that fit a small or scaled screen (1024 x 600 at a scale of 200 % leaves 512 x 300):
// their controls lie on a content widget in a scroll area, each window asks for the size it
// wants only as far as the screen has room, leaving room for the frame the desktop adds, and
// is pulled back onto the screen once the desktop has framed it. UI thread.

#include <QRect>
#include <QSize>
#include <QWidget>

namespace kolebnik::ui {

// The widget to lay Window's controls out on: the content of a frameless scroll area that is
// Window's whole content. It takes the width Window has and as much height as it needs; the
// area scrolls what the window has no room for.
QWidget* ScrolledContent(QWidget* Window);

// The part of Window's screen a window may take without its frame leaving the screen: the
// screen's free area less the frame (the one the window has once the desktop has framed it,
// else an allowance for a title bar and borders).
QRect RoomFor(const QWidget* Window);

// Gives Window the size Wanted, as far as its screen has room, and keeps it inside the room
// once shown (the desktop framed it, or it was moved past the edge). A window of fixed size
// stays fixed, at the size it gets.
void FitOnScreen(QWidget* Window, QSize Wanted);

// FitOnScreen with the size Window's layout asks for when Content (from ScrolledContent) is
// Width wide: the content's height for that width and what else the window holds below it.
void FitToContent(QWidget* Window, QWidget* Content, int Width);

// Moves Window so that its frame's corner is at Wanted, as far as the room allows.
void PlaceOnScreen(QWidget* Window, QPoint Wanted);

}  // namespace kolebnik::ui
