// Drawing on Qt: paint surfaces of windows, memory surfaces, bitmaps and the stretched copy.
#include "drawing.h"
#include "windows.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <memory>
#include <unordered_map>

namespace {

// One entry per surface handle, of two kinds. A paint surface has a window and a painter, and its
// context is 0. A memory surface has a context and at most one selected bitmap, and no painter.
// QtStretchCopy tells the two kinds apart by the painter.
struct Surface {
    GuiContext context = 0; // a memory surface's context; 0 for a window's paint
    GuiBitmap bitmap = 0;   // the bitmap selected into a memory surface
    GuiHandle window = 0;   // the window a paint surface draws on
    std::unique_ptr<QPainter> painter;
};

// selectedIn is the one memory surface holding this bitmap. While it is set, the bitmap cannot be
// deleted or selected into another surface.
struct Bitmap {
    QImage image; // Format_RGB32, top row first
    GuiSurface selectedIn = 0;
};

// The number of live memory surfaces made in this context. QtCloseMemoryContext refuses while it
// is nonzero.
struct Context {
    int surfaces = 0;
};

std::unordered_map<GuiSurface, Surface>& Surfaces() {
    static std::unordered_map<GuiSurface, Surface> surfaces;
    return surfaces;
}
std::unordered_map<GuiBitmap, Bitmap>& Bitmaps() {
    static std::unordered_map<GuiBitmap, Bitmap> bitmaps;
    return bitmaps;
}
std::unordered_map<GuiContext, Context>& Contexts() {
    static std::unordered_map<GuiContext, Context> contexts;
    return contexts;
}

// The pointer is into the map's own element. It stays usable across insertions and only becomes
// invalid when that entry is erased.
template <class Map> typename Map::mapped_type* Find(Map& map, std::uint32_t handle) {
    auto found = map.find(handle);
    return found != map.end() ? &found->second : nullptr;
}

// The image selected into a memory surface, or null.
QImage* MemoryImage(GuiSurface surface) {
    Surface* found = Find(Surfaces(), surface);
    // A paint surface has context 0, so it yields null here, as does a memory surface with no
    // bitmap selected.
    if (found == nullptr || found->context == 0 || found->bitmap == 0) {
        return nullptr;
    }
    Bitmap* bitmap = Find(Bitmaps(), found->bitmap);
    return bitmap != nullptr ? &bitmap->image : nullptr;
}

// A rectangle from two corners in any order: [low, high) on both axes.
struct Span {
    std::int64_t x0, y0, x1, y1;
};
// For example, corners (5, 2) and (1, 7) give x0 1, y0 2, x1 5, y1 7. The 64-bit fields keep the
// later differences from overflowing.
Span Normalised(const GuiPoint& a, const GuiPoint& b) {
    return {std::min<std::int64_t>(a.x, b.x), std::min<std::int64_t>(a.y, b.y),
            std::max<std::int64_t>(a.x, b.x), std::max<std::int64_t>(a.y, b.y)};
}

std::uint32_t Read32(const unsigned char* at) {
    // The value is little-endian. The top byte is widened to 32 bits before the shift by 24, so a
    // set high bit cannot land in a signed int.
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// True when `bytes` hold a whole BMP file as far as its headers tell: "BM", pixel data
// that starts inside the file, and for an uncompressed image every row there. Qt's reader
// would otherwise make up the rows a cut file lacks.
bool WholeBmp(const unsigned char* bytes, std::size_t size) {
    // The file needs the 14-byte file header plus at least a 12-byte info header. The pixel offset
    // is read at byte 10 and the info header size at byte 14.
    if (size < 14 + 12 || bytes[0] != 'B' || bytes[1] != 'M') {
        return false;
    }
    const std::uint32_t offset = Read32(bytes + 10);
    const std::uint32_t header = Read32(bytes + 14);
    if (offset >= size || header < 40 || 14 + static_cast<std::uint64_t>(header) > size) {
        // Any header of 40 bytes or more must fit inside the file. Of the smaller sizes, only the
        // 12-byte one is accepted, and only when the pixel offset lies inside the file.
        return header == 12 && offset < size; // the old 12-byte header: Qt checks the rest
    }
    // Width and height are signed. A negative height gives top-first rows, and its absolute value
    // is the row count below.
    const std::int64_t width = static_cast<std::int32_t>(Read32(bytes + 18));
    const std::int64_t height = static_cast<std::int32_t>(Read32(bytes + 22));
    const std::uint32_t bits = bytes[28] | bytes[29] << 8;
    const std::uint32_t compression = Read32(bytes + 30);
    if (width <= 0 || height == 0 || bits == 0) {
        return false;
    }
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    if (!uncompressed) {
        return true; // run-length data has no fixed size; Qt's reader checks it as it goes
    }
    // Rows are padded to 4 bytes. A width of 3 at 24 bits is 72 bits, and (72 + 31) / 32 * 4 gives
    // 12 bytes per row.
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    // With offset 54 and two such rows, the file must hold at least 54 + 24 = 78 bytes.
    return offset + rowBytes * rows <= size;
}

} // namespace

GuiSurface QtBeginPaint(GuiHandle window, GuiRect* update) {
    WindowEntry* entry = WindowOf(window);
    if (entry == nullptr || entry->widget == nullptr) {
        return 0;
    }
    // A surface is given only during this window's paint event and only once. Otherwise a repaint
    // is queued and 0 returned, so the caller draws in the next paint event.
    if (entry->current == nullptr || entry->current->type() != QEvent::Paint ||
        entry->painting != 0) {
        entry->widget->update();
        return 0;
    }
    QWidget* widget = entry->widget;
    GuiSurface handle = NewHandle();
    Surface& surface = Surfaces()[handle];
    surface.window = window;
    surface.painter = std::make_unique<QPainter>(widget);
    // A paint the procedure leaves open is ended by Dispatch once the procedure returns.
    entry->painting = handle;
    if (update != nullptr) {
        // The update rectangle is flipped to a lower-left origin. With a widget height of 100 and
        // a rect at y 10 of height 20, yBottom is 70 and yTop is 90.
        const QRect rect = static_cast<QPaintEvent*>(entry->current)->rect();
        *update = {rect.x(), widget->height() - (rect.y() + rect.height()), rect.x() + rect.width(),
                   widget->height() - rect.y()};
    }
    return handle;
}

int QtEndPaint(GuiSurface surface) {
    Surface* found = Find(Surfaces(), surface);
    if (found == nullptr || found->painter == nullptr) {
        return 0;
    }
    // The painter is ended first, and the window's painting mark is cleared, so QtBeginPaint can
    // start again in a later paint event.
    found->painter->end();
    if (WindowEntry* entry = WindowOf(found->window); entry != nullptr) {
        entry->painting = 0;
    }
    Surfaces().erase(surface);
    return 1;
}

int QtInvalidateRect(GuiHandle window, const GuiRect* rect) {
    WindowEntry* entry = WindowOf(window);
    if (entry == nullptr || entry->widget == nullptr) {
        return 0;
    }
    QWidget* widget = entry->widget;
    if (rect == nullptr) {
        widget->update();
    } else {
        // This is the reverse flip, with corners in any order. Height 100, yTop 90 and yBottom 70
        // give a top of 10 and a height of 20.
        const GuiRect r = *rect;
        widget->update(QRect(
            QPoint(std::min(r.xLeft, r.xRight), widget->height() - std::max(r.yTop, r.yBottom)),
            QSize(std::abs(r.xRight - r.xLeft), std::abs(r.yTop - r.yBottom))));
    }
    return 1;
}

GuiContext QtOpenMemoryContext() {
    GuiContext handle = NewHandle();
    Contexts()[handle] = Context{};
    return handle;
}

int QtCloseMemoryContext(GuiContext context) {
    Context* found = Find(Contexts(), context);
    // A context with memory surfaces still alive is refused and stays open.
    if (found == nullptr || found->surfaces != 0) {
        return 0;
    }
    Contexts().erase(context);
    return 1;
}

GuiSurface QtCreateSurface(GuiContext context) {
    Context* found = Find(Contexts(), context);
    if (found == nullptr) {
        return 0;
    }
    // The count goes up here and down in QtDestroySurface.
    ++found->surfaces;
    GuiSurface handle = NewHandle();
    Surfaces()[handle].context = context;
    return handle;
}

// A memory surface goes with the selection it holds: the bitmap is free again.
int QtDestroySurface(GuiSurface surface) {
    Surface* found = Find(Surfaces(), surface);
    // Paint surfaces have context 0 and are refused here; they end only through QtEndPaint.
    if (found == nullptr || found->context == 0) {
        return 0;
    }
    if (Bitmap* bitmap = Find(Bitmaps(), found->bitmap); bitmap != nullptr) {
        bitmap->selectedIn = 0;
    }
    if (Context* context = Find(Contexts(), found->context); context != nullptr) {
        --context->surfaces;
    }
    Surfaces().erase(surface);
    return 1;
}

GuiBitmap QtLoadBitmap(const unsigned char* bytes, std::size_t size) {
    // Sizes are capped at INT_MAX because loadFromData takes an int length.
    if (bytes == nullptr || size > static_cast<std::size_t>(INT_MAX) || !WholeBmp(bytes, size)) {
        return 0;
    }
    QImage image;
    if (!image.loadFromData(bytes, static_cast<int>(size), "BMP") || image.isNull()) {
        return 0;
    }
    GuiBitmap handle = NewHandle();
    // The image is converted to 32-bit RGB so QtQueryPixel and QtStretchCopy can read each row as
    // QRgb values.
    Bitmaps()[handle].image = image.convertToFormat(QImage::Format_RGB32);
    return handle;
}

GuiBitmap QtCreateBitmap(std::int32_t cx, std::int32_t cy, std::uint32_t rgb) {
    // Each side must be between 1 and 4096 pixels.
    if (cx < 1 || cy < 1 || cx > 4096 || cy > 4096) {
        return 0;
    }
    QImage image(cx, cy, QImage::Format_RGB32);
    if (image.isNull()) {
        return 0;
    }
    image.fill(QColor::fromRgb(0xFF000000u | rgb));
    GuiBitmap handle = NewHandle();
    Bitmaps()[handle].image = image;
    return handle;
}

GuiBitmap QtSelectBitmap(GuiSurface surface, GuiBitmap bitmap) {
    Surface* found = Find(Surfaces(), surface);
    if (found == nullptr || found->context == 0) {
        return kGuiBitmapError;
    }
    Bitmap* chosen = nullptr;
    if (bitmap != 0) {
        chosen = Find(Bitmaps(), bitmap);
        // A bitmap held by another surface is refused, but selecting it again into the same
        // surface is allowed.
        if (chosen == nullptr || (chosen->selectedIn != 0 && chosen->selectedIn != surface)) {
            return kGuiBitmapError;
        }
    }
    // The old bitmap is released before the new one is marked. Reselecting the same bitmap
    // therefore leaves it marked. The previous handle is returned, or 0 when there was none.
    GuiBitmap previous = found->bitmap;
    if (Bitmap* old = Find(Bitmaps(), previous); old != nullptr) {
        old->selectedIn = 0;
    }
    found->bitmap = bitmap;
    if (chosen != nullptr) {
        chosen->selectedIn = surface;
    }
    return previous;
}

int QtDeleteBitmap(GuiBitmap bitmap) {
    Bitmap* found = Find(Bitmaps(), bitmap);
    // A bitmap is refused while a surface still holds it.
    if (found == nullptr || found->selectedIn != 0) {
        return 0;
    }
    Bitmaps().erase(bitmap);
    return 1;
}

std::uint32_t QtQueryPixel(GuiSurface surface, std::int32_t x, std::int32_t y) {
    QImage* image = MemoryImage(surface);
    if (image == nullptr || x < 0 || y < 0 || x >= image->width() || y >= image->height()) {
        return kGuiNoPixel;
    }
    // y counts from the bottom row: in an image of height 10, y 0 reads row 9. The alpha byte is
    // dropped from the result.
    return image->pixel(x, image->height() - 1 - y) & 0xFFFFFFu;
}

int QtStretchCopy(GuiSurface target, GuiSurface source, const GuiPoint points[4], std::uint32_t rop,
                  std::uint32_t) {
    QImage* from = MemoryImage(source);
    Surface* to = Find(Surfaces(), target);
    // Only the plain copy operation is carried out; any other rop returns 0.
    if (from == nullptr || to == nullptr || points == nullptr || rop != kGuiRopCopy) {
        return 0;
    }
    // The target device: a window being painted, or the bitmap of a memory surface.
    QImage* toImage = nullptr;
    QPainter* painter = to->painter.get();
    std::int64_t width = 0, height = 0;
    if (painter != nullptr) {
        WindowEntry* entry = WindowOf(to->window);
        if (entry == nullptr || entry->widget == nullptr) {
            return 0;
        }
        width = entry->widget->width();
        height = entry->widget->height();
    } else {
        toImage = MemoryImage(target);
        if (toImage == nullptr) {
            return 0;
        }
        width = toImage->width();
        height = toImage->height();
    }
    // Points 0 and 1 are the target corners and points 2 and 3 the source corners, each in any
    // order.
    const Span t = Normalised(points[0], points[1]);
    const Span s = Normalised(points[2], points[3]);
    const std::int64_t tw = t.x1 - t.x0, th = t.y1 - t.y0;
    const std::int64_t sw = s.x1 - s.x0, sh = s.y1 - s.y0;
    // What of the target lies on the device: only that is computed.
    const std::int64_t vx0 = std::max<std::int64_t>(t.x0, 0), vx1 = std::min(t.x1, width);
    const std::int64_t vy0 = std::max<std::int64_t>(t.y0, 0), vy1 = std::min(t.y1, height);
    // Empty rectangles, or a target wholly off the device, draw nothing and still return 1.
    if (tw <= 0 || th <= 0 || sw <= 0 || sh <= 0 || vx0 >= vx1 || vy0 >= vy1) {
        return 1;
    }
    // The piece starts fully transparent. Target pixels whose source falls outside the bitmap keep
    // their old colour when the piece is drawn.
    QImage piece(static_cast<int>(vx1 - vx0), static_cast<int>(vy1 - vy0), QImage::Format_ARGB32);
    piece.fill(Qt::transparent);
    const std::int64_t fromWidth = from->width(), fromHeight = from->height();
    for (std::int64_t y = vy0; y < vy1; ++y) {
        // Each target pixel samples the source at its centre. A target height of 4 over a source
        // height of 2 maps the rows to (1, 3, 5, 7) * 2 / 8, giving 0, 0, 1, 1.
        const std::int64_t sy = s.y0 + (2 * (y - t.y0) + 1) * sh / (2 * th);
        if (sy < 0 || sy >= fromHeight) {
            continue;
        }
        const auto* in = reinterpret_cast<const QRgb*>(
            from->constScanLine(static_cast<int>(fromHeight - 1 - sy)));
        // The piece stores its top row first, so row y counted from the bottom goes to row vy1 - 1
        // - y.
        auto* out = reinterpret_cast<QRgb*>(piece.scanLine(static_cast<int>(vy1 - 1 - y)));
        for (std::int64_t x = vx0; x < vx1; ++x) {
            const std::int64_t sx = s.x0 + (2 * (x - t.x0) + 1) * sw / (2 * tw);
            if (sx >= 0 && sx < fromWidth) {
                // Alpha is forced opaque so the copied pixel replaces the target pixel fully.
                out[x - vx0] = in[sx] | 0xFF000000u;
            }
        }
    }
    // The piece's top-left in widget or image coordinates is height - vy1, since vy1 is its top
    // edge counted from the bottom.
    const QPoint at(static_cast<int>(vx0), static_cast<int>(height - vy1));
    if (painter != nullptr) {
        painter->drawImage(at, piece);
    } else {
        // The temporary painter finishes when it goes out of scope, before the function returns.
        QPainter onImage(toImage);
        onImage.drawImage(at, piece);
    }
    return 1;
}
