// The frame a window manager draws around a top-level window, known before the window first
// appears, so that a window placed frame included lands where it is meant to, with no jump.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

class QWidget;

// The frame the window manager will put around `window`, a top-level widget whose native
// window exists but has not been shown yet: asked of the manager (the EWMH frame-extents
// request) and awaited for a short, bounded time. Empty on a bare X server, under a manager
// that does not offer the request, off X11, and when no answer comes in time.
QMargins ExpectedFrame(QWidget* window);

// The whole window, frame included, in screen pixels. Until the toolkit has learnt the frame
// (it does once the window is shown), `expected` is added to the client area.
QRect FrameRect(const QWidget* window, const QMargins& expected);

// Moves `window` so that its frame's top-left corner is at `at`, whether or not the toolkit
// knows the frame yet. A window placed so before it first appears shows up centred where
// this placement centred it, frame included, and does not move once it is seen, also under
// a manager that gives the frame only once the window is mapped (on X11: the window asks for
// the centre gravity, or, under a manager that ignores it but leaves windows off the screen
// where they ask to be, is framed off the screen first). Under a manager that honours
// neither, the window is moved once as soon as the frame is known, by as much as the frame
// put it off.
void MoveFrame(QWidget* window, const QMargins& expected, QPoint at);
